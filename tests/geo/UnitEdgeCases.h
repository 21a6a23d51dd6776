#pragma once
// The edge cases of the unit functions as one table, so the same cases can also run under a
// user locale that writes numbers with a decimal comma.

#include <string>
#include <vector>

// Descriptions of the cases that failed; empty when all pass.
std::vector<std::string> UnitEdgeCaseFailures();

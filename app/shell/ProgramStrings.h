#pragma once
// The program's string table: the texts that the program and, under the program's module
// state, the kernel load by number.

#include <string>

#include "platform/StringTable.h"

namespace ov {

// The program's resource module (registered under the name "ORV").
ResourceModule* ProgramResources();
// A text of the program's table; empty when it has none of that number.
std::string ProgramString(int id);

}  // namespace ov

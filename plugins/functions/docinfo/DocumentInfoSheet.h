#pragma once
// The document information sheet: the description page and the georeference page.

#include <string>

class CKOR;
struct OV_PARAM;

namespace docinfo {

bool DocumentInfoExecute(CKOR* context, OV_PARAM* param);

// The shortest C-locale text that reads back as the same double.
std::string NumberText(double value);
// Parses a C-locale number; 0 for text that is not one (as the old parser gave).
double ParseNumber(const std::string& text);

}  // namespace docinfo

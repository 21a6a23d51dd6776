#pragma once
// Text helpers for paths and the rectangle helper that the format registry, the layer list,
// the document and the display code share.
//
// Paths split at "/" and also at "\", which paths read from old records use.

#include <string>
#include <string_view>

#include "platform/Dib.h"

namespace ov {

// The text after the last separator; the whole path when it has none.
std::string PathFileName(std::string_view path);
// The text after the last "." of the file name. A file name without "." gives the whole path,
// which as a rule matches no format.
std::string PathExtension(std::string_view path);
// The file name cut before its last "."; empty for a file name without ".".
std::string PathBaseName(std::string_view path);
// A copy with each of < > : " / \ | ? * replaced by "_".
std::string SafeFileName(std::string_view name);
// The path up to and including its last separator, then the safe file name of the rest.
std::string SafePath(std::string_view path);
// Splits two overlapping rectangles into non-overlapping parts: the first keeps its left and
// right and gives up the rows the second now covers; the second is cut to the columns beside
// the first. Returns 1.
int AdjustRectPair(RECT& first, RECT& second);

}  // namespace ov

/*
 * Cuts path strings at their last separator to get name, extension or base name, replaces reserved
 * characters in names, and reduces a rectangle overlapped by another to two uncovered pieces.
 */
#include "services/FileNames.h"

namespace ov {

namespace {

size_t LastSeparator(std::string_view path)
{
    return path.find_last_of("/\\");
}

}  // namespace

std::string PathFileName(std::string_view path)
{
    const size_t s = LastSeparator(path);
    return std::string(s == std::string_view::npos ? path : path.substr(s + 1));
}

std::string PathExtension(std::string_view path)
{
    const size_t s = LastSeparator(path);
    const std::string_view name = s == std::string_view::npos ? path : path.substr(s + 1);
    const size_t dot = name.rfind('.');
    // The dot is sought in the name alone, so "a.b/c" comes back whole, while "c." gives an empty
    // extension.
    if (dot == std::string_view::npos)
        return std::string(path);
    return std::string(name.substr(dot + 1));
}

std::string PathBaseName(std::string_view path)
{
    const std::string name = PathFileName(path);
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(0, dot);
}

std::string SafeFileName(std::string_view name)
{
    std::string out(name);
    // Going byte by byte is fine for UTF-8, whose multi-byte sequences contain no ASCII values.
    for (char& c : out) {
        switch (c) {
        case '<': case '>': case ':': case '"': case '/': case '\\': case '|': case '?': case '*':
            c = '_';
            break;
        default:
            break;
        }
    }
    return out;
}

std::string SafePath(std::string_view path)
{
    const size_t s = LastSeparator(path);
    if (s == std::string_view::npos)
        return SafeFileName(path);
    // The prefix stays untouched, so the colon in "C:\a?b" survives and only the name becomes
    // "a_b".
    return std::string(path.substr(0, s + 1)) + SafeFileName(path.substr(s + 1));
}

int AdjustRectPair(RECT& first, RECT& second)
{
    // Copies are needed because second.left is overwritten before b.left is read.
    const RECT a = first;
    const RECT b = second;
    if (a.left < b.left) {
        second.left = a.left;
        second.right = b.left;
    } else {
        second.left = b.right;
        second.right = a.right;
    }
    // With a = (0,0,10,10) and b = (5,5,15,15), first becomes (0,0,10,5) and second (0,5,5,10): a
    // without b's corner.
    if (a.top < b.top) {
        first.bottom = b.top;
        second.top = b.top;
        second.bottom = a.bottom;
    } else {
        first.top = b.bottom;
        second.top = a.top;
        second.bottom = b.bottom;
    }
    return 1;
}

}  // namespace ov

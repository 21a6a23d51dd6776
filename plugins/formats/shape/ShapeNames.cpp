/*
 * Builds companion names by swapping the extension after the last dot of the file name, then
 * probes the disk to choose between the lower-case and upper-case spelling. FindCompanion gets
 * both candidates from ReplaceExtension, and IsFile accepts regular files only, so a directory of
 * that name doesn't count. When neither exists, the caller still gets a name, whose opening can
 * then fail.
 */
#include "ShapeNames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

namespace ov {

namespace {

bool IsFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

size_t NameStart(std::string_view path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::string ReplaceExtension(std::string_view path, std::string_view extension)
{
    const size_t dot = path.find_last_of('.');
    std::string out;
    // A dot before the file name belongs to a directory: "a.b/roads" with "shx" gives
    // "a.b/roads.shx", not "a.shx".
    if (dot == std::string_view::npos || dot < NameStart(path))
        out.assign(path).append(1, '.');
    else
        out.assign(path.substr(0, dot + 1));
    return out.append(extension);
}

std::string FindCompanion(std::string_view path, std::string_view extension)
{
    std::string lower(extension), upper(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    const std::string first = ReplaceExtension(path, lower);
    if (IsFile(first))
        return first;
    const size_t dot = path.find_last_of('.');
    if (dot != std::string_view::npos && dot >= NameStart(path)) {
        const std::string_view own = path.substr(dot + 1);
        // Digits pass as upper case, since only a lower-case letter disqualifies.
        const bool ownUpper = !own.empty() && std::none_of(own.begin(), own.end(), [](unsigned char c) {
            return std::islower(c) != 0;
        });
        if (ownUpper) {
            const std::string second = ReplaceExtension(path, upper);
            if (IsFile(second))
                return second;
        }
    }
    return first;
}

}  // namespace ov

#pragma once
// Names of a shapefile's companion files (.shx, .dbf, .prj, .cpg) beside its .shp.

#include <string>
#include <string_view>

namespace ov {

// The path up to and including the last dot of its file name, followed by the extension; the
// extension after a dot when the file name has none.
std::string ReplaceExtension(std::string_view path, std::string_view extension);

// The companion to read: the name ReplaceExtension gives with the extension in lower case when
// that file exists, else the same in upper case when the path's own extension is upper case and
// that file exists (ROADS.SHP -> ROADS.DBF); else the lower-case name.
std::string FindCompanion(std::string_view path, std::string_view extension);

}  // namespace ov

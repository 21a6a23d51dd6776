#pragma once
// A programming error in a caller (a record serialised into a null buffer, a flat record sized
// while it is being read by the wrong call) is told to the user on the interface thread, written
// to the log on any other thread, and then aborts the command with ov::UserException.

namespace ov {

[[noreturn]] void ReportMisuse(const char* text);

}  // namespace ov

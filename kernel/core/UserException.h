#pragma once
// The quiet exception that aborts the current command after the user has been told why.
// Entry points (plug-in calls, thread tops, slots, event handlers) catch it and turn it into
// their failure result; it carries the text that was shown or logged.

#include <stdexcept>
#include <string>

namespace ov {

class UserException : public std::runtime_error {
public:
    explicit UserException(const std::string& message)
        : std::runtime_error(message)
    {
    }
};

}  // namespace ov

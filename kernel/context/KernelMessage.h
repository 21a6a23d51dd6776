#pragma once
// A message to the user from kernel code: a message box on the user-interface thread of a
// running application, the diagnostic output anywhere else (workers never show windows).

#include <string>

namespace ov {

void ShowKernelMessage(const std::string& text);

}  // namespace ov

#pragma once
// A message to the user from kernel code: a message box on the user-interface thread of a
// running application, the diagnostic output anywhere else (workers never show windows).

#include <string>

namespace ov {

void ShowKernelMessage(const std::string& text);

// How many kernel messages have been given so far: a caller that would add its own, more
// general text to a failure can tell whether the code it called has already said why.
unsigned long KernelMessagesShown();

// Where the messages go instead while a sink is set (tests); null gives them back to the
// message box. Returns the sink that was set before.
using KernelMessageSink = void (*)(const std::string& text);
KernelMessageSink SetKernelMessageSink(KernelMessageSink sink);

}  // namespace ov

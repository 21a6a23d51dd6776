#pragma once
// What core asks of the kernel context above it: a function message to the commands of an
// application, and a text of the program's string table. Core declares them and the context
// defines them, so that core's attribute collections never include the context's headers.

#include <cstdint>
#include <string>

class CKOR;

namespace ov {

// Sends `message` with its two words and object to the commands of `kor`'s application;
// nothing without a context, an application or a function registry.
void SendContextMessage(CKOR* kor, int message, intptr_t word1, intptr_t word2, void* object);
// The text `id` of the program's string table, through the main frame of `kor`; empty when
// there is no main frame or no such text.
std::string ContextProgramText(CKOR* kor, int id);

}  // namespace ov

#pragma once
// What the kernel core asks of the kernel context (`CKOR`) that the document layer builds on
// top of it: the program's texts and the function messages. The context installs these
// services when it is made; until then texts come from the current resource module and
// messages go nowhere.

#include <cstdint>
#include <string>

class CKOR;

namespace ov {

struct ContextServices {
    // The text of the program's string table entry `id`, through the main frame's module of
    // `kor`; empty when there is none.
    std::string (*loadProgramText)(CKOR* kor, int id) = nullptr;
    // Delivers a numbered function message through the application's function registry.
    void (*sendFunctionMessage)(CKOR* kor, uint32_t message, intptr_t word1, intptr_t word2, void* object) = nullptr;
};

// Installs the services (either pointer may be null); safe to call from any thread.
void SetContextServices(const ContextServices& services);

std::string LoadProgramText(CKOR* kor, int id);
void SendFunctionMessage(CKOR* kor, uint32_t message, intptr_t word1, intptr_t word2, void* object);

}  // namespace ov

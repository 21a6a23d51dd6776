/*
 * Keeps two process-wide function pointers, filled by SetContextServices and called by the two
 * forwarding functions, each of which handles a null pointer itself.
 */
#include "core/ContextServices.h"

#include <atomic>

#include "platform/StringTable.h"

namespace ov {

namespace {
std::atomic<std::string (*)(CKOR*, int)> g_loadProgramText{nullptr};
std::atomic<void (*)(CKOR*, uint32_t, intptr_t, intptr_t, void*)> g_sendFunctionMessage{nullptr};
}  // namespace

void SetContextServices(const ContextServices& services)
{
    g_loadProgramText.store(services.loadProgramText);
    g_sendFunctionMessage.store(services.sendFunctionMessage);
}

std::string LoadProgramText(CKOR* kor, int id)
{
    // Loaded once into a local, so the pointer tested is the one called even if another thread
    // replaces it.
    if (auto load = g_loadProgramText.load())
        return load(kor, id);
    return LoadResourceString(id);
}

void SendFunctionMessage(CKOR* kor, uint32_t message, intptr_t word1, intptr_t word2, void* object)
{
    if (auto send = g_sendFunctionMessage.load())
        send(kor, message, word1, word2, object);
}

}  // namespace ov

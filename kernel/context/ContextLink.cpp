// The context's side of what core asks of it (core/ContextLink.h).

#include "core/ContextLink.h"

#include "context/Functions.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"

namespace ov {

// A null context, application or function table drops the message silently, and the void return
// gives the caller no sign of it.
void SendContextMessage(CKOR* kor, int message, intptr_t word1, intptr_t word2, void* object)
{
    Ckor_MainApp* app = kor ? kor->GetApp() : nullptr;
    if (Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr)
        functions->SendMessageA(message, word1, word2, object);
}

// The text comes from the main frame's resource module; a null context, frame or module gives an
// empty string.
std::string ContextProgramText(CKOR* kor, int id)
{
    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    ov::ResourceModule* module = frame ? frame->GetInstance() : nullptr;
    return module ? module->Load(id) : std::string();
}

}  // namespace ov

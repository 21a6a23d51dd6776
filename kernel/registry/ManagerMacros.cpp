#include "context/Functions.h"
#include "registry/Macros.h"
#include "registry/MacrosItem.h"
#include "context/MainApp.h"

Ckor_ManagerMacros::~Ckor_ManagerMacros() = default;

void Ckor_ManagerMacros::RecordCall(const char* key, Ckor_Arguments* arguments)
{
    if (!recording || !currentMacros || !app || !key)
        return;
    Ckor_fncFunctions* functions = app->GetFncFunctions();
    if (!functions)
        return;
    const int index = functions->GetFuncIndexByName(key);
    OV_FUNCTION_IDENTIFY info;
    if (index < 0 || functions->GetFunctionInfo(index, &info) != 1)
        return;
    if (!(info.flags & OV_FLAG_RECORD_MACRO))
        return;
    const char* caption = functions->GetFuncDescriptionByName(key);
    auto* item = new COV_MacrosItem(key, arguments, currentMacros, caption, 1, app);

    // Right behind the item recorded last while it is still in the macro; else at the end.
    Ckor_MacrosItem* after = nullptr;
    const int count = currentMacros->GetCount();
    bool found = false;
    for (int i = 0; insertAfter && i < count; ++i)
        if (currentMacros->GetAt(i) == insertAfter) {
            found = true;
            break;
        }
    if (found)
        after = insertAfter;
    else if (count > 0)
        after = currentMacros->GetAt(count - 1);
    currentMacros->InsertItem(item, after);
    // The macro stores itself with the new item (a refresh from disk would drop it).
    currentMacros->Save();
    insertAfter = item;
    app->SendMessageToFunctions(FNMSG_MACRO_RECORDED, reinterpret_cast<intptr_t>(item), 0, nullptr);
}

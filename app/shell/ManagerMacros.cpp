#include "shell/ManagerMacros.h"

#include "context/FunctionRecords.h"
#include "context/MainApp.h"
#include "shell/GroupMacros.h"

COV_ManagerMacros::COV_ManagerMacros(Ckor_MainApp* application)
    : Ckor_ManagerMacros(application)
    , rootGroup(nullptr)
{
    recording = 0;
    currentMacros = nullptr;
    insertAfter = nullptr;
    rootGroup = new COV_GroupMacros(this, nullptr, ".");
}

COV_ManagerMacros::~COV_ManagerMacros()
{
    // The program is going: the tree goes from memory only, so a running recording is
    // forgotten rather than stopped (stopping would save).
    recording = 0;
    currentMacros = nullptr;
    insertAfter = nullptr;
    delete rootGroup;
}

Ckor_GroupMacros* COV_ManagerMacros::GetRootGroup()
{
    return rootGroup;
}

void COV_ManagerMacros::StartRecord(Ckor_Macros* macro, Ckor_MacrosItem* after)
{
    if (!macro)
        return;
    StopRecord();
    if (!after) {
        const int count = macro->GetCount();
        if (count > 0)
            after = macro->GetAt(count - 1);
    }
    insertAfter = after;
    currentMacros = macro;
    recording = 1;
    if (app)
        app->SendMessageToFunctions(FNMSG_MACRO_RECORD_STARTED, reinterpret_cast<intptr_t>(macro), 0, nullptr);
}

void COV_ManagerMacros::StopRecord()
{
    if (!recording)
        return;
    // The fields are cleared before the message, and the save's result is not looked at: a
    // failed save keeps the items in memory.
    if (Ckor_Macros* macro = currentMacros)
        macro->Save();
    currentMacros = nullptr;
    insertAfter = nullptr;
    recording = 0;
    if (app)
        app->SendMessageToFunctions(FNMSG_MACRO_RECORD_STOPPED, 0, 0, nullptr);
}

void COV_ManagerMacros::ForgetItem(const Ckor_MacrosItem* item)
{
    if (item && insertAfter == item)
        insertAfter = nullptr;
}

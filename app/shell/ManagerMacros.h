#pragma once
// The application's macro manager: the root of the macro groups and the recording state that
// the kernel's recorder (RecordCall, run after every command) works on.
//
// Messages, each sent through the application with lparam 0 and no object:
//   2001090 a recording started (wparam the macro)    2001091 it stopped (wparam 0)
//   2001092 a command run was recorded (the kernel)    2001093 a play ended (the last item run)

#include "registry/Macros.h"

class COV_GroupMacros;

class COV_ManagerMacros : public Ckor_ManagerMacros {
public:
    // An empty root group named "."; nothing is read from disk.
    explicit COV_ManagerMacros(Ckor_MainApp* app);
    COV_ManagerMacros(const COV_ManagerMacros&) = delete;
    COV_ManagerMacros& operator=(const COV_ManagerMacros&) = delete;

    // Deletes the whole tree in memory; writes nothing.
    ~COV_ManagerMacros() override;
    Ckor_GroupMacros* GetRootGroup() override;
    // Stops a running recording and records into the macro from behind `after` (behind its
    // last item when `after` is null). A null macro is refused and a running recording goes on.
    virtual void StartRecord(Ckor_Macros* macro, Ckor_MacrosItem* after);
    // Saves the macro recorded into and ends the recording; nothing while idle.
    virtual void StopRecord();

    Ckor_MainApp* GetApp() const { return app; }
    // An item is being deleted: the next recorded item must not go behind it.
    void ForgetItem(const Ckor_MacrosItem* item);

private:
    COV_GroupMacros* rootGroup;
};

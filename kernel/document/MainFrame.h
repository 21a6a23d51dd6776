#pragma once
// The facade of the program's main frame. The program's main frame derives from it, records
// the module state current when it is constructed and gives it back to the kernel, which
// switches to it to load the program's resources on the frame's behalf.

#include "platform/StringTable.h"

class CKOR;
class Ckor_MainApp;

class Ckor_MainFrame {
public:
    Ckor_MainFrame(const Ckor_MainFrame&) = delete;
    Ckor_MainFrame& operator=(const Ckor_MainFrame&) = delete;

    virtual Ckor_MainApp* GetApp() = 0;

    // The function registry's context, through the application.
    CKOR* GetKor();
    ov::ResourceModule* GetModuleState() const { return m_moduleState; }
    // The resources of the recorded module state.
    ov::ResourceModule* GetInstance() const { return m_moduleState; }

protected:
    Ckor_MainFrame();
    virtual ~Ckor_MainFrame();

private:
    ov::ResourceModule* m_moduleState;
};

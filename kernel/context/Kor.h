#pragma once
// The root context through which the kernel, the program and every plug-in reach the
// program's application object and main frame.
//
// The kernel keeps one external context, filled once by the program with SetExternalKor.
// Every other CKOR copies the two pointers from it when it is constructed and keeps them:
// a context made before SetExternalKor ran holds null pointers.

class Ckor_MainApp;
class Ckor_MainFrame;

class CKOR {
public:
    CKOR();
    // A context with explicit pointers (the function registry's, once the program has them).
    CKOR(Ckor_MainApp* app, Ckor_MainFrame* mainFrame);
    CKOR(const CKOR&) = default;
    CKOR& operator=(const CKOR&) = default;
    virtual ~CKOR();

    Ckor_MainApp* GetApp() const { return m_app; }
    Ckor_MainFrame* GetMainFrame() const { return m_mainFrame; }

private:
    Ckor_MainApp* m_app;
    Ckor_MainFrame* m_mainFrame;
};

// The kernel's one external context.
CKOR* GetExternalKor();
void SetExternalKor(Ckor_MainApp* app, Ckor_MainFrame* mainFrame);

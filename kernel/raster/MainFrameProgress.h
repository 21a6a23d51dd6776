#pragma once
// The progress that a raster layer's edit store reports to: the main frame of the layer's
// application, looked up at each call, so that a store works (and reports nothing) while the
// application has no main frame.

#include <string>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "raster/RasterProgress.h"

namespace ov {

class MainFrameProgress : public RasterProgress {
public:
    explicit MainFrameProgress(Ckor_MainApp* app)
        : m_app(app)
    {
    }

    bool HasWindow() override { return Frame() != nullptr; }
    void StartProgress(int levels) override
    {
        if (Ckor_MainFrame* f = Frame())
            f->StartProgress(levels);
    }
    void IncreaseProgress(double step) override
    {
        if (Ckor_MainFrame* f = Frame())
            f->IncreaseProgress(step);
    }
    void EndProgress(int levels) override
    {
        if (Ckor_MainFrame* f = Frame())
            f->EndProgress(levels);
    }
    int CheckCanceledSignal() override
    {
        Ckor_MainFrame* f = Frame();
        return f ? f->CheckCanceledSignal() : 0;
    }
    int ProgressEnableCancel(int enable) override
    {
        Ckor_MainFrame* f = Frame();
        return f ? f->ProgressEnableCancel(enable) : 0;
    }
    std::string SetMessageBarText(const std::string& text, int pane, int) override
    {
        Ckor_MainFrame* f = Frame();
        return f ? f->SetMessageBarText(text, pane) : std::string();
    }
    std::string GetMessageBarText(int pane) override
    {
        Ckor_MainFrame* f = Frame();
        return f ? f->GetMessageBarText(pane) : std::string();
    }

private:
    Ckor_MainFrame* Frame() const { return m_app ? m_app->GetMainFrame() : nullptr; }
    Ckor_MainApp* m_app;
};

}  // namespace ov

#pragma once
// The progress indicator and status line that long raster operations report to: the main
// frame's progress and message-bar services, reached through this small interface so that the
// band store works (and is tested) without a main window. The operations carry the main
// frame's names and meanings; a store without one reports nothing and is never cancelled.

#include <string>

namespace ov {

class RasterProgress {
public:
    virtual ~RasterProgress() = default;

    // Whether the main frame has a window to show progress in.
    virtual bool HasWindow() = 0;
    // Opens `levels` progress levels of 100 % each.
    virtual void StartProgress(int levels) = 0;
    // Adds `step` percent.
    virtual void IncreaseProgress(double step) = 0;
    virtual void EndProgress(int levels) = 0;
    // 1 once for each press of Esc while cancelling is enabled.
    virtual int CheckCanceledSignal() = 0;
    // Sets whether Esc may cancel; the previous setting.
    virtual int ProgressEnableCancel(int enable) = 0;
    // Replaces the text of a status-bar pane and returns the old one (UTF-8).
    virtual std::string SetMessageBarText(const std::string& text, int pane, int update) = 0;
    virtual std::string GetMessageBarText(int pane) = 0;
};

}  // namespace ov

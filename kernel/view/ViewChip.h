#pragma once
// What a map view asks of its detail-window tracker. The tracker itself lives with the kernel's
// controls, above the view; it installs its maker here when the kernel library is loaded, and
// every view made after that owns one tracker.

class COrvView;
class Ckor_View;
class QPainter;

namespace ov {

class ViewChip {
public:
    virtual ~ViewChip() = default;
    // Paints the frame of the detail window's area over the composed picture.
    virtual void Draw(QPainter& painter) = 0;
    // The view's visible area changed: the master follows, then the automatic move.
    virtual void VisibleAreaChanged() = 0;
    // A left press in the view (client pixels), before the view's own handling.
    virtual void LeftButtonDown(int x, int y) = 0;
    virtual void ReloadSettings() = 0;
    // Opens the detail window, or detaches it when there is one.
    virtual void OnViewChip() = 0;
    // The detail view; null when there is none (or it is gone).
    virtual Ckor_View* GetViewChip() = 0;
};

using ViewChipMaker = ViewChip* (*)(COrvView* view);
void SetViewChipMaker(ViewChipMaker maker);
ViewChipMaker GetViewChipMaker();

}  // namespace ov

#pragma once
// The detail window of a map view and the frame that marks it. A view's detail window is a
// second view of the same document in its own document window, zoomed eight times closer; the
// frame in the view shows what it shows. Dragging the frame or a side of it chooses what the
// detail window shows, scrolling or zooming the detail window moves the frame, and with
// automatic moving on the two keep the marked area visible in both. A detail window may have a
// detail window of its own: a chain.
//
// Every map view owns one tracker (made through the view's maker, installed by this file when
// the kernel is loaded). Views of other views are never read before they are found among the
// live views of the open documents: a closed window leaves only an address behind.

#include <QRect>

#include <cstdint>

#include "core/Rect.h"
#include "view/ViewChip.h"

class COrvView;
class Ckor_Document;
class Ckor_MainApp;
class Ckor_View;
class QPainter;

class CChipTracker : public ov::ViewChip {
public:
    // Hit codes of the frame.
    enum : int { kHitNone = 0, kHitMove = 1, kHitLeft = 2, kHitRight = 3, kHitTop = 4, kHitBottom = 5 };
    static constexpr int kTickLength = 5;

    explicit CChipTracker(COrvView* view);
    ~CChipTracker() override;
    CChipTracker(const CChipTracker&) = delete;
    CChipTracker& operator=(const CChipTracker&) = delete;

    // ---- what the view calls
    // Opens a detail window on the view's document.
    void Open();
    // Links (or, with null, unlinks) a detail view.
    void AttachDetail(COrvView* detail);
    // The detail view while it is a live view of an open document; else unlinked and null.
    COrvView* GetDetail();
    // The view whose detail window this tracker's view is, when that view is still live.
    COrvView* GetMaster();
    void Draw(QPainter& painter) override;
    // When no drag runs, the marked area becomes the detail view's visible area.
    void FollowDetail();
    // fromHook: started by a change of the visible area (at most one per chain at a time).
    void AutoMove(bool fromHook = false);
    // Hit-tests the client point, sets the cursor and drags on a hit; the hit code.
    int Press(int x, int y);
    int HitTest(int x, int y);
    void ReloadSettings() override;
    // One step of a drag of `hit` from the area `start` by a geographic offset, as the drag's
    // loop applies it (for tools that drive the frame themselves, and benchmarks).
    void DragStep(int hit, const COV_Rect3DD& start, double dx, double dy, bool final);

    // ---- ov::ViewChip
    void VisibleAreaChanged() override;
    void LeftButtonDown(int x, int y) override;
    void OnViewChip() override;
    Ckor_View* GetViewChip() override;

    // ---- state, for the view tools and tests
    COrvView* GetView() const { return m_view; }
    const COV_Rect3DD& GetArea() const { return m_area; }
    void SetArea(const COV_Rect3DD& area) { m_area = area; }
    // The frame in the view's client pixels as last computed: left, top, right, bottom.
    QRect GetFrameRect() const { return m_frame; }
    QRect GetInnerRect() const { return m_inner; }
    int GetFrameWidth() const { return m_frameWidth; }
    uint32_t GetFrameColor() const { return m_frameColor; }
    int GetWindowWidth() const { return m_windowWidth; }
    int GetWindowHeight() const { return m_windowHeight; }
    int IsAutoMove() const { return m_autoMove; }
    int IsRedraw() const { return m_redraw; }
    int GetHit() const { return m_hit; }
    int IsTracking() const { return m_tracking; }
    int GetDefaultTool() const { return m_defaultTool; }
    // Automatic moves that ran (past the switch), over all trackers.
    static int64_t AutoMoveRuns();

private:
    // The frame rectangle from the marked area through the view's conversions.
    void UpdateFrameRect();
    // The detail view shows `area`: a move keeps its zoom and centres the area, otherwise the
    // zoom changes so that the area fills it.
    void ShowAreaInDetail(COrvView* detail, const COV_Rect3DD& area, bool move);
    // The marked area centred on the view's visible area and shown in the detail view.
    void CentreArea(COrvView* detail);
    void Drag(int hit);
    // Applies the mouse's geographic offset from the press point to the start area.
    void ApplyStep(double dx, double dy, bool final);
    void InvalidateFrame(int margin);
    void ForgetView(const COrvView* view);
    const CChipTracker* ChainRoot();

    friend class ChipDragFilter;

    Ckor_MainApp* m_app;
    COrvView* m_view;
    COrvView* m_master = nullptr;
    COrvView* m_detail = nullptr;
    Ckor_Document* m_document = nullptr;
    int m_frameWidth = 1;
    uint32_t m_frameColor = 0xFFFFFF;
    int m_windowWidth = 500;
    int m_windowHeight = 500;
    int m_autoMove = 1;
    int m_redraw = 0;
    int m_hit = kHitNone;
    int m_trackingLook = 0;
    int m_tracking = 0;
    int m_finalStep = 0;
    int m_pressX = 0;
    int m_pressY = 0;
    QRect m_inner;
    QRect m_frame;
    COV_Rect3DD m_area{100, 200, 200, 100};
    COV_Rect3DD m_startArea;
    int m_defaultTool = -1;
};

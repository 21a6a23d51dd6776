#pragma once
// What the display compositor and the overlay list ask of a map view. The view itself (its
// window, paint worker, scroll and printing) implements these; the compositor only reads the
// frozen client rectangle and scroll origin, writes the update rectangle while it composes a
// tile, and polls the draw-cancel flag.

#include <cstdint>

#include "core/GeometryRecords.h"
#include "platform/Dib.h"

class Ckor_Document;
class Ckor_OverDraw;
class Ckor_ViewHistory;
class QWidget;

class Ckor_View {
public:
    Ckor_View(const Ckor_View&) = delete;
    Ckor_View& operator=(const Ckor_View&) = delete;
    virtual ~Ckor_View() = default;

    // The view's document; null when there is none.
    virtual Ckor_Document* GetDocument() = 0;
    // The rectangle the view draws: left and top 0, right and bottom the width and height (the
    // print rectangle while printing).
    virtual void GetClientRect(ov::RECT* rect) = 0;
    virtual double GetZoom() = 0;
    // The scroll origin (the print origin while printing).
    virtual tagOV_POINT64 GetOrigin() = 0;
    // The rectangle being repainted; a member of the view that the compositor sets to each tile
    // it composes and restores afterwards.
    virtual ov::RECT* GetUpdateClientRect() = 0;
    virtual int IsPrinting() = 0;
    virtual int IsDrawCancel() = 0;
    virtual Ckor_OverDraw* GetOverDraw() = 0;
    // Counted suspension of painting: with stop 0 waits until a running paint has ended, with
    // stop non-zero stops it; no paint starts until the matching EnablePaint.
    virtual void DisablePaint(int stop) = 0;
    virtual void EnablePaint() = 0;

    // What the main frame's services use; a view that has no window answers null and ignores
    // the rest.
    // The view's window.
    virtual QWidget* GetHWND() { return nullptr; }
    // The application's object type of the view: 4 a map view, 6 a table view.
    virtual int GetObjectType() { return 4; }
    virtual Ckor_ViewHistory* GetViewHistory() { return nullptr; }
    // Fits the document into the main frame's client area.
    virtual void FitZoom(int noEnlarge, int activate, int notify) { (void)noEnlarge; (void)activate; (void)notify; }
    virtual void InvalidateView(const ov::RECT* rect, int redrawLayers, int layer) { (void)rect; (void)redrawLayers; (void)layer; }
    virtual void RedrawView(const ov::RECT* rect, int redrawLayers, int layer) { (void)rect; (void)redrawLayers; (void)layer; }
    // The colour outside the document (a COLORREF).
    virtual void SetBackgroundColor(const uint32_t* colour) { (void)colour; }
    // A function message that the document passes on to its views.
    virtual void OnFunctionMessage(void* object, uint32_t message, intptr_t w1, intptr_t w2)
    {
        (void)object; (void)message; (void)w1; (void)w2;
    }
    // Opens the view's detail window, or detaches it when there is one; the detail view, or null.
    virtual void OnViewChip() {}
    virtual Ckor_View* GetViewChip() { return nullptr; }

protected:
    Ckor_View() = default;
};

#pragma once
// The simple view commands, the pointer tool, the view history and the window redraw.

#include <cstdint>

class CCmdUI;
class CKOR;
class COrvView;
struct OV_PARAM;

namespace docinfo {

bool DefaultFunctionExecute(CKOR* context, OV_PARAM* param);
void DefaultFunctionHook(CKOR* context, OV_PARAM* param);
bool ZoomExecute(CKOR* context, OV_PARAM* param);
bool IncreaseZoomExecute(CKOR* context, OV_PARAM* param);
bool DecreaseZoomExecute(CKOR* context, OV_PARAM* param);
bool ActualZoomExecute(CKOR* context, OV_PARAM* param);
bool FitInScreenExecute(CKOR* context, OV_PARAM* param);
bool FitLayerInScreenExecute(CKOR* context, OV_PARAM* param);

bool ViewBackwardExecute(CKOR* context, OV_PARAM* param);
bool ViewForwardExecute(CKOR* context, OV_PARAM* param);
bool ViewBackwardEnable(CKOR* context, CCmdUI* update);
bool ViewForwardEnable(CKOR* context, CCmdUI* update);
bool RedrawWindowExecute(CKOR* context, OV_PARAM* param);

// The document's size in pixels as the view shows it.
void DocumentPixels(COrvView* view, int64_t* width, int64_t* height);
// The re-centring rule of the actual size and of the zoom tool's click: the scroll position
// that brings reference point `ref` (client pixels, at scroll `pos` and zoom z0) to the window
// centre at zoom z1; 0 when the document is narrower than the window.
int64_t RecentredScroll(int64_t pos, int64_t ref, int64_t client, int64_t docPixels, double z0, double z1);

}  // namespace docinfo

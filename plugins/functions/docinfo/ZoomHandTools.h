#pragma once
// The zoom tool and the hand tool with their shared press state and context menu.

#include <cstdint>

class CCmdUI;
class CKOR;
class Ckor_View;
struct OV_PARAM;

namespace docinfo {

// The hand tool's state, kept in its command's registry-owned buffer. The view is only
// compared with the active view, never followed.
struct HandScrollState {
    Ckor_View* view;
    int64_t anchorX;
    int64_t anchorY;
    int handOff;
    const char* returnTool;
};
static_assert(sizeof(void*) != 8 || sizeof(HandScrollState) == 40);

bool ZoomHandExecute(CKOR* context, OV_PARAM* param);
void ZoomHandHook(CKOR* context, OV_PARAM* param);
bool ScrollByHandExecute(CKOR* context, OV_PARAM* param);
void ScrollByHandHook(CKOR* context, OV_PARAM* param);

// The picture of a cursor of the module's resources (130 zoom in, 135 zoom out, 131 hand).
void SetToolCursor(Ckor_View* view, int id);

}  // namespace docinfo

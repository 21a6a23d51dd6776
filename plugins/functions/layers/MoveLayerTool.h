#pragma once
// The interactive tool "MoveLayer": a left-button drag in a map view moves every edit layer of
// its document by the pointer's movement; the arrow keys nudge them by one screen pixel (ten
// with Ctrl; with Shift a raster's lower-right corner alone). It is a state machine on the
// window messages that the view forwards to the tool.

class CKOR;
class Ckor_View;

namespace layersfx {

// Window messages the view forwards (with the key and pointer words of the platform).
enum : unsigned int { kMoveSetCursor = 32, kMoveKeyDown = 256, kMoveMouse = 512, kMoveLeftDown = 513, kMoveLeftUp = 514 };

// Whether a drag is running now (tests).
bool MoveDragActive();

}  // namespace layersfx

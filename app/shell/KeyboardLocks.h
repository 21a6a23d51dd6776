#pragma once

namespace ov {

// Whether caps lock, num lock and scroll lock are on. Only X tells this; elsewhere (and without
// a display) all three read off and the answer is false.
bool ReadKeyboardLocks(bool on[3]);

}  // namespace ov

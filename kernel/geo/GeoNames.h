#pragma once
// The kernel's own Russian display names of the projection kinds (ids 0 to 90) and of the model
// types (ids 100 to 104), for when no names module (a plug-in of kind 100) is loaded.

namespace ov {

// The name of that id, or nullptr when the table has none.
const char* FindGeoName(int id);

}  // namespace ov

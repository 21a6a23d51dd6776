#pragma once
// Pictures of a module's resources, loaded by number like its texts. A module's pictures are
// PNG files in its Qt resources under ":/<module name>/bitmaps/<number>.png" (the program's,
// for instance, under ":/ORV/bitmaps/").

#include <QPixmap>

namespace ov {

class ResourceModule;

// The picture of the current resource module (ov::CurrentResourceModule); a null picture when
// there is no current module or it has no such picture.
QPixmap LoadResourcePicture(int id);
// The picture of the given module.
QPixmap LoadResourcePicture(const ResourceModule* module, int id);

}  // namespace ov

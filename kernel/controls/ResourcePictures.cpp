/*
 * Turns a module's name and a picture number into a Qt resource path and loads it; a failed load
 * leaves the pixmap null.
 */
#include "controls/ResourcePictures.h"

#include <QString>

#include "platform/StringTable.h"

namespace ov {

QPixmap LoadResourcePicture(int id)
{
    return LoadResourcePicture(CurrentResourceModule(), id);
}

QPixmap LoadResourcePicture(const ResourceModule* module, int id)
{
    if (!module)
        return {};
    const QString path = QStringLiteral(":/%1/bitmaps/%2.png").arg(QString::fromStdString(module->Name())).arg(id);
    QPixmap picture;
    picture.load(path);
    return picture;
}

}  // namespace ov

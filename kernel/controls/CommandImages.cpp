#include "controls/CommandImages.h"

#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>

#include <unordered_map>
#include <vector>

#include "platform/StringTable.h"

namespace ov {

namespace {

struct ImageList {
    std::vector<QIcon> icons;
    std::unordered_map<uint32_t, int> bound;
};

ImageList& List()
{
    static ImageList list;
    return list;
}

}  // namespace

QImage LoadResourceBitmap(const ResourceModule* module, uint32_t bitmapId, long width, long height)
{
    if (!module)
        return {};
    const QString path = QStringLiteral(":/%1/bitmaps/%2.png").arg(QString::fromStdString(module->Name())).arg(bitmapId);
    QImage image(path);
    if (image.isNull())
        return {};
    const QRgb silver = qRgb(192, 192, 192);
    const QRgb face = QGuiApplication::palette().color(QPalette::Button).rgb();
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB) {
        QList<QRgb> table = image.colorTable();
        for (QRgb& c : table)
            if ((c & 0xFFFFFF) == (silver & 0xFFFFFF))
                c = (c & 0xFF000000) | (face & 0xFFFFFF);
        image.setColorTable(table);
    } else {
        image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                if ((row[x] & 0xFFFFFF) == (silver & 0xFFFFFF))
                    row[x] = (row[x] & 0xFF000000) | (face & 0xFFFFFF);
        }
    }
    const int w = width ? static_cast<int>(width) : image.width();
    const int h = height ? static_cast<int>(height) : image.height();
    if (w > 0 && h > 0 && (w != image.width() || h != image.height()))
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

void CommandImages::Clear()
{
    List().icons.clear();
    List().bound.clear();
}

int CommandImages::Add(const QImage& image)
{
    if (image.isNull())
        return -1;
    List().icons.emplace_back(QPixmap::fromImage(image));
    return static_cast<int>(List().icons.size()) - 1;
}

int CommandImages::Count()
{
    return static_cast<int>(List().icons.size());
}

void CommandImages::Bind(uint32_t commandId, int index)
{
    if (index >= 0 && index < Count())
        List().bound[commandId] = index;
}

void CommandImages::Unbind(uint32_t commandId)
{
    List().bound.erase(commandId);
}

int CommandImages::IndexOf(uint32_t commandId)
{
    const auto it = List().bound.find(commandId);
    return it == List().bound.end() ? -1 : it->second;
}

QIcon CommandImages::Icon(uint32_t commandId)
{
    const int index = IndexOf(commandId);
    return index < 0 ? QIcon() : List().icons[static_cast<size_t>(index)];
}

void CommandImages::SetCmdImage(uint32_t commandId, const ResourceModule* module, uint32_t bitmapId)
{
    const QImage image = LoadResourceBitmap(module, bitmapId, 20, 20);
    if (image.isNull())
        return;
    const int index = Add(image);
    if (index >= 0 && commandId != 0xFFFFFFFFu)
        Bind(commandId, index);
}

}  // namespace ov

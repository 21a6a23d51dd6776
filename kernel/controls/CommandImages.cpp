/*
 * Keeps one shared list of command icons and a map from command ids to places in it, and reads the
 * pictures from Qt resources. A picture enters either decoded, through Add and then Bind, or as a
 * resource path through SetCmdImage, which stores an icon whose engine decodes on first use. Icon
 * goes from command id to index to icon. LoadResourceBitmap and the deferred engine share
 * LoadPicture, so both recolour and stretch alike.
 */
#include "controls/CommandImages.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QResource>

#include <unordered_map>
#include <vector>

#include "platform/StringTable.h"

namespace ov {

namespace {

// The values of bound are positions in icons. Icons are only appended or cleared all together, so
// an index stays valid until Clear.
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

namespace {

// The leading ":" selects Qt's resource system: module "kernel" with id 129 gives
// ":/kernel/bitmaps/129.png".
QString PicturePath(const std::string& moduleName, uint32_t bitmapId)
{
    return QStringLiteral(":/%1/bitmaps/%2.png").arg(QString::fromStdString(moduleName)).arg(bitmapId);
}

// The picture at `path` with its silver turned into `face`, stretched as LoadResourceBitmap says.
QImage LoadPicture(const QString& path, QRgb face, long width, long height)
{
    QImage image(path);
    if (image.isNull())
        return {};
    const QRgb silver = qRgb(192, 192, 192);
    // Pixels of these formats are indices, so changing the colour table recolours the picture
    // without touching them. colorTable returns a copy, which has to be set back.
    if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono
        || image.format() == QImage::Format_MonoLSB) {
        QList<QRgb> table = image.colorTable();
        for (QRgb& c : table)
            if ((c & 0xFFFFFF) == (silver & 0xFFFFFF))
                c = (c & 0xFF000000) | (face & 0xFFFFFF);
        image.setColorTable(table);
    } else {
        // The 32-bit formats let a scan line be read as QRgb. ARGB32 is not premultiplied, so
        // silver still compares equal in translucent pixels, and each pixel keeps its own alpha.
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
    // Stretching comes after the recolouring because smooth scaling blends silver with its
    // neighbours, and the blends would no longer match exactly. A 16 × 15 picture with width 20
    // and height 0 becomes 20 × 15.
    if (w > 0 && h > 0 && (w != image.width() || h != image.height()))
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QRgb ButtonFace()
{
    return QGuiApplication::palette().color(QPalette::Button).rgb();
}

// A command picture decoded when it is first drawn: a start binds the pictures of every command,
// and most of them only show once their menu opens. The face colour is the one of the binding,
// so the picture looks as if it had been decoded then.
class DeferredPictureEngine : public QIconEngine {
public:
    DeferredPictureEngine(QString path, QRgb face)
        : m_path(std::move(path))
        , m_face(face)
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Loaded().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return Loaded().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Loaded().availableSizes(mode, state);
    }
    // A copy taken before the first draw decodes for itself; a later one carries the decoded icon
    // along.
    QIconEngine* clone() const override { return new DeferredPictureEngine(*this); }
    QString key() const override { return QStringLiteral("ov.command-picture"); }

private:
    const QIcon& Loaded()
    {
        if (!m_decoded) {
            // Set before loading, so a picture that fails to decode is not tried again on every
            // paint; the icon then stays null.
            m_decoded = true;
            const QImage image = LoadPicture(m_path, m_face, 20, 20);
            if (!image.isNull())
                m_icon = QIcon(QPixmap::fromImage(image));
        }
        return m_icon;
    }

    QString m_path;
    QRgb m_face;
    bool m_decoded = false;
    QIcon m_icon;
};

}  // namespace

QImage LoadResourceBitmap(const ResourceModule* module, uint32_t bitmapId, long width, long height)
{
    if (!module)
        return {};
    return LoadPicture(PicturePath(module->Name(), bitmapId), ButtonFace(), width, height);
}

void CommandImages::Clear()
{
    // Both go together: a binding left behind would make Icon index past the end of the list.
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

// An index outside the list is ignored and leaves an earlier binding in place; a valid one
// replaces it. Icon relies on this check and tests only for -1.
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
    if (!module)
        return;
    // The resource is looked up now, decoded when first drawn. The pictures are the program's
    // compiled-in resources: their own index answers without the file engines QFile asks
    // (a start binds some fifty command pictures).
    QString path = PicturePath(module->Name(), bitmapId);
    // Checked before appending, so a missing picture changes neither the list nor the command's
    // present binding.
    if (!QResource(path).isValid())
        return;
    // The icon takes ownership of the engine. A second call for the same command appends another
    // icon, and the earlier one stays in the list.
    List().icons.emplace_back(new DeferredPictureEngine(std::move(path), ButtonFace()));
    const int index = static_cast<int>(List().icons.size()) - 1;
    if (commandId != 0xFFFFFFFFu)
        Bind(commandId, index);
}

}  // namespace ov

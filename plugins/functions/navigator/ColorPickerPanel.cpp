/*
 * Reads out the image under the pointer: its size, resolution and bit depth, the pointer's
 * coordinates, the size of a dragged area and the band values. The labels are built only when the
 * pane first becomes visible; until then pointer moves can be noted, and MakeContents replays
 * them. Afterwards UpdateCoordinates turns a client point into map and pixel positions and passes
 * them on to the size and band readouts, all of which write through SetText. The unit and colour
 * menus store their choice in the shared COLORPICKER_DATA, which the next update reads. The
 * tracked view and the press point must be set before coordinates and drag sizes mean anything.
 */
#include "ColorPickerPanel.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>
#include <memory>

#include "CursorReadout.h"
#include "NavigatorCommon.h"
#include "NavigatorStrings.h"
#include "context/Document.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ResourcePictures.h"
#include "document/DocumentInfo.h"
#include "document/OrvDoc.h"
#include "geo/GeoInfo.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"
#include "raster/ViewBand.h"
#include "view/CoordView.h"
#include "platform/StringTable.h"
#include "view/OrvView.h"

namespace {

constexpr int kSelectionIconId = 1003;
constexpr int kUnitIconId = 1004;
constexpr int kColorIconId = 1005;
constexpr unsigned int kStaticId = 0xFFFF;
// The unit codes of millimetre, centimetre and inch.
constexpr int kMillimetreCode = 10001;

// The pane's client area: the button face and the presses on the icons.
class InfoClient : public QWidget {
public:
    explicit InfoClient(CColorPickerPanel* pane)
        : m_pane(pane)
    {
    }
    // The controls stand at fixed places; the dock must not squeeze them below the last row
    // (ending at 128) and the right column (ending at 267).
    QSize minimumSizeHint() const override { return {269, 130}; }
    QSize sizeHint() const override { return minimumSizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Button));
    }
    // The icons are plain labels that don't handle presses, so Qt passes a press on one of them up
    // to this widget, with the position in client coordinates. PressAt then finds the icon by its
    // rectangle.
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton || e->button() == Qt::RightButton)
            m_pane->PressAt(e->position().toPoint());
        QWidget::mousePressEvent(e);
    }
    // There is no Qt layout in the client area, so each resize has to place the controls again;
    // only the rules change their length with it.
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        m_pane->LayOut();
    }

private:
    CColorPickerPanel* m_pane;
};

// Gives the raster of the active "RASTER" layer. A missing document, layer list, active layer
// (index below 0) or layer object gives null, which callers treat as "no raster".
Ckor_Raster* InfoActiveRaster(Ckor_Document* document)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    const int index = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* layer = index >= 0 ? layers->GetLayer(index) : nullptr;
    return layer ? Ckor_Layer::GetRaster(layer) : nullptr;
}

// A use lock of the document for the length of one update.
class InfoUseLock {
public:
    explicit InfoUseLock(Ckor_Document* document)
        : m_document(document)
    {
        // A null document or a refused lock leaves m_held false, so the destructor releases only
        // what was really taken. Callers must ask Held() before they read the document.
        m_held = document && document->LockDocument(2, nullptr, -1, 0) != 0;
    }
    ~InfoUseLock()
    {
        if (m_held)
            m_document->UnlockDocument(2, nullptr, -1);
    }
    // A copy would release the same lock a second time.
    InfoUseLock(const InfoUseLock&) = delete;
    InfoUseLock& operator=(const InfoUseLock&) = delete;
    bool Held() const { return m_held; }

private:
    Ckor_Document* m_document;
    bool m_held = false;
};

// |a - b| of two pixel indices; false when it does not fit 64 bits.
bool IndexDistance(int64_t a, int64_t b, int64_t* out)
{
    int64_t d = 0;
    // INT64_MIN is refused as well because its negation doesn't fit 64 bits. For a = 3 and b = 10
    // the difference is -7 and the result 7; when false is returned, *out is left untouched.
    if (__builtin_sub_overflow(a, b, &d) || d == INT64_MIN)
        return false;
    *out = d < 0 ? -d : d;
    return true;
}

QString Utf8(const std::string& text)
{
    return QString::fromUtf8(text.c_str());
}

}  // namespace

CColorPickerPanel::CColorPickerPanel(CKOR* context, COLORPICKER_DATA* data)
    : CNavigatorPaneBase(context, navigator::InfoRun)
    , m_data(data)
{
}

CColorPickerPanel::~CColorPickerPanel() = default;

// Creates the dock with an empty client area and leaves the labels to MakeContents. False means
// that the base class could not create the pane, and then no client exists.
bool CColorPickerPanel::CreatePane(QMainWindow* frame)
{
    if (!CreateIn(frame, navigator::Text(IDS_NAV_INFO).c_str(), "CColorPickerPanel"))
        return false;
    // The client area stays from the start: its size hints give the pane its room in the
    // layout, made or not.
    m_client = new InfoClient(this);
    setWidget(m_client);
    // This signal fires each time the pane is shown again, so MakeContents itself guards against
    // building twice.
    QObject::connect(this, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible)
            MakeContents();
    });
    return true;
}

// Builds the labels, rules and icons once, then brings their texts to the state they would have
// had if they had existed from the start. The flag is set first because ClearTexts, the update
// methods and AdjustLayout do nothing while it is false.
void CColorPickerPanel::MakeContents()
{
    if (m_hasContents || !m_client)
        return;
    m_hasContents = true;
    const QFont font = QApplication::font();
    // Both arrays are in the order of the text indices used with m_texts, so a new text needs its
    // entry at the same position here and in the table of AdjustLayout. A zero id makes the label
    // start with its object name; ClearTexts below replaces all of these first texts.
    const int initial[kTextCount] = {IDS_NAV_INIT_SIZE, IDS_NAV_INIT_DPI, IDS_NAV_INIT_BITS, 0, 0, 0, 0, 0, 0, 0, 0};
    const char* names[kTextCount] = {"Size", "DPI", "BitPixel", "X", "Y", "C0", "C1", "C2", "C3", "W", "H"};
    for (int i = 0; i < kTextCount; ++i) {
        auto* label = new QLabel(m_client);
        label->setFont(font);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The point's texts are numbers and fixed labels, never markup: their labels need not
        // look for markup in each of them, at every mouse move. (The image's texts carry a unit's
        // name read from the system's tables; they are left to the label's judgement.)
        if (i >= kX)
            label->setTextFormat(Qt::PlainText);
        label->setProperty("controlId", kStaticId);
        label->setText(initial[i] ? Utf8(navigator::Text(initial[i])) : QString::fromLatin1(names[i]));
        label->setObjectName(QString::fromLatin1(names[i]));
        m_texts[static_cast<size_t>(i)] = label;
    }
    for (int i = 0; i < 3; ++i) {
        m_rules[i] = new QFrame(m_client);
        m_rules[i]->setFrameShape(i < 2 ? QFrame::VLine : QFrame::HLine);
        m_rules[i]->setFrameShadow(QFrame::Sunken);
    }
    const auto icon = [this](int id) {
        auto* label = new QLabel(m_client);
        label->setPixmap(ov::LoadResourcePicture(&navigator::Strings(), id));
        label->setProperty("controlId", kStaticId);
        return label;
    };
    m_unitIcon = icon(kUnitIconId);
    m_unitIcon->setObjectName(QStringLiteral("unitIcon"));
    m_colorIcon = icon(kColorIconId);
    m_colorIcon->setObjectName(QStringLiteral("colorIcon"));
    m_selectionIcon = icon(kSelectionIconId);
    // What the pointer's noted moves would have left: the image's texts and the last point
    // over the tracked view (after the size dragged last), else the cleared texts, as a pane
    // made at start shows them before the pointer's first move.
    ClearTexts();
    // Without a noted move, or once the view is no longer tracked, the cleared texts stay.
    if (m_lastMove.valid && GetTrackedView()) {
        SetTracking(1);
        UpdateImageTexts();
        // Equal drag and move notes mean that the last move was itself the drag, and one update is
        // enough. For a drag ending at (40, 30) and a later move to (55, 30) without a button,
        // both are replayed.
        const bool dragElsewhere = m_lastDrag.valid && (m_lastDrag.keys != m_lastMove.keys ||
                                                        m_lastDrag.x != m_lastMove.x || m_lastDrag.y != m_lastMove.y);
        // The drag goes first: it fills W and H, and the move after it overwrites the coordinates
        // and band values. If that move has no button down, it leaves W and H alone, so the
        // dragged size survives. The other order would end with the wrong point.
        if (dragElsewhere)
            UpdateCoordinates(m_lastDrag.keys, m_lastDrag.x, m_lastDrag.y);
        UpdateCoordinates(m_lastMove.keys, m_lastMove.x, m_lastMove.y);
    }
    // The notes have served their purpose; from here on the labels hold the state themselves.
    m_lastMove = NotedMove();
    m_lastDrag = NotedMove();
    AdjustLayout();
    // Qt keeps a child hidden when it is added to a parent that is already visible, and this
    // method runs when the pane becomes visible, so each widget has to be shown explicitly.
    for (QObject* child : m_client->children())
        if (auto* widget = qobject_cast<QWidget*>(child))
            widget->show();
}

// Remembers the pointer for the replay in MakeContents. A move outside the tracked view drops both
// notes, so a later replay can't show a point that the pointer has left.
void CColorPickerPanel::NoteMove(bool overTracked, uint32_t keys, int x, int y)
{
    if (!overTracked) {
        m_lastMove = NotedMove();
        m_lastDrag = NotedMove();
        return;
    }
    m_lastMove = NotedMove{true, keys, x, y};
    // Either of the low two key bits marks a drag, the same test as in UpdateSelectionSize. The
    // last drag is kept apart because later moves without a button overwrite m_lastMove.
    if (keys & 3)
        m_lastDrag = m_lastMove;
}

// Ends tracking and forgets the notes, so contents made after this start with cleared texts.
void CColorPickerPanel::NoteLeave()
{
    SetTracking(0);
    m_lastMove = NotedMove();
    m_lastDrag = NotedMove();
}

// Places everything at fixed pixel positions; only the second and third rules follow the client's
// size. The entries of the table are in text index order, and its lowest row and right column are
// what InfoClient's minimum size is based on.
void CColorPickerPanel::AdjustLayout()
{
    if (!m_hasContents)
        return;
    const QRect client = m_client->rect();
    const QRect places[kTextCount] = {
        {2, 2, 110, 16},   {2, 22, 110, 16},  {2, 42, 110, 16},  {22, 92, 110, 16},
        {22, 112, 110, 16}, {157, 2, 80, 16},  {157, 22, 80, 16}, {157, 42, 80, 16},
        {157, 62, 80, 16},  {157, 92, 110, 16}, {157, 112, 110, 16},
    };
    // Each label has the fixed size of its place: a new text then asks no layout pass of the
    // client area, which has none.
    for (int i = 0; i < kTextCount; ++i) {
        m_texts[static_cast<size_t>(i)]->setFixedSize(places[i].size());
        m_texts[static_cast<size_t>(i)]->setGeometry(places[i]);
    }
    m_rules[0]->setGeometry(133, 2, 1, 76);
    // The clamp to 0 avoids a negative length in a very small client. At the minimum of 269 x 130
    // this rule is 130 - 92 = 38 high and the horizontal one 269 - 4 = 265 wide.
    m_rules[1]->setGeometry(133, 90, 1, std::max(0, client.height() - 92));
    m_rules[2]->setGeometry(2, 82, std::max(0, client.width() - 4), 1);
    m_unitIcon->setGeometry(2, 102, 16, 16);
    m_colorIcon->setGeometry(137, 30, 16, 16);
    m_selectionIcon->setGeometry(137, 102, 16, 16);
}

QString CColorPickerPanel::Text(int which) const
{
    QLabel* label = GetText(which);
    return label ? label->text() : QString();
}

// Keeps the view together with its window. A view that isn't usable clears both, and
// GetTrackedView reports a view only while there is a window.
void CColorPickerPanel::SetTrackedView(Ckor_View* view)
{
    COrvView* usable = navigator::UsableView(view);
    m_tracked = usable;
    m_trackedWindow = usable ? usable->GetHWND() : nullptr;
}

Ckor_View* CColorPickerPanel::GetTrackedView() const
{
    return m_trackedWindow ? m_tracked : nullptr;
}

// The image and channel texts become empty, while X, Y, W and H go back to their bare labels.
// Between them the two groups cover every text of the pane.
void CColorPickerPanel::ClearTexts()
{
    if (!m_hasContents)
        return;
    for (int i : {kImageSize, kResolution, kBits, kC0, kC1, kC2, kC3})
        SetText(i, std::string());
    SetText(kX, navigator::Text(IDS_NAV_LABEL_X));
    SetText(kY, navigator::Text(IDS_NAV_LABEL_Y));
    SetText(kW, navigator::Text(IDS_NAV_LABEL_W));
    SetText(kH, navigator::Text(IDS_NAV_LABEL_H));
}

// All updates write through here, so an unchanged text costs no conversion and no repaint during
// mouse moves. The index must be valid and the label made, hence the m_hasContents checks in the
// callers.
void CColorPickerPanel::SetText(int which, const std::string& text)
{
    QLabel* label = m_texts[static_cast<size_t>(which)];
    ShownText& shown = m_shown[static_cast<size_t>(which)];
    // The label's text shares the string set last unless something else has set it since.
    if (shown.set && shown.utf8 == text && label->text().constData() == shown.text.constData())
        return;
    // The label and shown.text share one string buffer after setText, which is what the pointer
    // comparison above relies on. If other code sets the label, even to the same characters, the
    // pointers differ and the text is written again.
    shown.utf8 = text;
    shown.text = Utf8(text);
    shown.set = true;
    label->setText(shown.text);
}

// Refreshes the texts that depend on the image and not on the pointer. Clearing comes first, so a
// missing view, a missing document or a refused lock leaves blanks and not the values of an
// earlier image. This also resets the coordinates and band values.
void CColorPickerPanel::UpdateImageTexts()
{
    if (!m_hasContents)
        return;
    ClearTexts();
    Ckor_View* view = GetTrackedView();
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    if (!document)
        return;
    InfoUseLock lock(document);
    if (!lock.Held())
        return;
    // The active raster's own georeference takes precedence; the document's serves only when there
    // is no raster or the raster has none.
    CGeoInfo* geo = document->GetDocGeoInfo();
    Ckor_Raster* raster = InfoActiveRaster(document);
    if (raster && raster->GetGeoInfoA())
        geo = raster->GetGeoInfoA();
    if (geo) {
        const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
        const tagOV_MAPCOORDINATE lr = geo->GetLowerRightCenter();
        char unit[256] = {};
        geo->GetShortUnitName(unit);
        SetText(kImageSize, navigator::ImageSizeText(std::fabs(lr.x - ul.x), std::fabs(lr.y - ul.y), unit));
    }
    double dpi = 0;
    if (raster) {
        COV_ImageInfo* info = raster->GetImageInfo();
        dpi = info ? info->resolutionX : 0;
        // With this unit the value is multiplied by 2.54, the centimetres in an inch: 100 per
        // centimetre becomes 254 per inch.
        if (info && info->resolutionUnit == 1)
            dpi *= 2.54;
    } else if (auto* doc = dynamic_cast<COrvDoc*>(document); doc && doc->GetInfo()) {
        // Without a raster the document's print resolution is used. The y value is received only
        // because the call delivers both; if neither source exists, dpi stays 0 and is still
        // passed to ResolutionText.
        double y = 0;
        doc->GetInfo()->GetPrintResolution().Get(0, &dpi, &y);
    }
    SetText(kResolution, navigator::ResolutionText(dpi));
    // Pixel size is in bytes, so 3 bytes are shown as 24 bits. Without a raster the text stays
    // empty from ClearTexts.
    if (raster)
        SetText(kBits, navigator::BitsText(raster->GetPixelSize(0) * 8));
}

// Stores the start of a drag in map coordinates, not client pixels, so it keeps its place on the
// map if the view scrolls or zooms before the drag ends. UpdateSelectionSize measures from it, so
// it has to be set before the drag's moves arrive.
void CColorPickerPanel::SetPressPoint(int x, int y)
{
    auto* view = dynamic_cast<COrvView*>(GetTrackedView());
    if (!view || !m_client)
        return;
    const ov::POINT at{x, y};
    view->GetCoordView()->ClientPointToGeo(&at, &m_press);
}

// Updates the texts that follow the pointer. When the view, the document, the lock or the
// georeference is missing, it returns with the previous texts still shown, unlike
// UpdateImageTexts, which blanks them first.
void CColorPickerPanel::UpdateCoordinates(uint32_t keys, int x, int y)
{
    auto* view = dynamic_cast<COrvView*>(GetTrackedView());
    Ckor_Document* document = view ? view->GetDocument() : nullptr;
    if (!m_hasContents || !document)
        return;
    InfoUseLock lock(document);
    CGeoInfo* docGeo = lock.Held() ? document->GetDocGeoInfo() : nullptr;
    if (!docGeo)
        return;
    // 1. The point, the active raster and its pixel.
    COV_Point3DD p;
    const ov::POINT at{x, y};
    view->GetCoordView()->ClientPointToGeo(&at, &p);
    Ckor_Raster* raster = InfoActiveRaster(document);
    COV_ImageInfo* info = raster ? raster->GetImageInfo() : nullptr;
    // The pixel is computed only with image info. Otherwise raster is set to null, so the steps
    // below neither show the unfilled pixel nor read bands with it.
    COV_Point64 pixel;
    if (info)
        info->GetPixelXY(&p, &pixel);
    else
        raster = nullptr;
    // 2. X and Y in the chosen unit.
    const int unit = m_data ? m_data->coordUnit : 0;
    // Unit 1 shows pixel indices, with a null pointer standing for "no pixel". Units 2 to 4 map to
    // consecutive unit codes, so 3 gives 10001 + 3 - 2 = 10002, centimetre. Any other value, such
    // as 0, shows the map coordinates unconverted.
    if (unit == 1) {
        SetText(kX, navigator::PixelText(IDS_NAV_LABEL_X, raster ? &pixel.x : nullptr));
        SetText(kY, navigator::PixelText(IDS_NAV_LABEL_Y, raster ? &pixel.y : nullptr));
    } else {
        double px = p.x;
        double py = p.y;
        if (unit >= 2 && unit <= 4) {
            px = docGeo->TransformUnit(kMillimetreCode + unit - 2, px);
            py = docGeo->TransformUnit(kMillimetreCode + unit - 2, py);
        }
        SetText(kX, navigator::CoordinateText(IDS_NAV_LABEL_X, px));
        SetText(kY, navigator::CoordinateText(IDS_NAV_LABEL_Y, py));
    }
    // 3. The dragged size, then the band values.
    UpdateSelectionSize(keys, p, docGeo, raster);
    UpdateBandValues(raster, pixel.x, pixel.y, raster != nullptr);
}

// Shows the distance between the press point and p, in the unit chosen for X and Y. Without a
// button down it returns at once, so the size of the last drag stays readable while the pointer
// moves on.
void CColorPickerPanel::UpdateSelectionSize(uint32_t keys, const COV_Point3DD& p, CGeoInfo* docGeo, Ckor_Raster* raster)
{
    if (!docGeo || !(keys & 3))
        return;
    const COV_Point3DD& p0 = m_press;
    const int unit = m_data ? m_data->coordUnit : 0;
    if (unit == 1) {
        CGeoInfo* geo = raster ? raster->GetGeoInfoA() : nullptr;
        int64_t w = 0;
        int64_t h = 0;
        bool shown = false;
        if (geo) {
            const tagOV_PIXELSIZE size = geo->GetPixelSize();
            const tagOV_MAPCOORDINATE ul = geo->GetUpperLeftCenter();
            int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
            // Both ends become pixel indices before they are subtracted, so the result counts
            // whole pixel steps: columns 12 and 5 give 7, and two points in one pixel give 0. Rows
            // are taken as ul.y minus y because map y falls as rows grow. If any conversion or
            // distance fails, the chain stops and both texts are shown without a number.
            shown = navigator::PixelIndex(p.x - ul.x, size.width, &c1) &&
                    navigator::PixelIndex(p0.x - ul.x, size.width, &c0) &&
                    navigator::PixelIndex(ul.y - p.y, size.height, &r1) &&
                    navigator::PixelIndex(ul.y - p0.y, size.height, &r0) && IndexDistance(c1, c0, &w) &&
                    IndexDistance(r1, r0, &h);
        }
        SetText(kW, navigator::PixelText(IDS_NAV_LABEL_W, shown ? &w : nullptr));
        SetText(kH, navigator::PixelText(IDS_NAV_LABEL_H, shown ? &h : nullptr));
        return;
    }
    // Both ends are converted and only then subtracted; the absolute value makes the direction of
    // the drag irrelevant.
    double x0 = p0.x, y0 = p0.y, x1 = p.x, y1 = p.y;
    if (unit >= 2 && unit <= 4) {
        const int code = kMillimetreCode + unit - 2;
        x0 = docGeo->TransformUnit(code, x0);
        y0 = docGeo->TransformUnit(code, y0);
        x1 = docGeo->TransformUnit(code, x1);
        y1 = docGeo->TransformUnit(code, y1);
    }
    SetText(kW, navigator::CoordinateText(IDS_NAV_LABEL_W, std::fabs(x1 - x0)));
    SetText(kH, navigator::CoordinateText(IDS_NAV_LABEL_H, std::fabs(y1 - y0)));
}

// Collects the band samples under the pixel and turns them into the four channel texts. Without a
// raster or pixel it returns and leaves the channel texts as they are.
void CColorPickerPanel::UpdateBandValues(Ckor_Raster* raster, int64_t column, int64_t row, bool havePixel)
{
    if (!raster || !havePixel)
        return;
    navigator::ReadoutInput input;
    input.rasterMode = raster->GetColorMode();
    input.displayMode = m_data ? m_data->colorMode : 0;
    input.showPercent = m_data ? m_data->showPercent : 0;
    COV_ImageInfo* info = raster->GetImageInfo();
    Ckor_RasterViewBand* viewBand = raster->GetViewBand();
    const int bands = info ? info->GetBandCount() : 0;
    // The view band may list more bands than there are channels, and the extra ones are ignored.
    // Without a view band the count is 0, the loop reads nothing, and the texts come from an input
    // marked invalid.
    const int count = viewBand ? std::min(viewBand->GetCount(), navigator::kChannelCount) : 0;
    const int level = raster->GetActivePyramid(GetTrackedView());
    bool read = false;
    bool lastRead = false;
    for (int i = 0; i < count; ++i) {
        navigator::ChannelSample& channel = input.channels[i];
        const int band = viewBand->GetBand(i);
        // A band the raster does not have counts as none.
        if (band < 0 || band >= bands)
            continue;
        // The display range and pixel type travel with the value, so ChannelTexts can format it
        // without access to the raster. Skipped channels keep the defaults of ReadoutInput.
        const RE_BAND_IMAGE_INFO* record = info->GetBand(band);
        channel.band = band;
        channel.low = record->displayMinimum;
        channel.high = record->displayMaximum;
        channel.pixelType = raster->GetPixelType(band);
        unsigned char raw[32] = {};
        double value = 0;
        // A negative pyramid level is raised to 0 before the conversion to unsigned, where it
        // would otherwise turn into a huge level number.
        lastRead = raster->GetPixel(static_cast<uint32_t>(band), static_cast<uint32_t>(std::max(level, 0)), column, row,
                                    raw, &value) != 0;
        read = true;
        channel.value = value;
    }
    input.valuesValid = read && lastRead;
    // The texts are formatted again only when the input differs from the last one, for example not
    // while the pointer crosses pixels of equal value. The flag covers the first call, when there
    // is nothing to compare with.
    if (!m_haveChannelTexts || !navigator::SameInput(input, m_channelInput)) {
        m_channelTexts = navigator::ChannelTexts(input);
        m_channelInput = input;
        m_haveChannelTexts = true;
    }
    // This needs kC0 to kC3 to be consecutive text indices, in channel order.
    for (int k = 0; k < navigator::kChannelCount; ++k)
        SetText(kC0 + k, m_channelTexts[static_cast<size_t>(k)]);
}

// Turns a menu id into a setting by its offset from the group's first id: kColorFirst + 3 stores
// colour mode 3, kUnitFirst + 1 stores unit 1, pixels. Other ids are ignored. Only the data is
// changed here; the labels follow at the next update that reads it.
void CColorPickerPanel::OnCommand(unsigned int id)
{
    if (!m_data)
        return;
    if (id >= kColorFirst && id <= kColorFirst + 6)
        m_data->colorMode = static_cast<int32_t>(id - kColorFirst);
    else if (id == kPixelValue)
        m_data->showPercent = 0;
    else if (id == kPercentValue)
        m_data->showPercent = 1;
    else if (id >= kUnitFirst && id <= kUnitFirst + 4)
        m_data->coordUnit = static_cast<int32_t>(id - kUnitFirst);
}

// Builds the unit menu, which the caller has to delete. A null result means that the tracked view
// has no georeference, and PressAt then opens nothing.
QMenu* CColorPickerPanel::MakeUnitMenu()
{
    Ckor_View* view = GetTrackedView();
    Ckor_MainApp* app = GetKor() ? GetKor()->GetApp() : nullptr;
    std::unique_ptr<CGeoInfo> fallback;
    CGeoInfo* geo = nullptr;
    if (view) {
        geo = view->GetDocument() ? view->GetDocument()->GetDocGeoInfo() : nullptr;
        if (!geo)
            return nullptr;
    } else {
        // With no tracked view, a temporary georeference supplies the unit names. The unique_ptr
        // keeps it alive until the end of the method, past the loop that reads the names.
        fallback = std::make_unique<CGeoInfo>(app);
        geo = fallback.get();
    }
    auto* menu = new QMenu(m_client);
    const auto add = [this, menu](unsigned int id, const QString& text) {
        QAction* action = menu->addAction(text);
        action->setData(id);
        action->setCheckable(true);
        // The ids follow the values of coordUnit, so the entry with id kUnitFirst + coordUnit is
        // the checked one. Without data no entry is checked.
        action->setChecked(m_data && id == kUnitFirst + static_cast<unsigned int>(m_data->coordUnit));
        QObject::connect(action, &QAction::triggered, menu, [this, id] { OnCommand(id); });
    };
    add(kUnitFirst, Utf8(navigator::Text(IDS_NAV_UNIT_CURRENT)));
    menu->addSeparator();
    add(kUnitFirst + 1, Utf8(navigator::Text(IDS_NAV_UNIT_PIXELS)));
    // Adds codes 10001 to 10003 as units 2 to 4, the inverse of the mapping in UpdateCoordinates;
    // the two must stay in step.
    for (int i = 0; i < 3; ++i) {
        char name[256] = {};
        geo->GetShortUnitName(static_cast<unsigned long>(kMillimetreCode + i), name);
        add(kUnitFirst + 2 + static_cast<unsigned int>(i), Utf8(name));
    }
    return menu;
}

// Here an id serves both as the command and as the number of the string to show, so the command
// ids and the string table have to agree. The caller deletes the menu.
QMenu* CColorPickerPanel::MakeColorMenu()
{
    auto* menu = new QMenu(m_client);
    const auto add = [this, menu](unsigned int id, bool checked) {
        QAction* action = menu->addAction(Utf8(navigator::Text(static_cast<int>(id))));
        action->setData(id);
        action->setCheckable(true);
        action->setChecked(checked);
        QObject::connect(action, &QAction::triggered, menu, [this, id] { OnCommand(id); });
    };
    const int mode = m_data ? m_data->colorMode : 0;
    add(kColorFirst, mode == 0);
    menu->addSeparator();
    for (int i = 1; i <= 6; ++i)
        add(kColorFirst + static_cast<unsigned int>(i), mode == i);
    menu->addSeparator();
    // The two entries exclude each other through the single showPercent value; without data
    // neither is checked.
    add(kPixelValue, m_data && m_data->showPercent == 0);
    add(kPercentValue, m_data && m_data->showPercent == 1);
    return menu;
}

// Opens the menu of the icon under the point. Before MakeContents the icon pointers are null, so a
// press does nothing, as does one beside the icons.
void CColorPickerPanel::PressAt(QPoint clientPoint)
{
    QLabel* icon = nullptr;
    QMenu* menu = nullptr;
    if (m_unitIcon && m_unitIcon->geometry().contains(clientPoint)) {
        icon = m_unitIcon;
        menu = MakeUnitMenu();
    } else if (m_colorIcon && m_colorIcon->geometry().contains(clientPoint)) {
        icon = m_colorIcon;
        menu = MakeColorMenu();
    }
    if (!menu)
        return;
    // The menu opens at the icon's top-right corner, under the program's module state.
    Ckor_MainFrame* frame = navigator::FrameOf(GetKor());
    // Without a main frame the current module is set again, so the scope changes nothing in that
    // case.
    ov::ResourceModuleScope scope(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
    // exec blocks until the menu closes, and the chosen action has run OnCommand by then, so the
    // menu can be deleted right after. Being a child of the client area, it would otherwise stay
    // until the pane goes, one more for each press.
    menu->exec(icon->mapToGlobal(icon->rect().topRight()));
    delete menu;
}

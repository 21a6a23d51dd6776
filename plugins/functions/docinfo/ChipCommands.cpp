/*
 * Opens, arranges, closes and remembers chip windows, the extra map views that hang from a view.
 * Chips form a chain, each view leading to its own chip, and the tiling, saving and loading
 * commands walk that chain from the document's first view. ExistingChip is the common test for a
 * link that still works, and MakeChip adds a link where none exists. Saving and loading pass a
 * ChipLayout through ExchangeChipLayout, which reads or writes the attribute tree. The order of
 * the tiles is the order of the chain, so both commands must walk it the same way.
 */
#include "ChipCommands.h"

#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QRect>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "DocInfoCommon.h"
#include "DocInfoStrings.h"
#include "ViewCommands.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "view/OrvView.h"

// The saving notice; the name begins with the Cyrillic capital Es, as the program has always
// called it. The notice is a plain dialog closed by a timer through Qt's own slot: nothing of
// this module runs once it is shown, so it may outlive the module when the program exits.
struct СProcessSaving {
    static QDialog* Show(QWidget* parent)
    {
        auto* notice = new QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint);
        notice->setObjectName(QStringLiteral("ProcessSaving"));
        notice->setAttribute(Qt::WA_DeleteOnClose);
        auto* layout = new QVBoxLayout(notice);
        layout->addWidget(new QLabel(QString::fromStdString(docinfo::Text(IDS_DI_SAVING_NOTICE)), notice));
        // The text sets the size, but never below 204 by 46.
        notice->setFixedSize(notice->sizeHint().expandedTo(QSize(204, 46)));
        notice->show();
        // Paints at once, without waiting for control to return to the event loop.
        notice->repaint();
        // The notice is the timer's receiver, so if it is destroyed earlier the call is dropped.
        // Closing also frees it, through WA_DeleteOnClose.
        QTimer::singleShot(700, notice, SLOT(close()));
        return notice;
    }
};

namespace docinfo {

namespace {

constexpr int kChipTiles = 10;
constexpr int kSettingOptions = 6;
const char* const kTileKeys[4] = {"Left", "Top", "Right", "Bottom"};

Ckor_fncFunctions* ChipFunctions(CKOR* context)
{
    Ckor_MainApp* app = AppOf(context);
    return app ? app->GetFncFunctions() : nullptr;
}

void BackToPointer(CKOR* context)
{
    if (Ckor_fncFunctions* functions = ChipFunctions(context))
        functions->SetFunctionDefault();
}

std::string ChipSection()
{
    return Text(IDS_DI_CHIP_SECTION);
}

// The view's chip when it is still a live window of an open document.
COrvView* ExistingChip(CKOR* context, COrvView* view)
{
    Ckor_View* chip = view ? view->GetViewChip() : nullptr;
    // LiveView comes before GetHWND so that a pointer to a view that is no longer live is not
    // called through.
    if (!chip || !LiveView(context, chip) || !chip->GetHWND())
        return nullptr;
    return AsMapView(chip);
}

// Asks for a chip only when the view has none, then checks the result like any other. A null view
// gives null, so calls can be chained without a test in between.
COrvView* MakeChip(CKOR* context, COrvView* view)
{
    if (!view)
        return nullptr;
    if (!view->GetViewChip())
        view->OnViewChip();
    return ExistingChip(context, view);
}

void PlaceWindow(COrvView* view, int x, int y, int width, int height)
{
    MoveViewWindow(view, x, y, width, height);
    // The view's own size follows through its frame's layout before anyone reads it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void PlaceWindow(COrvView* view, const QRect& r)
{
    PlaceWindow(view, r.x(), r.y(), r.width(), r.height());
}

// The largest power-of-two zoom of at most 1 at which the document fits the view's window.
void ZoomToTile(COrvView* view)
{
    COV_Rect64 client;
    view->GetClientRect(&client);
    const int64_t w = client.right - client.left;
    const int64_t h = client.bottom - client.top;
    if (w > 0 && h > 0) {
        int64_t dw = 0;
        int64_t dh = 0;
        DocumentPixels(view, &dw, &dh);
        // A window too small for any zoom would halve for ever: the search stops at the
        // smallest zoom the view accepts for this document.
        const double old = view->GetZoom();
        const double smallest = view->SetZoom(std::numeric_limits<double>::min(), 0);
        view->SetZoom(old, 0);
        // Halves until the document is strictly smaller than the window. A 3000 by 2000 document
        // in an 800 by 600 window is tried at 1 and 0.5 and fits at 0.25, as 750 by 500. A
        // document exactly as wide as the window goes one step further down.
        double z = 1.0;
        while (!(static_cast<double>(w) > static_cast<double>(dw) * z &&
                 static_cast<double>(h) > static_cast<double>(dh) * z) &&
               z / 2 >= smallest)
            z /= 2;
        view->SetZoom(z, 1);
    }
    RestoreIfMaximised(view);
    view->InvalidateView(nullptr, 0, -1);
    view->GetViewHistory()->Add();
}

enum class Tiling { Two, Three, ThreeOther };

// Places the first view and then its chips on halves of the frame's client area. For a 1200 by 800
// area starting at 0, 0, Two gives two tiles of 600 by 800. Three gives 600 by 400 at the top left
// for the main view, the same size below it for the first chip and 600 by 800 on the right for the
// second. ThreeOther swaps the two chips.
bool Tile(CKOR* context, OV_PARAM* param, Tiling tiling)
{
    if (!IsRun(param))
        return false;
    Ckor_Document* document = ActiveDocument(context);
    if (!document)
        return true;
    COrvView* main = FirstDocumentView(document);
    QRect client;
    if (!main || !GetFrameClientRect(context, &client)) {
        BackToPointer(context);
        return true;
    }
    RestoreIfMaximised(main);
    const int L = client.left();
    const int T = client.top();
    const int W = client.width();
    const int H = client.height();
    const int w2 = W / 2;
    const int h2 = H / 2;
    switch (tiling) {
    case Tiling::Two: {
        PlaceWindow(main, L, T, w2, H);
        ZoomToTile(main);
        if (COrvView* chip = MakeChip(context, main)) {
            PlaceWindow(chip, w2, T, w2, H);
            chip->InvalidateView(nullptr, 0, -1);
        }
        break;
    }
    case Tiling::Three:
    case Tiling::ThreeOther: {
        PlaceWindow(main, L, T, w2, h2);
        ZoomToTile(main);
        const QRect bottomLeft(L, h2, w2, h2);
        const QRect right(w2, T, w2, H);
        COrvView* chip = MakeChip(context, main);
        if (chip) {
            PlaceWindow(chip, tiling == Tiling::Three ? bottomLeft : right);
            chip->InvalidateView(nullptr, 0, -1);
        }
        // The second chip hangs from the first, not from the main view. If the first could not be
        // made, this gives null as well.
        if (COrvView* second = MakeChip(context, chip)) {
            PlaceWindow(second, tiling == Tiling::Three ? right : bottomLeft);
            second->InvalidateView(nullptr, 0, -1);
        }
        break;
    }
    }
    BackToPointer(context);
    return true;
}

// The item of a tile key, made as at first use when a stored tree lacks it.
Ckor_AttributeValue* TileItem(Ckor_Attributes* settings, const std::string& section, const char* key, int type,
                              bool create)
{
    Ckor_AttributeValue* item = settings->Item(section.c_str(), key);
    if (!item && create)
        item = settings->Add(section.c_str(), key, type, 0, kSettingOptions);
    return item;
}

// A stored tile's right and bottom lie one past its last pixel, whereas QRect takes the last pixel
// itself. The tile 0, 0, 600, 400 becomes a rectangle ending at 599, 399, which is 600 by 400.
QRect TileRect(const ChipLayout& layout, int i)
{
    return QRect(QPoint(layout.tiles[i][0], layout.tiles[i][1]), QPoint(layout.tiles[i][2] - 1, layout.tiles[i][3] - 1));
}

// The inverse of TileRect: left plus width gives the edge one past the last pixel.
void SetTile(ChipLayout* layout, int i, const QRect& r)
{
    layout->tiles[i][0] = r.left();
    layout->tiles[i][1] = r.top();
    layout->tiles[i][2] = r.left() + r.width();
    layout->tiles[i][3] = r.top() + r.height();
}

}  // namespace

// The Count item decides the path. If it exists, the layout is read or written tile by tile. If it
// does not, all ten tiles are created from the layout even on load, so a first load stores the
// caller's defaults and leaves the layout unchanged.
void ExchangeChipLayout(Ckor_Attributes* settings, const char* section, ChipLayout* layout, bool load)
{
    if (!settings || !section || !layout)
        return;
    const std::string custom = std::string(section) + "\\Custom";
    auto tileSection = [&custom](int i) {
        char buffer[32];
        std::snprintf(buffer, sizeof(buffer), "%i", i);
        return custom + "\\Tile_" + buffer;
    };
    if (Ckor_AttributeValue* count = settings->Item(custom.c_str(), "Count")) {
        if (load)
            layout->count = count->GetInt();
        else
            count->SetInt(layout->count, 0);
        // A stored count may exceed the ten tiles handled here, so the loop is limited.
        // layout->count keeps the stored number, and a caller has to limit it again.
        const int n = std::min(layout->count, kChipTiles);
        for (int i = 0; i < n; ++i) {
            const std::string tile = tileSection(i);
            // On store a missing item is made as at first use; on load the record keeps its value.
            for (int k = 0; k < 4; ++k)
                if (Ckor_AttributeValue* item = TileItem(settings, tile, kTileKeys[k], OV_ATTR_INT, !load)) {
                    if (load)
                        layout->tiles[i][k] = item->GetInt();
                    else
                        item->SetInt(layout->tiles[i][k], 0);
                }
            if (Ckor_AttributeValue* zoom = TileItem(settings, tile, "Zoom", OV_ATTR_DOUBLE, !load)) {
                if (load)
                    layout->zooms[i] = zoom->GetDouble();
                else
                    zoom->SetDouble(layout->zooms[i], 0);
            }
        }
        return;
    }
    settings->Add(custom.c_str(), "Count", OV_ATTR_INT, 0, kSettingOptions)->SetInt(layout->count, 0);
    for (int i = 0; i < kChipTiles; ++i) {
        const std::string tile = tileSection(i);
        for (int k = 0; k < 4; ++k)
            settings->Add(tile.c_str(), kTileKeys[k], OV_ATTR_INT, 0, kSettingOptions)->SetInt(layout->tiles[i][k], 0);
        settings->Add(tile.c_str(), "Zoom", OV_ATTR_DOUBLE, 0, kSettingOptions)->SetDouble(layout->zooms[i], 0);
    }
}

bool ViewChipExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    COrvView* view = DocumentActiveView(context, ActiveDocument(context));
    if (!view)
        return false;
    view->OnViewChip();
    BackToPointer(context);
    return true;
}

bool ViewChipTitle2Execute(CKOR* context, OV_PARAM* param)
{
    return Tile(context, param, Tiling::Two);
}

bool ViewChipTitle3Execute(CKOR* context, OV_PARAM* param)
{
    return Tile(context, param, Tiling::Three);
}

bool ViewChipTitle31Execute(CKOR* context, OV_PARAM* param)
{
    return Tile(context, param, Tiling::ThreeOther);
}

namespace {

// Finds the first view, previews aside, that has a live chip. The rule and the close command share
// it, so the command is enabled just when there is something to close.
COrvView* ViewWithChip(CKOR* context)
{
    for (COrvView* view : MapViews(ActiveDocument(context)))
        if (!view->IsWindowPreview() && ExistingChip(context, view))
            return view;
    return nullptr;
}

}  // namespace

bool ChipWindowRule(CKOR* context, CCmdUI*)
{
    return ViewWithChip(context) != nullptr;
}

bool CloseChipExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    COrvView* view = ViewWithChip(context);
    if (!view)
        return true;
    while (COrvView* chip = ExistingChip(context, view)) {
        QMdiSubWindow* frame = ViewFrame(chip);
        // Without a frame there is nothing to delete, and the loop would find the same chip again.
        if (!frame)
            break;
        // At once: a frame left for later would still be a window and the loop would not end.
        delete frame;
    }
    if (QMdiSubWindow* own = ViewFrame(view)) {
        if (QMdiArea* area = own->mdiArea())
            area->setActiveSubWindow(own);
        own->activateWindow();
    }
    return true;
}

bool SaveChipStateExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    ChipLayout layout;
    // Tiles beyond the end of the chain stay zero, and a first save writes them out as such.
    std::memset(&layout, 0, sizeof(layout));
    QRect client;
    GetFrameClientRect(context, &client);
    COrvView* view = FirstDocumentView(ActiveDocument(context));
    if (!view)
        return false;
    int n = 0;
    // Follows the chain from view to chip and stops at its end or after ten windows.
    for (COrvView* current = view; current && n < kChipTiles; current = ExistingChip(context, current)) {
        QRect r;
        GetViewWindowRect(current, &r);
        // Only the part inside the client area is stored.
        SetTile(&layout, n, r.intersected(client));
        layout.zooms[n] = current->GetZoom();
        ++n;
    }
    layout.count = n;
    Ckor_MainApp* app = AppOf(context);
    ExchangeChipLayout(app ? app->GetAttributes() : nullptr, ChipSection().c_str(), &layout, false);
    // The notice shows for 700 ms without holding up the user-interface thread.
    СProcessSaving::Show(dynamic_cast<QWidget*>(FrameOf(context)));
    return true;
}

bool LoadChipStateExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    QRect client;
    GetFrameClientRect(context, &client);
    const int a = client.width() / 2;
    const int b = client.height() / 2;
    ChipLayout layout;
    std::memset(&layout, 0, sizeof(layout));
    layout.count = 4;
    // The default is a two by two grid at zoom 2, used for whatever the tree does not hold. For a
    // 1200 by 800 area a is 600 and b is 400, so the last tile is 600, 400, 1200, 800.
    const int grid[4][4] = {{0, 0, a, b}, {a, 0, 2 * a, b}, {0, b, a, 2 * b}, {a, b, 2 * a, 2 * b}};
    for (int i = 0; i < 4; ++i) {
        std::memcpy(layout.tiles[i], grid[i], sizeof(grid[i]));
        layout.zooms[i] = 2.0;
    }
    COrvView* view = FirstDocumentView(ActiveDocument(context));
    if (!view)
        return false;
    Ckor_MainApp* app = AppOf(context);
    ExchangeChipLayout(app ? app->GetAttributes() : nullptr, ChipSection().c_str(), &layout, true);
    PlaceWindow(view, TileRect(layout, 0).intersected(client));
    view->SetZoom(layout.zooms[0], 0);
    const int n = std::min(layout.count, kChipTiles);
    COrvView* current = view;
    // Each round makes or reuses the chip of the previous window, in the order in which
    // SaveChipStateExecute stored them. The first failure ends the chain, as later tiles would
    // have no view to hang from.
    for (int i = 1; i < n && current; ++i) {
        COrvView* chip = MakeChip(context, current);
        current = chip;
        if (!chip)
            break;
        PlaceWindow(chip, TileRect(layout, i).intersected(client));
        chip->SetZoom(layout.zooms[i], 0);
        // Read after SetZoom, because the range depends on the zoom. Half of it centres the chip:
        // a range of 1000 by 600 scrolls to 500, 300.
        const tagOV_POINT64 range = chip->GetScroll()->GetScrollRange();
        chip->ScrollToPosition(range.x / 2, range.y / 2);
        chip->InvalidateView(nullptr, 0, -1);
    }
    BackToPointer(context);
    return true;
}

}  // namespace docinfo

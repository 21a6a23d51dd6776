#pragma once
// What the bands panel's tests share: the panel created and shown as the program does it, row
// points of the band list, the context menu answered by the text of an entry, and rasters of
// several bands with names.

#include <QAction>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>

#include <string>

#include "BandsPanel.h"
#include "LayersTestSupport.h"
#include "platform/Cp1251.h"
#include "raster/ViewBand.h"

inline CBandsPanel* ShowBandsPanel(LayersTestApp& app)
{
    BANDS_PANEL_DATA* data = layersfx::GetBandsPanelData(&app.kor, nullptr);
    if (!data)
        return nullptr;
    OV_PARAM create{};
    create.message = FNMSG_LOAD_STATE;
    create.dataBuffer = data;
    BandsPanelExecute(&app.kor, &create);
    if (!data->panel)
        return nullptr;
    data->panel->resize(340, 320);
    // The command may still be on from an earlier panel of the same run.
    if (!data->panel->ActivateCommand()) {
        OV_PARAM run{};
        run.message = FNMSG_EXECUTE;
        run.dataBuffer = data;
        BandsPanelExecute(&app.kor, &run);
    }
    QApplication::processEvents();
    return data->panel;
}

inline void DestroyBandsPanel(LayersTestApp& app)
{
    BANDS_PANEL_DATA* data = layersfx::GetBandsPanelData(&app.kor, nullptr);
    OV_PARAM close{};
    close.message = FNMSG_APP_CLOSING;
    close.dataBuffer = data;
    BandsPanelExecute(&app.kor, &close);
}

// Creates the panel on construction and destroys it (and forgets the menu answer) at the end.
class BandsPanelScope {
public:
    explicit BandsPanelScope(LayersTestApp& app)
        : m_app(app)
        , panel(ShowBandsPanel(app))
    {
    }
    ~BandsPanelScope()
    {
        CBandsListBox::MenuRunner() = nullptr;
        DestroyBandsPanel(m_app);
    }
    CBandsListBox* List() const { return panel ? panel->GetList() : nullptr; }

private:
    LayersTestApp& m_app;

public:
    CBandsPanel* panel;
};

// Points of a row in the list's viewport, laid out as the list draws it.
inline BAND_ROW* LaidOutRow(CBandsListBox* list, int row)
{
    BAND_ROW* data = list->RowData(row);
    if (data)
        list->LayoutRow(data, list->visualItemRect(list->item(row)));
    return data;
}
inline QPoint NamePoint(CBandsListBox* list, int row)
{
    return LaidOutRow(list, row)->nameArea.center();
}
inline QPoint EyePoint(CBandsListBox* list, int row)
{
    return LaidOutRow(list, row)->eyeMark.center();
}
inline QPoint CellPoint(CBandsListBox* list, int row, int column)
{
    return LaidOutRow(list, row)->channelCells[column].center();
}

// The action of a menu (or its sub-menus) with that text; null when none.
inline QAction* FindMenuAction(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = FindMenuAction(action->menu(), text))
                return inner;
    }
    return nullptr;
}

// Right-clicks a row's name and chooses the entry; whether the entry was there and enabled.
inline bool ChooseFromMenu(CBandsListBox* list, int row, const char* entry, bool* enabled = nullptr)
{
    bool found = false, opened = false;
    CBandsListBox::MenuRunner() = [&](QMenu* menu, const QPoint&) -> QAction* {
        opened = true;
        QAction* action = FindMenuAction(menu, QString::fromUtf8(entry));
        found = action != nullptr;
        if (enabled)
            *enabled = action && action->isEnabled();
        return action && action->isEnabled() ? action : nullptr;
    };
    const QPoint point = row >= 0 ? NamePoint(list, row) : QPoint(2, list->viewport()->height() - 2);
    QTest::mouseClick(list->viewport(), Qt::RightButton, {}, point);
    QApplication::processEvents();
    // Without a platform window the press reaches the list directly and makes no menu event:
    // the event the window system would have made is sent instead.
    if (!opened) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, point, list->viewport()->mapToGlobal(point));
        QApplication::sendEvent(list->viewport(), &event);
    }
    CBandsListBox::MenuRunner() = nullptr;
    return found;
}

inline std::string BandNameOf(Ckor_Raster* raster, int band)
{
    return ov::Cp1251FieldToUtf8(raster->GetImageInfo()->GetBand(band)->name, 128);
}

inline void NameBand(Ckor_Raster* raster, int band, const std::string& name)
{
    ov::Utf8ToCp1251Field(name, raster->GetImageInfo()->GetBand(band)->name, 128);
}

// Every pixel of a band, row by row.
inline std::vector<double> BandPixels(Ckor_Raster* raster, int band)
{
    std::vector<double> out;
    for (int64_t y = 0; y < raster->GetHeight(); ++y)
        for (int64_t x = 0; x < raster->GetWidth(); ++x)
            out.push_back(PixelValue(raster, band, x, y));
    return out;
}

// The GeoTIFFs of make_band_fixtures.py, made once per process with one Python run, and what
// gdal_translate's routine makes of them: b2, b4, b5 (`-b`) of s.tif and fb.tif (f.tif scaled 0 .. 1 to bytes).
struct BandFixtureFiles {
    std::string s, c32, c64, f, b2, b4, b5, fb;
    bool made = false;
};

inline const BandFixtureFiles& BandFiles()
{
    static BandFixtureFiles files = [] {
        BandFixtureFiles f;
        const std::string dir = FunctionTestDir();
        f.s = dir + "/s.tif";
        f.c32 = dir + "/c32.tif";
        f.c64 = dir + "/c64.tif";
        f.f = dir + "/f.tif";
        f.b2 = dir + "/b2.tif";
        f.b4 = dir + "/b4.tif";
        f.b5 = dir + "/b5.tif";
        f.fb = dir + "/fb.tif";
        f.made = LayersShell("/usr/bin/python3 " OV_TEST_SOURCE_DIR "/make_band_fixtures.py " + dir);
        return f;
    }();
    return files;
}

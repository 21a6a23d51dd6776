#pragma once
// The information pane "Инфо": for the point under the cursor in the active view, its X and Y
// (in the document's unit, in pixels of the active raster, or in millimetres, centimetres or
// inches), the size of the rectangle dragged since the last press, and the values of the
// active raster's displayed bands in a colour mode; besides, the active image's size, print
// resolution and bits per channel. Two icons open the unit and colour menus.
// The pane's texts, rules and icons are made when the pane first comes into sight (its tab
// brought forward, or shown on its own): at start it is usually tabbed behind the navigator,
// and until then a pointer move only notes where it was.

#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <string>

#include "CursorReadout.h"
#include "PaneBase.h"
#include "core/Point.h"

class COrvView;
class Ckor_View;
class QFrame;
class QLabel;
class QMenu;
class QWidget;
struct COLORPICKER_DATA;

class CColorPickerPanel : public CNavigatorPaneBase {
public:
    // The statics, in the order of the pane's table.
    enum Static : int {
        kImageSize = 0,
        kResolution,
        kBits,
        kX,
        kY,
        kC0,
        kC1,
        kC2,
        kC3,
        kW,
        kH,
        kTextCount
    };
    // Menu item ids.
    static constexpr unsigned int kColorFirst = 2000;
    static constexpr unsigned int kPixelValue = 2007;
    static constexpr unsigned int kPercentValue = 2008;
    static constexpr unsigned int kUnitFirst = 3000;

    CColorPickerPanel(CKOR* context, COLORPICKER_DATA* data);
    ~CColorPickerPanel() override;

    bool CreatePane(QMainWindow* frame);
    // Whether the texts, rules and icons are made; MakeContents makes them once, showing what
    // the pointer's last moves (noted while they were not made) would have shown.
    bool HasContents() const { return m_hasContents; }
    void MakeContents();
    // A pointer move while the contents are not made: over the tracked view or elsewhere.
    void NoteMove(bool overTracked, uint32_t keys, int x, int y);
    // The pointer left the view while the contents are not made.
    void NoteLeave();

    // The view whose mouse messages the pane reads: a map view that is not a preview, or null.
    void SetTrackedView(Ckor_View* view);
    Ckor_View* GetTrackedView() const;
    void ClearTexts();
    void UpdateImageTexts();
    // The point under the cursor in the tracked view's client coordinates, with the key state
    // of the mouse message (bits 1 and 2: a button is held).
    void UpdateCoordinates(uint32_t keys, int x, int y);
    // The press point: the geographic point under (x, y) of the tracked view.
    void SetPressPoint(int x, int y);
    int IsTracking() const { return m_tracking; }
    void SetTracking(int on) { m_tracking = on; }

    // The menu items' command: colour mode, values or percent, coordinate unit.
    void OnCommand(unsigned int id);
    // The two menus as they would open now; the caller owns them. Null without a menu.
    QMenu* MakeUnitMenu();
    QMenu* MakeColorMenu();

    QLabel* GetText(int which) const { return m_texts[static_cast<size_t>(which)]; }
    QString Text(int which) const;
    QWidget* GetClient() const { return m_client; }
    QLabel* GetUnitIcon() const { return m_unitIcon; }
    QLabel* GetColorIcon() const { return m_colorIcon; }
    // A press of a mouse button on the pane's client area: opens a menu over an icon.
    void PressAt(QPoint clientPoint);

    void OnSizingPane(unsigned int, QRect*) override {}

    // Places the controls; the client area runs it whenever it changes size.
    void LayOut() { AdjustLayout(); }

protected:
    void AdjustLayout() override;

private:
    void UpdateSelectionSize(uint32_t keys, const COV_Point3DD& point, class CGeoInfo* docGeo, class Ckor_Raster* raster);
    void UpdateBandValues(class Ckor_Raster* raster, int64_t column, int64_t row, bool havePixel);
    // Sets a static's text (UTF-8) unless it shows that text already: most texts stay the same
    // from one mouse move to the next, and each conversion and comparison costs the move.
    void SetText(int which, const std::string& text);

    COLORPICKER_DATA* m_data;
    Ckor_View* m_tracked = nullptr;
    QPointer<QWidget> m_trackedWindow;
    COV_Point3DD m_press;
    int m_tracking = 0;
    QWidget* m_client = nullptr;
    std::array<QLabel*, kTextCount> m_texts{};
    // What SetText last gave each static: the text as it came and as set. The label still
    // shows it while its text is that very string (no one set another since).
    struct ShownText {
        std::string utf8;
        QString text;
        bool set = false;
    };
    std::array<ShownText, kTextCount> m_shown{};
    // The input the channel texts were last made of, and those texts: the point under the
    // cursor often has the values of the point before, and then the texts are those again.
    navigator::ReadoutInput m_channelInput;
    std::array<std::string, navigator::kChannelCount> m_channelTexts;
    bool m_haveChannelTexts = false;
    QFrame* m_rules[3] = {nullptr, nullptr, nullptr};
    QLabel* m_unitIcon = nullptr;
    QLabel* m_colorIcon = nullptr;
    QLabel* m_selectionIcon = nullptr;
    bool m_hasContents = false;
    // The pointer's last moves over the tracked view since the texts were last cleared, noted
    // while the contents are not made: the last of all, and the last with a button held.
    struct NotedMove {
        bool valid = false;
        uint32_t keys = 0;
        int x = 0;
        int y = 0;
    };
    NotedMove m_lastMove;
    NotedMove m_lastDrag;
};

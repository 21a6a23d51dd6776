#pragma once
// The colour-system panel of the colour dialog ("Цвет"): a two-dimensional colour field, a
// component strip with its slider, entry fields for RGB, Lab, HSB, HLS, CMYK and hexadecimal,
// a web-safe switch and a screen picker. Its controls carry the template's ids as object names.

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include <QDialog>

#include "platform/Dib.h"

class Ckor_ColorDialog;
class Ckor_ColorItem;
class Ckor_MainApp;
class Ckor_MainFrame;
class CWndImage;
class QCheckBox;
class QLineEdit;
class QRadioButton;
class QSlider;

class CColorSys : public QDialog {
public:
    explicit CColorSys(QWidget* parent = nullptr);
    ~CColorSys() override;

    void Init(Ckor_ColorDialog* dialog, Ckor_MainFrame* frame);
    void SetWindowRect(const ov::RECT& rect) { m_rect = rect; }
    const ov::RECT& GetWindowRect() const { return m_rect; }

    // Runs the panel while the main window stays usable: 1 OK, 2 cancelled (also at once when
    // the application already has a capture window), 3 switch to the colour books.
    int DoModal();

    // Old and new colour become the item, the mode the item's (and the radio follows when the
    // panel is open).
    void SetColorItem(const Ckor_ColorItem& item);
    void SetRGBColor(uint32_t color);
    const Ckor_ColorItem& GetNewColor() const { return *m_new; }
    const Ckor_ColorItem& GetOldColor() const { return *m_old; }
    int GetColorSysMode() const { return m_mode; }
    int GetRadio() const { return m_radio; }
    // Chooses the slider component as its radio button does.
    void SelectRadio(int id);
    // Redraws the field (1), the strip (2) and the field marker (4), moves the slider and
    // rewrites the entry fields; only while the panel is open.
    void UpdateContent(int flags);

    // The component composition of the field and strip, for radio `id`: the colour's components
    // in the radio's model with the slider component and two axis values given normalised.
    // Public for the benchmarks and the tests.
    void DrawField();
    void DrawStrip();

    CWndImage* GetField() const { return m_field; }
    CWndImage* GetStrip() const { return m_strip; }
    CWndImage* GetPreview() const { return m_preview; }
    QSlider* GetSlider() const { return m_slider; }
    QLineEdit* GetEntry(int id) const;
    QCheckBox* GetWebCheck() const { return m_web; }
    int GetRadius() const { return m_radius; }

private:
    struct Radio;
    static const Radio* FindRadio(int id);
    Ckor_MainApp* App() const;
    // The item the entry fields show: the new colour or its web-safe form.
    const Ckor_ColorItem& Shown() const;
    void BuildControls();
    void RebuildWeb();
    void RewriteEntries(int except);
    void MoveSlider();
    void UpdatePreview();
    void EntryChanged(int id, bool focusLost);
    void SliderMoved(int position);
    void OnField(const double position[2]);
    void OnStrip(const double position[2]);
    void OnPick(uint32_t color);
    void OnPickRelease();
    static void FieldCallback(CWndImage* window, QWidget* parent, const double position[2]);
    static void StripCallback(CWndImage* window, QWidget* parent, const double position[2]);

    int m_radius = 0;
    ov::RECT m_rect{};
    int m_mode = 3;
    int m_radio = 1030;
    int m_sliderMax = 0;
    int m_pickEnabled = 0;
    int m_paintOld = 1;
    Ckor_ColorDialog* m_dialog = nullptr;
    Ckor_MainFrame* m_frame = nullptr;
    CWndImage* m_field = nullptr;
    CWndImage* m_strip = nullptr;
    CWndImage* m_preview = nullptr;
    std::unique_ptr<Ckor_ColorItem> m_old;
    std::unique_ptr<Ckor_ColorItem> m_new;
    std::unique_ptr<Ckor_ColorItem> m_webColor;
    QSlider* m_slider = nullptr;
    std::map<int, QLineEdit*> m_entries;
    std::map<int, QRadioButton*> m_radios;
    QCheckBox* m_web = nullptr;
    bool m_updatingSlider = false;
    bool m_running = false;
};

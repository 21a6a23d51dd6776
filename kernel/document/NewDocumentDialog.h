#pragma once
// The new-document dialog: a name, the size in pixels, inches, centimetres or millimetres, the
// resolution per inch or per centimetre, and 33 presets that fill all three. It opens with the
// size of an image on the clipboard when there is one.

#include <QComboBox>
#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>

class CGeoInfo;
class Ckor_MainApp;
class QLineEdit;

// A size as the presets and the dialog's result hold it.
struct OV_NEW_DOCUMENT_SIZE {
    int64_t width;          // pixels, at least 1
    uint8_t widthUnit;      // 0 pixels, 1 inches, 2 centimetres, 3 millimetres
    int64_t height;         // pixels, at least 1
    uint8_t heightUnit;
    int resolution;         // pixels per inch, always
    uint8_t resolutionUnit; // 0 per inch, 1 per centimetre (how it is shown and typed)
};

namespace ov {

// One row of the preset list; rows whose text begins with "_" are separators (all zero).
struct NewDocumentPreset {
    const char* text;
    OV_NEW_DOCUMENT_SIZE size;
};
inline constexpr int kNewDocumentPresetCount = 33;
const NewDocumentPreset* NewDocumentPresets();

// The size a packed DIB's header gives (header sizes 12, 40, 108, 124 only; |height|); the
// resolution in pixels per inch for the three larger headers, else -1 (the caller keeps its
// own). False for a header this dialog does not read or a zero width or height.
bool NewDocumentSizeFromDib(const void* header, size_t size, int64_t* width, int64_t* height, double* perInch);
// A clipboard resolution as the dialog takes it: below 1 gives 72, above 1 000 000 gives
// 1 000 000, otherwise truncated.
int NewDocumentClipboardResolution(double perInch);

}  // namespace ov

// A drop-down list that draws rows beginning with "_" as a horizontal line.
class CComboBoxWS : public QComboBox {
public:
    explicit CComboBoxWS(QWidget* parent = nullptr);
};

class CNewDocument : public QDialog {
public:
    explicit CNewDocument(QWidget* parent = nullptr);
    ~CNewDocument() override;

    void SetApp(Ckor_MainApp* app) { m_app = app; }

    // Initialisation (presets, clipboard, fields) and the modal loop.
    int exec() override;
    // What exec runs before the loop; for callers that drive the dialog themselves.
    void InitDialog();

    // The result, valid after OK.
    OV_NEW_DOCUMENT_SIZE m_size{};
    std::string m_name;
    // Owned; null unless the clipboard's raster object gave one.
    CGeoInfo* GetGeoInfo() const { return m_geoInfo.get(); }

    // Handlers, as the controls raise them.
    void OnPresetChanged(int index);
    void OnWidthUnitChanged(int unit);
    void OnHeightUnitChanged(int unit);
    void OnResolutionUnitChanged(int unit);
    void OnWidthEdited(const QString& text);
    void OnHeightEdited(const QString& text);
    void OnResolutionEdited(const QString& text);
    void OnResolutionFocusLost();
    void OnOK();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowSide(QLineEdit* edit, int64_t pixels, int unit);
    void ShowResolution();
    void RefreshAll();
    void MatchPreset();
    void SideTyped(QLineEdit* edit, const QString& text, bool width);
    void ApplyResolution(double value);
    void TakeClipboardDefaults();
    bool TakeOwnClipboardObject();
    bool TakeSystemClipboard();
    void SetIndexQuiet(QComboBox* box, int index);

    Ckor_MainApp* m_app = nullptr;
    std::unique_ptr<CGeoInfo> m_geoInfo;
    QLineEdit* m_nameEdit;
    CComboBoxWS* m_presets;
    QLineEdit* m_widthEdit;
    QComboBox* m_widthUnit;
    QLineEdit* m_heightEdit;
    QComboBox* m_heightUnit;
    QLineEdit* m_resolutionEdit;
    QComboBox* m_resolutionUnit;
    bool m_quiet = false;
};

#pragma once
// The file-open dialog for readable formats: a file chooser whose filter comes from the format
// registry, with a panel under the file list that describes the selected file and previews its
// first raster. The last filter chosen with OK is remembered in the settings for as long as
// the filter list stays the same. Plug-ins use it through Ckor_OpenFileDialog.

#include <QFileDialog>

#include <array>
#include <string>
#include <vector>

#include "core/Object.h"

class CPreview;
class Ckor_MainApp;
class Ckor_MainFrame;
class QCheckBox;
class QLabel;

namespace ov {

// The designed filter ("text|*.a;*.b|...|") as Qt name filters, pair by pair:
// "text (*.a *.b)", with "*.*" as "*".
QStringList OpenDialogNameFilters(const std::string& filter);
// The pattern fields of the filter, each followed by its bar.
std::string OpenDialogFilterSignature(const std::string& filter);
// The texts of the information panel.
std::string OpenDialogColorModeText(int colorMode);
std::string OpenDialogPixelTypeText(int pixelType);
std::string OpenDialogFileSizeText(long long bytes);

}  // namespace ov

class COpenFileDialog : public QFileDialog {
public:
    // The panel's value fields, in this order; their control ids are kOpenInfoIds.
    enum Field { Type, Objects, ColorMode, Bands, PixelType, Width, Height, Description, Projection, FileSize, FieldCount };
    static constexpr std::array<int, FieldCount> kOpenInfoIds = {1007, 1006, 1010, 1008, 1016, 1013, 1012, 1015, 1014, 1017};

    COpenFileDialog(Ckor_MainFrame* frame, const std::string& filter, bool newStyle, QWidget* parent = nullptr);
    ~COpenFileDialog() override;

    // The modal run; 1 OK (the filter is remembered), 2 Cancel.
    int DoModal();
    // The panel (old style only), as the framework's initialisation would build it.
    void InitPanel();

    // 1-based filter index.
    int GetFilterIndex() const;
    void SetFilterIndex1(int index);
    int GetFilterCount() const { return static_cast<int>(m_nameFilters.size()); }
    const std::string& GetFilter() const { return m_filter; }

    // Fills the panel for a path and shows it in the preview.
    void ShowInfo(const std::string& path);
    void OnSelectionChanged(const QString& path);
    void OnEditClicked();
    void OnPreviewClicked();

    int GetOpenEditMode() const { return m_openEdit; }
    int GetPreviewOn() const { return m_previewOn; }
    QString FieldText(Field field) const;
    CPreview* GetPreview() const { return m_preview; }
    bool IsNewStyle() const { return m_newStyle; }

private:
    Ckor_MainApp* App() const;
    void LoadFilterIndex();
    void SaveFilterIndex();
    void SetAllFields(const QString& text);

    Ckor_MainFrame* m_frame;
    std::string m_filter;
    QStringList m_nameFilters;
    bool m_newStyle;
    int m_openEdit = 0;
    int m_previewOn = 0;
    QString m_current;
    CPreview* m_preview = nullptr;
    QWidget* m_panel = nullptr;
    QWidget* m_previewFrame = nullptr;
    QCheckBox* m_editBox = nullptr;
    QCheckBox* m_previewBox = nullptr;
    std::array<QLabel*, FieldCount> m_fields{};
};

class Ckor_OpenFileDialog : public COV_Object {
public:
    // Builds the dialog for the classes (a null-terminated list need not be given: the count
    // says how many names follow).
    Ckor_OpenFileDialog(Ckor_MainFrame* frame, int multiple, int newStyle, int summary, int classCount,
                        const char* firstClass, ...);
    ~Ckor_OpenFileDialog() override;
    Ckor_OpenFileDialog(const Ckor_OpenFileDialog&) = delete;
    Ckor_OpenFileDialog& operator=(const Ckor_OpenFileDialog&) = delete;

    // On the user-interface thread (call 701 from others).
    void OpenFileDialog(Ckor_MainFrame* frame, int multiple, int newStyle, int summary, int classCount,
                        const char* firstClass, const char* const* classes);
    // On the user-interface thread (call 702 from others): 1 OK, 2 Cancel.
    int DoModal();
    // Positions walk the paths chosen with OK: 1-based, null after the last.
    void* GetStartPosition() const;
    // The whole path, valid until the next call; null for a null position.
    const char* GetNextPathName(void*& position);
    // Selects filter index + 1; an index outside the list selects the first.
    void SetFilterIndex(int index);
    int IsOpenEditMode() const { return m_openEdit; }
    int IsMemAvailable(int showMessage);
    // The thread whose windows the dialog is: the application's.
    QThread* GetMainThread() const;

    COpenFileDialog* GetDialog() const { return m_dialog; }
    const std::vector<std::string>& GetPaths() const { return m_paths; }

    // The runs of DoModal for tests: the dialog is handed to the hook instead of its modal
    // loop; the hook's answer is the result (1 OK, 2 Cancel).
    using ModalHook = int (*)(COpenFileDialog* dialog);
    static ModalHook SetModalHook(ModalHook hook);

private:
    Ckor_MainFrame* m_frame;
    COpenFileDialog* m_dialog = nullptr;
    std::vector<std::string> m_paths;
    std::string m_pathBuffer;
    int m_openEdit = 0;
};

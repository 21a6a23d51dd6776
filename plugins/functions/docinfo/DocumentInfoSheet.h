#pragma once
// The document information sheet: the description page and the georeference page.

#include <QDialog>
#include <QWidget>

#include <memory>
#include <string>

class CGeoInfo;
class Ckor_Attributes;
class Ckor_Document;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

class CKOR;
struct OV_PARAM;

namespace docinfo {

bool DocumentInfoExecute(CKOR* context, OV_PARAM* param);

// The shortest C-locale text that reads back as the same double.
std::string NumberText(double value);
// Parses a C-locale number; 0 for text that is not one (as the old parser gave).
double ParseNumber(const std::string& text);

class CDocumentInfoPropSheet;

// The "Описание" page: the name and six descriptive texts of the document or a layer.
class CDocDescriptionPage : public QWidget {
public:
    CDocDescriptionPage(CDocumentInfoPropSheet* sheet);
    void Initialise();
    bool IsInitialised() const { return m_initialised; }
    bool OnOk();
    bool IsModified() const { return m_modified; }
    QComboBox* ObjectList() { return m_objects; }
    QWidget* TextControl(int i) { return m_controls[i]; }

private:
    void FillList();
    void LoadObject(int k);
    void ShowTexts();
    std::string ControlText(int i) const;
    void Modified();

    CDocumentInfoPropSheet* m_sheet;
    QComboBox* m_objects;
    QWidget* m_controls[7];
    std::string m_texts[7];
    Ckor_Attributes* m_loaded = nullptr;
    bool m_initialised = false;
    bool m_modified = false;
    bool m_showing = false;
};

// The "Геоинформация" page: the document's coordinate system, corners and pixel size.
class CDocGeoPage : public QWidget {
public:
    CDocGeoPage(CDocumentInfoPropSheet* sheet);
    void Initialise();
    bool IsInitialised() const { return m_initialised; }
    bool OnOk();
    bool IsModified() const { return m_modified; }
    QLineEdit* NumberEdit(int i) { return m_numbers[i]; }
    QPushButton* ChangeButton() { return m_change; }
    QCheckBox* Recalculate() { return m_recalc; }
    QLabel* Text(int i) { return m_texts[i]; }
    QCheckBox* AutoSize() { return m_autoSize; }
    // The working copy of the georeference that "Изменить..." and the number edits change.
    CGeoInfo* WorkingCopy() { return m_copy.get(); }

private:
    void ShowSystem(CGeoInfo* g);
    void NumberEdited(int i);
    void Choose();
    void Modified();
    void ParseInto(double* values) const;

    CDocumentInfoPropSheet* m_sheet;
    CGeoInfo* m_document = nullptr;
    std::unique_ptr<CGeoInfo> m_copy;
    QLabel* m_texts[8];   // name, model, zone, datum, spheroid, meridian, pixel kind, unit
    QLineEdit* m_numbers[6];
    QPushButton* m_change;
    QCheckBox* m_recalc;
    QCheckBox* m_autoSize;
    bool m_initialised = false;
    bool m_modified = false;
    bool m_showing = false;
};

// The sheet: two pages, OK, Cancel and Apply; it holds a use lock on the document while it
// lives. Construction throws std::runtime_error ("no active document", "active document is
// locked") when the sheet cannot be shown.
class CDocumentInfoPropSheet : public QDialog {
public:
    CDocumentInfoPropSheet(const std::string& title, CKOR* context);
    ~CDocumentInfoPropSheet() override;

    CKOR* Context() const { return m_context; }
    Ckor_Document* Document() const { return m_document; }
    int EditLayer() const { return m_editLayer; }
    // The lock kind the sheet holds (2 use, 4 exclusive), 0 for none.
    int HeldLock() const { return m_lock; }
    // Exchanges the sheet's use lock for the exclusive one; false (the use lock taken again)
    // when the exclusive lock is refused.
    bool TakeExclusive();
    // Back from the exclusive lock to the use lock; false when the use lock is refused.
    bool BackToUse();
    void PageModified();
    CDocDescriptionPage* DescriptionPage() { return m_description; }
    CDocGeoPage* GeoPage() { return m_geo; }
    QTabWidget* Tabs() { return m_tabs; }
    QDialogButtonBox* Buttons() { return m_buttons; }
    // OK and Apply: the initialised pages' OK steps; true when all succeeded.
    bool ApplyPages();

private:
    void InitialisePage(int index);

    CKOR* m_context;
    Ckor_Document* m_document = nullptr;
    int m_editLayer = -1;
    int m_lock = 0;
    QTabWidget* m_tabs;
    QDialogButtonBox* m_buttons;
    CDocDescriptionPage* m_description;
    CDocGeoPage* m_geo;
};


}  // namespace docinfo

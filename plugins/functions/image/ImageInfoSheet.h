#pragma once
// The image information sheet ("ImageInfo"): four pages about the first editable raster layer
// of the active document: its characteristics, its description texts (written back), its
// georeference (corners and pixel size written back) and every typed attribute by section.
// A page is made when it is first shown, so OK and Apply reach only the pages visited.

#include <QDialog>

#include <functional>
#include <memory>
#include <string>

class CCmdUI;
class CGeoInfo;
class CKOR;
class Ckor_Document;
class Ckor_Layer;
class COV_ImageInfo;
class QDialogButtonBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
struct OV_PARAM;

class CImageInfoPropSheet;

// The read-only characteristics: eleven texts.
class CImageInfoPage : public QWidget {
public:
    explicit CImageInfoPage(CImageInfoPropSheet* sheet);
    QLineEdit* field[11] = {};
};

class CImageDescriptionPage : public QWidget {
public:
    explicit CImageDescriptionPage(CImageInfoPropSheet* sheet);
    // Writes the seven texts back into the layer's attributes (announcing each change).
    void OnOK();
    QLineEdit* field[7] = {};          // field[1] is unused: the description is several lines
    QPlainTextEdit* description = nullptr;
    std::string Text(int index) const;

private:
    CImageInfoPropSheet* m_sheet;
};

class CImageGeoPage : public QWidget {
public:
    explicit CImageGeoPage(CImageInfoPropSheet* sheet);
    ~CImageGeoPage() override;
    // false (with "Неверное значение!" and the focus in the field) for a pixel size that does
    // not read as a finite number above 0; otherwise writes the numbers into the raster.
    bool OnOK();
    QLineEdit* info[8] = {};
    QLineEdit* number[6] = {};   // upper-left x, y, lower-right x, y, pixel width, height

private:
    void Edited(int which);
    CImageInfoPropSheet* m_sheet;
    CGeoInfo* m_layerGeo = nullptr;
    std::unique_ptr<CGeoInfo> m_editGeo;
    std::unique_ptr<CGeoInfo> m_startGeo;
    std::unique_ptr<COV_ImageInfo> m_imageInfo;
    bool m_filling = false;
};

class CImageMetadataPage : public QWidget {
public:
    explicit CImageMetadataPage(CImageInfoPropSheet* sheet);
    // Empties the list and rebuilds it from the layer's attributes.
    void Rebuild();
    QTreeWidget* list = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FitColumns();
    CImageInfoPropSheet* m_sheet;
};

class CImageInfoPropSheet : public QDialog {
public:
    CImageInfoPropSheet(CKOR* context, Ckor_Document* document, Ckor_Layer* layer, QWidget* parent = nullptr);
    ~CImageInfoPropSheet() override;

    CKOR* Context() const { return m_context; }
    Ckor_Document* Document() const { return m_document; }
    Ckor_Layer* Layer() const { return m_layer; }
    // A page's edit enables Apply.
    void SetModified(bool modified);
    // The page at the index, made now when it was not yet shown.
    void ShowPage(int index);
    // OK: Apply, then closes with OK unless a page refused. Apply: the visited pages write.
    void OnOK();
    bool OnApply();

    QTabWidget* tabs = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* applyButton = nullptr;
    CImageInfoPage* infoPage = nullptr;
    CImageDescriptionPage* descriptionPage = nullptr;
    CImageGeoPage* geoPage = nullptr;
    CImageMetadataPage* metadataPage = nullptr;

private:
    void PageShown(int index);
    CKOR* m_context;
    Ckor_Document* m_document;
    Ckor_Layer* m_layer;
    QWidget* m_holders[4] = {};
};

namespace imagefx {

bool ImageInfoExecute(CKOR* context, OV_PARAM* param);
bool ImageInfoEnable(CKOR* context, CCmdUI* update);
// Tests work the sheet themselves: the hook gets it in place of the modal run and answers
// whether it ended with OK. Null restores the modal run.
void SetImageInfoSheetHook(std::function<bool(CImageInfoPropSheet*)> hook);
// Yes or No questions ("Пересчитать изображение?"); a hook answers instead of a box.
bool AskYesNo(const std::string& text);
void SetQuestionHook(std::function<bool(const std::string&)> hook);

}  // namespace imagefx

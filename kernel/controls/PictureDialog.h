#pragma once
// The picture dialog of an enumeration property in picture mode 2: a modeless window (object
// name "5011") over the main frame with a multi-column list (CPictureList, object name "5006")
// of one 32 by 32 thumbnail for every "*.bmp" file of the picture folder, in file-name order.
// Thumbnail i stands for entry i. The dialog is as wide as min(n, 10) columns and as high as
// min(ceil(n / 10), 15) rows of 38 pixels, plus its frame and a horizontal scroll bar. When the
// list loses the focus its selection becomes the property's current entry; the dialog closes
// with OK when it is deactivated or the left button is released over the list, and Cancel
// restores the entry it opened with.

#include <vector>

#include <QDialog>
#include <QListWidget>
#include <QPixmap>

class CKOR;
class COV_PropertyGridEnumPicProperty;
class CPictureDialog;
class Ckor_FileManager;

class CPictureList : public QListWidget {
public:
    static constexpr int kControlId = 5006;
    static constexpr int kCell = 38;
    static constexpr int kPictureSize = 32;

    CPictureList(CPictureDialog* dialog, COV_PropertyGridEnumPicProperty* property);

    // Adds a thumbnail; white pixels are transparent.
    void AddPicture(const QImage& thumbnail);
    int GetPictureCount() const { return static_cast<int>(m_images.size()); }
    // The picture of row `row` as drawn, selected (blended with the highlight colour) or not.
    QPixmap GetPicture(int row, bool selected) const;
    // Makes the list's selection the property's current entry, when it is another.
    void ApplySelection();
    // Selects the entry's thumbnail when there is one for it, else nothing.
    void SelectEntry(int entry);

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::vector<QPixmap> m_images;
    std::vector<QPixmap> m_selectedImages;
    CPictureDialog* m_dialog;
    COV_PropertyGridEnumPicProperty* m_property;
};

class CPictureDialog : public QDialog {
public:
    static constexpr int kTemplateId = 5011;
    static constexpr int kFrame = 1;
    static constexpr int kMaxColumns = 10;
    static constexpr int kMaxRows = 15;
    // Space between the dialog and the row's left edge, or the main frame's right edge.
    static constexpr int kMargin = 5;

    CPictureDialog(COV_PropertyGridEnumPicProperty* property, CKOR* kor, QWidget* parent);
    ~CPictureDialog() override;

    // Thumbnails of the folder's "*.bmp" files; files the registry cannot open or that hold no
    // raster add none.
    void LoadPictures(const QString& folder, Ckor_FileManager* files);
    // The dialog's size for the pictures loaded.
    QSize GetPictureSize() const;
    static QSize SizeFor(int pictures, int scrollBarExtent);
    // Below the row (above it when it would pass the bottom of the main frame's client area),
    // 5 pixels right of the row's left edge (right-aligned 5 pixels inside the main frame when
    // it would pass its right edge). Both rectangles are in screen coordinates.
    void Place(const QRect& row, const QRect& frameClient);
    static QPoint PositionFor(const QRect& row, const QRect& frameClient, const QSize& size);
    // Shows the dialog with the current entry selected and gives the list the focus.
    void ShowPicker();

    CPictureList* GetList() { return &m_list; }
    int GetOpenSelection() const { return m_openSelection; }

    void accept() override;
    void reject() override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CPictureList m_list;
    COV_PropertyGridEnumPicProperty* m_property;
    CKOR* m_kor;
    QWidget* m_listArea;
    int m_openSelection = -1;
};

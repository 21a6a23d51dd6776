#pragma once
// The enumeration property of the kernel's property grid. Its options are the attribute's
// entry texts, empty ones skipped; its value is the text of the chosen entry. Entries may carry
// pictures, and the property then shows them in one of two ways (the picture mode):
//   0  none: the grid's plain drop-down list;
//   1  the entries' own pictures: a drop-down list (CListCombo, object name "3") that shows each
//      entry's 16 by 16 picture beside its text, and the current entry's picture in the value
//      cell;
//   2  a folder of pictures (the attribute's "_path" item): no drop-down list; the button and a
//      click on the picture open a picture dialog (CPictureDialog) with a thumbnail of every
//      "*.bmp" file of the folder, read through the format registry.
//
// The current entry is an index of the attribute's entries (not of the options, which skip
// empty texts); each option remembers the entry it came from. Pictures are drawn and list rows
// and thumbnails selected only for an entry index inside the entries; any other stored index is
// kept but shows no picture and selects nothing.

#include <cstdint>
#include <vector>

#include <QComboBox>
#include <QPointer>
#include <QString>

#include "controls/PictureDialog.h"
#include "controls/PropertyGridProperty.h"

class CKOR;
class Ckor_AttributeValue;
class COV_PropertyGridEnumPicProperty;

// The in-place drop-down list of picture mode 1.
class CListCombo : public QComboBox {
public:
    static constexpr int kControlId = 3;
    static constexpr int kDropHeight = 400;
    static constexpr int kPictureSize = 16;
    // Where an item's text starts, from the item's left edge.
    static constexpr int kTextOffset = 23;

    CListCombo(COV_PropertyGridEnumPicProperty* property, QWidget* parent);

    COV_PropertyGridEnumPicProperty* GetProperty() const { return m_property; }
    // The 16 by 16 picture of option `option` (null when its entry has none).
    QPixmap GetPicture(int option) const;
    // Moves the selection by `step` options, not past the ends, and makes it the current entry.
    void Step(int step);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    COV_PropertyGridEnumPicProperty* m_property;
    std::vector<QPixmap> m_images;
};

class COV_PropertyGridEnumPicProperty : public ov::PropertyGridProperty {
public:
    // The trailing arguments are the framework's data word, edit mask, edit template and valid
    // characters.
    COV_PropertyGridEnumPicProperty(CKOR* kor, Ckor_AttributeValue* attribute, const QString& name,
        const QVariant& value, const char* description = nullptr, uintptr_t data = 0, const char* editMask = nullptr,
        const char* editTemplate = nullptr, const char* validChars = nullptr);
    ~COV_PropertyGridEnumPicProperty() override;

    Ckor_AttributeValue* GetAttributeValue() const { return m_attribute; }
    // The options from the attribute's entries, in order, empty texts skipped.
    void SetList(Ckor_AttributeValue* attribute);
    int GetCurSelItem() const { return m_curSel; }
    // Stores the entry index; for an index inside the entries, the entry's text goes into the
    // open editor or becomes the value, and OnUpdateValue follows.
    void SetCurSelItem(int index);
    void SetEnableImages(int mode) { m_mode = mode; }
    int GetEnableImages() const { return m_mode; }
    const QString& GetPictureFolder() const { return m_folder; }
    // The entry an option came from; -1 outside the options.
    int GetOptionEntry(int option) const;
    // The option that shows an entry; -1 when none does.
    int GetEntryOption(int entry) const;
    // The number of the attribute's entries.
    int GetEntryCount() const;
    // True for an index of one of the attribute's entries.
    bool IsEntry(int index) const;
    CPictureDialog* GetPictureDialog() const { return m_dialog.data(); }
    CKOR* GetKor() const { return m_kor; }

    void OnDrawValue(QPainter* painter, QRect rect) override;
    bool OnUpdateValue() override;
    bool OnEdit(const QPoint* point) override;
    bool OnEndEdit() override;
    void OnSelectCombo() override;
    void OnClickButton(QPoint point) override;
    bool OnDblClk(QPoint point) override;
    QWidget* CreateInPlaceEdit(QRect rect, bool& defaultFormat) override;
    QComboBox* CreateCombo(QWidget* parent, QRect rect) override;
    void AdjustInPlaceEditRect(QRect& rect) override;
    // The current entry's picture: 16 by 16 at the left of the value cell.
    virtual QRect GetBitmapRect();

private:
    void InitPictureDialog();

    CKOR* m_kor;
    QPointer<CPictureDialog> m_dialog;
    QString m_folder;
    QString m_propertyName;
    Ckor_AttributeValue* m_attribute;
    int m_curSel = -1;
    int m_mode = 0;
    std::vector<int> m_optionEntries;
};

/*
 * Gives the projection dialogs their common parts: texts and numbers in display form, message
 * boxes, a unit box, list icons and small control builders. Texts pass through Shown, which turns
 * Windows line ends into plain ones, both for table entries and for messages composed by the
 * caller. Controls get their numeric id as object name, so that a dialog can find them again by
 * number.
 */
#include "DialogSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPalette>
#include <QPixmap>
#include <QPushButton>

#include "ProjectionsStrings.h"
#include "context/Kor.h"
#include "context/MainFrame.h"
#include "controls/CommandImages.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"
#include "platform/Numbers.h"

namespace projections {

QString Shown(const std::string& text)
{
    QString shown = QString::fromStdString(text);
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return shown;
}

QString Tr(int id)
{
    return Shown(Text(id));
}

QString FormatNumber(double value)
{
    // Fifteen decimals are written in full, so 1.5 shows as 1.500000000000000. Digits beyond the
    // fifteenth decimal are lost when the text is read back.
    return QString::fromStdString(ov::FormatC("%.15lf", value));
}

double ReadNumber(const QString& text)
{
    return ov::ParseLeadingDouble(text.toStdString());
}

bool AskYesNo(QWidget* owner, int captionId, const std::string& text)
{
    return QMessageBox::warning(owner, Tr(captionId), Shown(text), QMessageBox::Yes | QMessageBox::No)
        == QMessageBox::Yes;
}

void ShowError(QWidget* owner, const std::string& text)
{
    QMessageBox::critical(owner, QApplication::applicationDisplayName(), Shown(text));
}

void FillUnits(QComboBox* box, int unit)
{
    const int count = fnc_UOM::GetCountUom();
    // The row number doubles as the item index, so the box must be empty on entry. If a code
    // occurs twice, the first row is selected.
    int selected = -1;
    for (int row = 0; row < count; ++row) {
        const char* name = fnc_UOM::GetUomNameByIndex(row);
        const int code = fnc_UOM::GetCodeUom(row);
        box->addItem(QString::fromUtf8(name ? name : ""), code);
        if (selected < 0 && code == unit)
            selected = row;
    }
    // Qt selects the first item added to an empty box, so -1 has to be set explicitly to show no
    // unit when none matched.
    box->setCurrentIndex(selected);
}

std::unique_ptr<CGeoProjection> DefaultProjection(CKOR* kor)
{
    CGeoInfo info(kor ? kor->GetApp() : nullptr);
    // The projection belongs to the local georeference, so the caller gets a clone that outlives
    // it.
    return std::unique_ptr<CGeoProjection>(info.GetGeoProjection()->Clone());
}

QIcon ListImage(CKOR* kor, int index)
{
    ov::ResourceModule* module = &Strings();
    Ckor_MainFrame* frame = kor ? kor->GetMainFrame() : nullptr;
    // The main frame's loader is tried first; without a frame, or when it returns no image, the
    // module's bitmap is loaded directly.
    QImage strip = frame ? frame->LoadResourceBitmap(module, IDB_PRJ_LIST_IMAGES, 0, 0) : QImage();
    if (strip.isNull())
        strip = ov::LoadResourceBitmap(module, IDB_PRJ_LIST_IMAGES, 0, 0);
    // The strip must hold the whole cell: image 2 needs a width of at least 48. Otherwise the icon
    // is empty.
    if (strip.isNull() || strip.width() < 16 * (index + 1))
        return {};
    // The loader painted the mask colour with the button face; that colour is the mask.
    QImage image = strip.copy(16 * index, 0, 16, 16).convertToFormat(QImage::Format_ARGB32);
    // The alpha byte is masked off on both sides, so only the colour counts. ARGB32 makes each
    // pixel one QRgb, which the row pointer below relies on, and 0 is fully transparent.
    const QRgb face = QApplication::palette().color(QPalette::Button).rgb() & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if ((row[x] & 0xFFFFFF) == face)
                row[x] = 0;
    }
    return QIcon(QPixmap::fromImage(image));
}

void SetupNameList(QListWidget* list)
{
    list->setViewMode(QListView::ListMode);
    list->setFlow(QListView::TopToBottom);
    // With the flow from top to bottom, names that do not fit the height continue in a new column,
    // and Adjust lays them out again on every resize.
    list->setWrapping(true);
    list->setResizeMode(QListView::Adjust);
    list->setIconSize(QSize(16, 16));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
}

QLineEdit* AddEdit(QWidget* parent, QGridLayout* grid, int row, int labelId, int id, bool readOnly)
{
    auto* label = new QLabel(Tr(labelId), parent);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QString::number(id));
    edit->setReadOnly(readOnly);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

QPushButton* AddButton(QWidget* parent, int textId, int id)
{
    auto* button = new QPushButton(Tr(textId), parent);
    button->setObjectName(QString::number(id));
    // Buttons in a QDialog are auto-default otherwise, and Enter in an edit field could then press
    // one of them.
    button->setAutoDefault(false);
    return button;
}

}  // namespace projections

// Shows a property grid with one property of each kind in the program's main frame on a real X
// server, opens the picture combo box, photographs the screen with ImageMagick's import into the
// file named on the command line, and quits. A test runs it under xvfb-run; the picture is kept
// for review.

#include <cstdio>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

#include "ControlsTestSupport.h"
#include "controls/PropertyGridButtons.h"
#include "controls/PropertyGridColorProperty.h"
#include "controls/PropertyGridEnumPicProperty.h"
#include "controls/PropertyGridRangeProperty.h"
#include "controls/PropertyGridStockProperties.h"
#include "controls/PropertyGridVUomProperty.h"
#include "core/AttributesCollection.h"
#include "core/ButtonValue.h"

namespace {

// The one-pixel black frame keeps the swatch's edge visible whatever its fill, yellow on a white
// list for instance.
ov::DibPicture Swatch(QColor color)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    for (int i = 0; i < 16; ++i) {
        image.setPixelColor(i, 0, Qt::black);
        image.setPixelColor(i, 15, Qt::black);
        image.setPixelColor(0, i, Qt::black);
        image.setPixelColor(15, i, Qt::black);
    }
    return ov::DibPicture::FromQImage(image);
}

}  // namespace

// Exits with 0 only when the import tool succeeded and the picture exists; the calling test treats
// any other status as failure. The work after the window is shown runs from timers inside the
// event loop.
int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: grid_look picture.png\n");
        return 2;
    }
    const QString out = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    controls_test::TestApp app;
    CKOR* kor = app.kor.get();

    CAttributesCollection attributes;
    Ckor_AttributeValue* marker = attributes.Add("Вид", "Маркер", OV_ATTR_ENUM, 0, 2, "Знак точки");
    const char* names[] = {"Красный", "Зелёный", "Синий", "Без картинки", "Жёлтый"};
    const QColor colors[] = {Qt::red, Qt::green, Qt::blue, QColor(), Qt::yellow};
    // An invalid colour marks the entry without a picture, here the fourth, "Без картинки", so the
    // open list shows entries with and without one.
    for (uint32_t i = 0; i < 5; ++i)
        marker->AddEnumValue(i, names[i], colors[i].isValid() ? Swatch(colors[i]) : ov::DibPicture());
    // Selection 2 is "Синий", the same text the property is given below; the two are set
    // separately and must agree.
    marker->SetEnumSel(2, 0);

    auto* grid = new ov::PropertyGridCtrl;
    grid->SetLeftColumnWidth(210);
    auto* general = new ov::PropertyGridProperty(QStringLiteral("Общие"));
    general->AddSubItem(new ov::PropertyGridProperty(QStringLiteral("Название"), QVariant(QStringLiteral("Снимок")),
        "Имя слоя"));
    general->AddSubItem(new ov::PropertyGridProperty(QStringLiteral("Группа"), QVariant(3), "Номер группы"));
    general->AddSubItem(new ov::PropertyGridProperty(QStringLiteral("Видимость"), QVariant(true), "Слой виден"));
    general->AddSubItem(new ov::PropertyGridFontProperty(QStringLiteral("Шрифт"), QFont(QStringLiteral("DejaVu Sans"), 10),
        0x101, "Шрифт подписей"));
    general->AddSubItem(new ov::PropertyGridFolderProperty(QStringLiteral("Папка"), QDir::tempPath()));
    general->AddSubItem(new COV_PropertyGridVUomProperty(kor, QStringLiteral("Ширина, м"), QVariant(12.5), "Ширина"));
    grid->AddProperty(general);

    auto* look = new ov::PropertyGridProperty(QStringLiteral("Изображение"));
    auto* enumeration = new COV_PropertyGridEnumPicProperty(kor, marker, QStringLiteral("Маркер"),
        QVariant(QStringLiteral("Синий")), "Знак точки");
    enumeration->AllowEdit(false);
    look->AddSubItem(enumeration);
    look->AddSubItem(new COV_PropertyGridRangeProperty(QStringLiteral("Непрозрачность"), QVariant(80), "Непрозрачность, %",
        0, 100));
    look->AddSubItem(new COV_PropertyGridColorProperty(kor, QStringLiteral("Цвет прозрачности"), ov::RGB(40, 120, 220),
        nullptr, "Этот цвет не рисуется", 0));
    look->AddSubItem(new ov::PropertyGridColorProperty(QStringLiteral("Цвет фона"), ov::RGB(250, 240, 200)));
    // The two check buttons differ on purpose: this one is on with an empty description, the next
    // is off with one, so both states are in the picture.
    look->AddSubItem(new COV_PropertyGridCheckButtonProperty(kor, QStringLiteral("Включить цвет прозрачности"),
        QVariant(true), "", ov::FlatButton::BUTTONSTYLE_NOBORDERS));
    look->AddSubItem(new COV_PropertyGridCheckButtonProperty(kor, QStringLiteral("Сетка"), QVariant(false), "Сетка",
        ov::FlatButton::BUTTONSTYLE_NOBORDERS));
    look->AddSubItem(new COV_PropertyGridButtonProperty(kor, QStringLiteral("Гистограмма"), QVariant(false),
        "Пересчитать", 0, ov::FlatButton::BUTTONSTYLE_SEMIFLAT));
    // The property receives a pointer to this local, which lives until main returns and so stays
    // valid throughout the event loop.
    COV_ButtonValue paneButton;
    paneButton.SetTitle("Применить");
    paneButton.SetRect(ov::RECT{8, 30, 120, 54});
    paneButton.SetLayout(0);
    look->AddSubItem(new COV_PropertyGridButtonProperty(kor, QStringLiteral("Применить"), QVariant(false),
        "Применить изменения к слою", &paneButton));
    grid->AddProperty(look);

    controls_test::TestFrame* frame = app.frameWindow.get();
    // The main window takes ownership of the grid, so it is not deleted here.
    frame->setCentralWidget(grid);
    frame->setWindowTitle(QStringLiteral("Свойства слоя"));
    // GridEndToEndTest samples points from 60,60 to 550,590 as window and takes 1270,790 as empty
    // screen; moving or resizing the frame must keep both true.
    frame->setGeometry(40, 40, 560, 640);
    frame->show();

    // The status starts as a failure, so leaving the loop before the picture is taken is not
    // reported as success.
    int status = 1;
    // The pause lets the event loop show and lay out the window first, since the edit point below
    // is computed from the property's rectangle. The captured locals outlive the timers' use
    // because main waits in exec.
    QTimer::singleShot(300, [&] {
        grid->SetCurSel(enumeration);
        // This point lies in the value column, 60 pixels past the names and halfway down the row.
        const QPoint value(grid->GetLeftColumnWidth() + 60, enumeration->GetRect().center().y());
        grid->EditItem(enumeration, &value);
        if (QComboBox* combo = enumeration->GetComboWnd())
            combo->showPopup();
        // The second timer is started inside the first, so its 700 ms count from the opening of
        // the list and leave it time to be painted.
        QTimer::singleShot(700, [&] {
            // The root window is photographed because the open list is a window of its own on X
            // and would be absent from a shot of the frame alone. The call blocks until the tool
            // ends.
            status = QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"), out});
            // A tool that reports success without leaving a file gets its own status, 3, apart
            // from 2 for a missing argument.
            if (status == 0 && !QFileInfo::exists(out))
                status = 3;
            QApplication::quit();
        });
    });
    QApplication::exec();
    return status;
}

// A grid built from an attribute collection as the layer-properties panel builds it: one
// property per shown item by the item's type, in groups made from the items' sections; edits in
// the grid written back to the collection from the grid's notifications.

#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTreeWidget>

#include "ControlsTestSupport.h"
#include "controls/PropertyGridButtons.h"
#include "controls/PropertyGridColorProperty.h"
#include "controls/PropertyGridEnumPicProperty.h"
#include "controls/PropertyGridRangeProperty.h"
#include "controls/PropertyGridStockProperties.h"
#include "core/AttributesCollection.h"

using namespace controls_test;

namespace {

// The innermost group of a section path, made where missing.
ov::PropertyGridProperty* FindOrCreateGroup(ov::PropertyGridCtrl* grid, const QString& path,
    ov::PropertyGridProperty* parent)
{
    // Only the first backslash splits the path, so each call peels off one level:
    // "Изображение\Наложение" gives the head "Изображение" and the rest "Наложение", and a path
    // without a backslash is all head.
    const int split = path.indexOf(QLatin1Char('\\'));
    const QString head = split < 0 ? path : path.left(split);
    const QString rest = split < 0 ? QString() : path.mid(split + 1);
    ov::PropertyGridProperty* group = nullptr;
    // A null parent stands for the top level, where the grid itself is searched and added to;
    // deeper calls look only among the parent's own subitems.
    const int count = parent ? parent->GetSubItemsCount() : grid->GetPropertyCount();
    // Matching is by name within one level, so items of one section share a group, while the same
    // name under another parent gets a group of its own.
    for (int i = 0; i < count && !group; ++i) {
        ov::PropertyGridProperty* p = parent ? parent->GetSubItem(i) : grid->GetProperty(i);
        if (p->GetName() == head)
            group = p;
    }
    if (!group) {
        // The new group is attached before the recursion goes deeper, so the next item with the
        // same section finds it instead of making a second one.
        group = new ov::PropertyGridProperty(head);
        if (parent)
            parent->AddSubItem(group);
        else
            grid->AddProperty(group);
    }
    return rest.isEmpty() ? group : FindOrCreateGroup(grid, rest, group);
}

// The item's type picks the property's class. The new property is not yet attached to anything:
// Fill puts it into a group or the grid. A type without a case gives null, which Fill skips.
ov::PropertyGridProperty* MakeProperty(CKOR* kor, Ckor_AttributeValue* item)
{
    const QString name = QString::fromUtf8(item->GetName());
    const char* description = item->GetDescription();
    char text[128] = {};
    switch (item->GetType()) {
    case OV_ATTR_STRING:
        item->GetString(text, sizeof(text));
        return new ov::PropertyGridProperty(name, QVariant(QString::fromUtf8(text)), description);
    // The variant's own type carries the kind of value: int here, bool for the switches, a string
    // for texts and enumerations. Apply later reads it back with toBool or toString.
    case OV_ATTR_INT:
        return new ov::PropertyGridProperty(name, QVariant(item->GetInt()), description);
    case OV_ATTR_BOOL:
        return new ov::PropertyGridProperty(name, QVariant(item->GetBool() != 0), description);
    case OV_ATTR_ENUM: {
        // An enumeration starts from the text of its selected entry, not from its number;
        // selection 2 in the test shows as "Умножение".
        item->GetString(text, sizeof(text));
        auto* p = new COV_PropertyGridEnumPicProperty(kor, item, name, QVariant(QString::fromUtf8(text)), description,
            0, nullptr, nullptr, nullptr);
        // The text cannot be typed over, so values come from the list. This matters because Apply
        // hands the text back to the item, which has to recognise an entry by it.
        p->AllowEdit(false);
        return p;
    }
    case OV_ATTR_RANGE: {
        int lower = 0;
        int upper = 0;
        item->GetRangeData(&lower, &upper);
        return new COV_PropertyGridRangeProperty(name, QVariant(item->GetInt()), description, lower, upper);
    }
    case OV_ATTR_COLOR:
        // The item keeps the colour as a plain int, so it is cast to COLORREF here and back to int
        // in Apply.
        return new COV_PropertyGridColorProperty(kor, name, static_cast<ov::COLORREF>(item->GetInt()), nullptr,
            description, 0);
    case OV_ATTR_BUTTON: {
        auto* p = new COV_PropertyGridButtonProperty(kor, name, QVariant(item->GetBool() != 0), description, 0,
            ov::FlatButton::BUTTONSTYLE_SEMIFLAT);
        p->SetDescription(QString::fromUtf8(description));
        return p;
    }
    case OV_ATTR_CHECK: {
        auto* p = new COV_PropertyGridCheckButtonProperty(kor, name, QVariant(item->GetBool() != 0), description,
            ov::FlatButton::BUTTONSTYLE_NOBORDERS);
        p->SetDescription(QString::fromUtf8(description));
        return p;
    }
    default:
        return nullptr;
    }
}

// Properties are added in the order in which the collection hands out its items, and a group takes
// its place when its first item is met. The test's fixed indexes depend on this.
void Fill(ov::PropertyGridCtrl* grid, CKOR* kor, Ckor_Attributes* attributes)
{
    for (Ckor_AttributeValue* item = attributes->GetFirstItem(); item; item = attributes->GetNextItem(item)) {
        // The options are a bit mask, so the flag is tested by itself. The check comes before the
        // section is looked at, so a hidden item does not create a group either.
        if (item->GetOptions() & OV_ATTR_OPTION_HIDDEN)
            continue;
        // An empty section name means the top level, with no group. The name is dereferenced
        // directly, so it must not be null.
        ov::PropertyGridProperty* group = *item->GetSectionName()
            ? FindOrCreateGroup(grid, QString::fromUtf8(item->GetSectionName()), nullptr)
            : nullptr;
        ov::PropertyGridProperty* p = MakeProperty(kor, item);
        if (!p)
            continue;
        if (group)
            group->AddSubItem(p);
        else
            grid->AddProperty(p);
    }
}

// The section path of a property: its groups' names joined with "\".
QString PathOf(ov::PropertyGridProperty* p)
{
    // Walking up from the parent and prepending puts the outermost group first: for
    // "Непрозрачность" the list is "Наложение", then "Изображение", "Наложение". A property at the
    // top level gives an empty path, the section its item was added with.
    QStringList names;
    for (ov::PropertyGridProperty* g = p->GetParent(); g; g = g->GetParent())
        names.prepend(g->GetName());
    return names.join(QLatin1Char('\\'));
}

// Writes an edited value back to its item, as the panel's change command does.
void Apply(Ckor_Attributes* attributes, ov::PropertyGridProperty* p)
{
    // Section path and name together are the key back to the item, so group and property names
    // must stay exactly as Fill took them. A property that matches no item changes nothing.
    const QByteArray section = PathOf(p).toUtf8();
    const QByteArray key = p->GetName().toUtf8();
    Ckor_AttributeValue* item = attributes->Item(section.constData(), key.constData());
    if (!item)
        return;
    switch (item->GetType()) {
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
        // True is stored as -1, so code that reads the item compares with zero rather than with 1.
        item->SetBool(p->GetValue().toBool() ? -1 : 0, 0);
        break;
    case OV_ATTR_COLOR:
        // The colour is taken from the property's typed getter, not from its variant; if the cast
        // fails, the item keeps its old colour.
        if (auto* color = dynamic_cast<ov::PropertyGridColorProperty*>(p))
            item->SetInt(static_cast<int>(color->GetColor()), 0);
        break;
    default:
        // Strings, numbers, ranges and enumerations all travel as text and the item converts them:
        // "35" becomes the opacity 35, and "Экран" becomes selection 3.
        item->SetString(p->GetValue().toString().toUtf8().constData(), 0);
        break;
    }
}

}  // namespace

TEST(GridEndToEnd, LayerPropertiesFromAttributes)
{
    // Locals are destroyed in reverse order, so the application and the collection outlive the
    // window, whose enumeration property was given a pointer to an item.
    TestApp app;
    CAttributesCollection attributes;
    attributes.Add("", "Название", OV_ATTR_STRING, 0, 2, "Имя слоя")->SetString("Снимок", 0);
    attributes.Add("", "Editor", OV_ATTR_STRING, 0, 6 | OV_ATTR_OPTION_HIDDEN);
    Ckor_AttributeValue* blend = attributes.Add("Изображение\\Наложение", "Режим наложения", OV_ATTR_ENUM, 0, 2,
        "Как слой ложится на нижние");
    const char* modes[] = {"Нормальный", "Растворение", "Умножение", "Экран"};
    // The numbers 0 to 3 follow the order of the names, so number and list position agree, and
    // selection 2 is the third entry, "Умножение".
    for (uint32_t i = 0; i < 4; ++i)
        blend->AddEnumValue(i, modes[i]);
    blend->SetEnumSel(2, 0);
    Ckor_AttributeValue* opacity = attributes.Add("Изображение\\Наложение", "Непрозрачность", OV_ATTR_RANGE, 0, 2,
        "Непрозрачность слоя, %");
    opacity->SetRangeData(0, 100, 0);
    opacity->SetInt(100, 0);
    attributes.Add("Изображение", "Включить цвет прозрачности", OV_ATTR_CHECK, 0, 2, "")->SetBool(0, 0);
    attributes.Add("Изображение", "Цвет прозрачности", OV_ATTR_COLOR, 0, 2, "Этот цвет не рисуется")
        ->SetInt(static_cast<int>(ov::RGB(255, 255, 255)), 0);
    attributes.Add("Изображение", "Пересчитать", OV_ATTR_BUTTON, 0, 2, "Пересчитать гистограмму")
        ->SetButton(0, "", 0, ov::FlatButton::BUTTONSTYLE_SEMIFLAT, ov::RECT{0, 0, 0, 0}, 1, {}, 0);

    GridWindow w(nullptr, QSize(480, 420));
    Fill(w.grid, app.kor.get(), &attributes);
    w.Show();
    // Connecting only after the grid is filled and shown keeps anything it emits while being built
    // from reaching Apply.
    QObject::connect(w.grid, &ov::PropertyGridCtrl::propertyChanged,
        [&](ov::PropertyGridProperty* p) { Apply(&attributes, p); });
    QObject::connect(w.grid, &ov::PropertyGridCtrl::sliderScrolled, [&](QSlider* slider, int position) {
        // The grid's owner applies the slider's moves to the range property.
        auto* range = static_cast<COV_PropertySlider*>(slider)->GetProperty();
        // The value must be set before Apply runs, because Apply reads it from the property and
        // knows nothing of the slider's position.
        range->SetValue(QVariant(position));
        Apply(&attributes, range);
    });

    // The hidden item has no property; the groups nest by the sections.
    ASSERT_EQ(w.grid->GetPropertyCount(), 2);
    // Index 0 is "Название", the visible item with an empty section; "Изображение" follows because
    // its first item comes later.
    ov::PropertyGridProperty* image = w.grid->GetProperty(1);
    EXPECT_EQ(image->GetName(), QStringLiteral("Изображение"));
    ASSERT_EQ(image->GetSubItemsCount(), 4);
    // The nested group comes first since the enumeration item created it before any direct item of
    // "Изображение" arrived; the check button, colour and button follow at 1 to 3.
    ov::PropertyGridProperty* overlay = image->GetSubItem(0);
    EXPECT_EQ(overlay->GetName(), QStringLiteral("Наложение"));
    ASSERT_EQ(overlay->GetSubItemsCount(), 2);

    auto* blendProperty = dynamic_cast<COV_PropertyGridEnumPicProperty*>(overlay->GetSubItem(0));
    auto* opacityProperty = dynamic_cast<COV_PropertyGridRangeProperty*>(overlay->GetSubItem(1));
    auto* check = dynamic_cast<COV_PropertyGridCheckButtonProperty*>(image->GetSubItem(1));
    auto* color = dynamic_cast<COV_PropertyGridColorProperty*>(image->GetSubItem(2));
    auto* button = dynamic_cast<COV_PropertyGridButtonProperty*>(image->GetSubItem(3));
    // A property of the wrong class gives a null pointer, and the test stops here before any is
    // used.
    ASSERT_TRUE(blendProperty && opacityProperty && check && color && button);
    EXPECT_EQ(blendProperty->GetValue().toString(), QStringLiteral("Умножение"));
    EXPECT_EQ(blendProperty->GetCurSelItem(), 2);
    EXPECT_EQ(blendProperty->GetEnableImages(), 0);
    EXPECT_EQ(opacityProperty->GetMaximum(), 100);
    EXPECT_EQ(color->GetColor(), ov::RGB(255, 255, 255));
    // The check item has an empty description and its button shows the state, while the push
    // button shows its description.
    EXPECT_EQ(check->GetButton()->text(), QStringLiteral("Выкл"));
    EXPECT_EQ(button->GetButton()->text(), QStringLiteral("Пересчитать гистограмму"));
    EXPECT_EQ(button->GetDescription(), QStringLiteral("Пересчитать гистограмму"));
    EXPECT_TRUE(check->GetButton()->isVisible());
    EXPECT_TRUE(button->GetButton()->isVisible());
    for (auto* p : {static_cast<ov::PropertyGridProperty*>(blendProperty), static_cast<ov::PropertyGridProperty*>(opacityProperty),
             static_cast<ov::PropertyGridProperty*>(check), static_cast<ov::PropertyGridProperty*>(color)})
        EXPECT_FALSE(p->GetRect().isEmpty()) << p->GetName().toStdString();

    // The check button writes the item.
    QTest::mouseClick(check->GetButton(), Qt::LeftButton);
    EXPECT_NE(attributes.Item("Изображение", "Включить цвет прозрачности")->GetBool(), 0);
    EXPECT_EQ(check->GetButton()->text(), QStringLiteral("Вкл"));

    // The enumeration's list writes the chosen entry's text.
    QWidget* list = w.grid->GetListArea();
    // The first click lands near the left edge of the row, the second 60 pixels past the name
    // column, on the value. The combo box is asked for only after both.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, blendProperty->GetRect().topLeft() + QPoint(60, 5));
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier,
        QPoint(w.grid->GetLeftColumnWidth() + 60, blendProperty->GetRect().center().y()));
    QComboBox* combo = blendProperty->GetComboWnd();
    ASSERT_NE(combo, nullptr);
    combo->setCurrentIndex(3);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the signal is sent
    // by hand to stand for one.
    emit combo->activated(3);
    EXPECT_EQ(blend->GetEnumSel(), 3);

    // The slider's moves reach the item while it is open.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, opacityProperty->GetRect().topLeft() + QPoint(60, 5));
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, opacityProperty->GetButtonRect().center());
    ASSERT_NE(opacityProperty->GetSlider(), nullptr);
    // The move runs through sliderScrolled into the handler above, which updates the property and
    // then the item; both are checked for 35.
    opacityProperty->GetSlider()->SetPos(35);
    EXPECT_EQ(opacity->GetInt(), 35);
    EXPECT_EQ(opacityProperty->GetValue().toInt(), 35);
}

// The look of a grid with one property of each kind and the picture combo open, on a real X
// server: the picture stays beside the tests (grid.png) for review.
TEST(GridEndToEnd, LookUnderXvfb)
{
    // A missing tool fails the test rather than skipping it.
    ASSERT_TRUE(HaveTool("xvfb-run")) << "xvfb is needed (scripts/install-deps.sh installs it)";
    ASSERT_TRUE(HaveTool("import")) << "ImageMagick's import is needed (scripts/install-deps.sh installs it)";
    const QString picture = QStringLiteral(OV_TEST_BINARY_DIR "/grid.png");
    // Without this, a picture left by an earlier run could pass for the new one.
    QFile::remove(picture);
    std::string log;
    // The helper runs as its own process with the xcb platform forced, on a virtual screen whose
    // size is the one expected of the picture below.
    const int status = RunTool(std::string("xvfb-run -a -s '-screen 0 1280x800x24' env QT_QPA_PLATFORM=xcb '")
            + OV_GRID_LOOK + "' '" + picture.toStdString() + "'",
        &log);
    ASSERT_EQ(status, 0) << log;
    QImage shot(picture);
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), QSize(1280, 800));
    // Something was drawn: the window stands out from the empty screen.
    const QColor corner = shot.pixelColor(1270, 790);
    int drawn = 0;
    // Steps of 10 give 54 rows of 50 points, 2700 samples inside the window; each one that differs
    // from the bare screen adds 1.
    for (int y = 60; y < 600; y += 10)
        for (int x = 60; x < 560; x += 10)
            drawn += shot.pixelColor(x, y) != corner;
    EXPECT_GT(drawn, 1000);
}

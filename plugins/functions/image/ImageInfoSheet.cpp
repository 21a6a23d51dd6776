/*
 * Shows one raster layer in a modal four-tab sheet and writes edited description texts and
 * georeference numbers back to it. The command holds the exclusive document lock while the sheet
 * runs, because the pages keep pointers into the layer. A page is made when its tab first appears
 * and stays null until then, so applying touches only pages the user has visited. Applying starts
 * with the georeference page, which can refuse its input and stop the rest. Hooks can stand in for
 * the sheet and for the yes/no question.
 */
#include "ImageInfoSheet.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "ImageCommon.h"
#include "ImageStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "geo/GeoInfo.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

using namespace imagefx;

namespace {

QString QT(const std::string& text)
{
    return QString::fromStdString(text);
}

Ckor_MainApp* SheetApp(CImageInfoPropSheet* sheet)
{
    return AppOf(sheet->Context());
}

Ckor_Raster* SheetRaster(CImageInfoPropSheet* sheet)
{
    return sheet->Layer() ? Ckor_Layer::GetRaster(sheet->Layer()) : nullptr;
}

// The edit is made without a parent; the form's widget adopts it in addRow. The control id is a
// dynamic property and is unique only within a page: 3007 is the type on the first page and the
// unit on the third. A search by id must therefore start from one page.
QLineEdit* AddRow(QFormLayout* form, const char* label, int id, bool readOnly)
{
    auto* edit = new QLineEdit;
    edit->setReadOnly(readOnly);
    edit->setProperty("controlId", id);
    form->addRow(QString::fromUtf8(label), edit);
    return edit;
}

struct DescriptionField {
    int id;
    const char* label;
    const char* attribute;
};

// The order is a contract: the page's edits, Text and OnOK use the same index, and index 1 is the
// multi-line text. The attribute column holds the lookup keys in the layer, so changing one
// detaches the field from texts already stored under it.
const DescriptionField kDescriptionFields[7] = {
    {3000, "Название:", "Название"},  {3001, "Описание:", "Description"}, {3002, "Редактор:", "Editor"},
    {3003, "Автор:", "Author"},        {3004, "Программа:", "Software"},   {3005, "Компьютер:", "HostComputer"},
    {3006, "Права:", "Copyright"},
};

std::function<bool(CImageInfoPropSheet*)>& SheetHook()
{
    static std::function<bool(CImageInfoPropSheet*)> hook;
    return hook;
}

std::function<bool(const std::string&)>& QuestionHook()
{
    static std::function<bool(const std::string&)> hook;
    return hook;
}

}  // namespace

// ---- the characteristics

CImageInfoPage::CImageInfoPage(CImageInfoPropSheet* sheet)
{
    // The module scope has to be open before the first Text call. Each page that loads strings
    // opens its own, because later pages are made from tab signals, when the scope of the sheet's
    // constructor has ended.
    ov::ResourceModuleScope scope(&Strings());
    auto* form = new QFormLayout(this);
    const struct {
        int id;
        const char* label;
    } rows[11] = {{3007, "Тип:"},          {3016, "Размер по горизонтали:"}, {3017, "Размер по вертикали:"},
                  {3008, "Цветовая мода:"}, {3009, "Количество слоев:"},     {3014, "Тип пиксела:"},
                  {3010, "Пирамида:"},     {3011, "Сжатие:"},                {3012, "Разрешение Х:"},
                  {3013, "Разрешение Y:"}, {3015, "Единицы:"}};
    for (int i = 0; i < 11; ++i)
        field[i] = AddRow(form, rows[i].label, rows[i].id, true);
    COV_ImageInfo info(SheetApp(sheet));
    Ckor_Raster* raster = SheetRaster(sheet);
    // The rows already exist at this point, so a layer whose raster cannot be read shows them
    // empty.
    if (!raster || !raster->GetRasterInfo(&info))
        return;
    // Band 0 stands for the whole image in the size and pixel type rows. Without bands it must not
    // be read: the sizes then show 0 and the type stays empty.
    const bool bands = info.GetBandCount() > 0;
    field[0]->setText(QT(imagefx::Text(info.spectrum == 0 ? IDS_IMG_INFO_RASTER : IDS_IMG_INFO_SPECTRUM)));
    field[1]->setText(QT(ov::FormatC("%llu", bands ? static_cast<unsigned long long>(info.GetWidth(0)) : 0ULL)));
    field[2]->setText(QT(ov::FormatC("%llu", bands ? static_cast<unsigned long long>(info.GetHeight(0)) : 0ULL)));
    const int mode = info.GetColorMode();
    // Only modes 1 and 2 have a name here; another value leaves the row empty.
    field[3]->setText(mode == 1 ? QT(imagefx::Text(IDS_IMG_INFO_GREY)) : mode == 2 ? QT(imagefx::Text(IDS_IMG_INFO_COLOUR)) : QString());
    field[4]->setText(QT(ov::FormatC("%i", info.GetBandCount())));
    const int type = bands ? static_cast<int>(info.bands[0].pixelType) : 0;
    // The type names are consecutive string ids starting at type 1, so type 3 reads
    // IDS_IMG_INFO_TYPE_FIRST + 2. The range test keeps other values from picking an unrelated
    // string.
    field[5]->setText(type >= 1 && type <= 10 ? QT(imagefx::Text(IDS_IMG_INFO_TYPE_FIRST + type - 1)) : QString());
    field[6]->setText(QT(imagefx::Text(info.pyramid ? IDS_IMG_INFO_YES : IDS_IMG_INFO_NO)));
    // The value 1 means uncompressed; anything else, 0 included, is shown as compressed.
    field[7]->setText(QT(imagefx::Text(info.reserved == 1 ? IDS_IMG_INFO_NO : IDS_IMG_INFO_YES)));
    field[8]->setText(QT(ov::FormatC("%.0f", info.resolutionX)));
    field[9]->setText(QT(ov::FormatC("%.0f", info.resolutionY)));
    field[10]->setText(QT(imagefx::Text(info.resolutionUnit == 0 ? IDS_IMG_INFO_INCH : IDS_IMG_INFO_CENTIMETRE)));
}

// ---- the description texts

CImageDescriptionPage::CImageDescriptionPage(CImageInfoPropSheet* sheet)
    : m_sheet(sheet)
{
    auto* form = new QFormLayout(this);
    Ckor_Attributes* attributes = sheet->Layer() ? sheet->Layer()->GetAttributes() : nullptr;
    // A missing attribute gives an empty edit, not a missing row, so the user can still enter a
    // text and OnOK can create the attribute.
    for (int i = 0; i < 7; ++i) {
        std::string value;
        if (Ckor_AttributeValue* item = attributes ? attributes->Item(kDescriptionFields[i].attribute) : nullptr) {
            char buffer[1024] = {};
            item->GetString(buffer, sizeof(buffer));
            value = buffer;
        }
        if (i == 1) {
            description = new QPlainTextEdit;
            description->setProperty("controlId", kDescriptionFields[i].id);
            description->setPlainText(QT(value));
            form->addRow(QString::fromUtf8(kDescriptionFields[i].label), description);
            // Connected after the text is set, because textChanged also fires for changes made by
            // code and would enable Apply at once. The line edits use textEdited, which reports
            // only the user's typing.
            connect(description, &QPlainTextEdit::textChanged, this, [this] { m_sheet->SetModified(true); });
            continue;
        }
        field[i] = AddRow(form, kDescriptionFields[i].label, kDescriptionFields[i].id, false);
        field[i]->setText(QT(value));
        connect(field[i], &QLineEdit::textEdited, this, [this] { m_sheet->SetModified(true); });
    }
}

// The slot field[1] has no line edit, since that text lives in the multi-line box. Index 1 is
// therefore answered first.
std::string CImageDescriptionPage::Text(int index) const
{
    if (index == 1)
        return description->toPlainText().toStdString();
    return field[index] ? field[index]->text().toStdString() : std::string();
}

void CImageDescriptionPage::OnOK()
{
    Ckor_Attributes* attributes = m_sheet->Layer() ? m_sheet->Layer()->GetAttributes() : nullptr;
    if (!attributes)
        return;
    // All seven texts are written, not only the edited ones. Emptying a text whose attribute
    // exists stores an empty string and does not remove the attribute.
    for (int i = 0; i < 7; ++i) {
        const std::string text = Text(i);
        Ckor_AttributeValue* item = attributes->Item(kDescriptionFields[i].attribute);
        if (!item) {
            // A layer read from a file without the attribute: nothing to write for an empty
            // text; otherwise it is made as the layer set-up makes it.
            if (text.empty())
                continue;
            // True only for index 1, which gets 1024 characters of room; the other six get 256.
            const bool longText = std::strcmp(kDescriptionFields[i].attribute, "Description") == 0;
            item = attributes->Add(kDescriptionFields[i].attribute, OV_ATTR_STRING, longText ? 1024 : 256, 6);
            if (!item)
                continue;
        }
        item->SetString(text.c_str(), 1);
    }
}

// ---- the georeference

CImageGeoPage::CImageGeoPage(CImageInfoPropSheet* sheet)
    : m_sheet(sheet)
{
    ov::ResourceModuleScope scope(&Strings());
    auto* form = new QFormLayout(this);
    const struct {
        int id;
        const char* label;
    } infoRows[8] = {{3014, "Название:"}, {3001, "Модель:"},   {3003, "Зона:"},        {3002, "Датум:"},
                     {3004, "Эллипсоид:"}, {3005, "Первичный меридиан:"}, {3006, "Тип пиксела:"},
                     {3007, "Единица измерения:"}};
    for (int i = 0; i < 8; ++i)
        info[i] = AddRow(form, infoRows[i].label, infoRows[i].id, true);
    const struct {
        int id;
        const char* label;
    } numberRows[6] = {{3008, "Верхний левый X:"}, {3009, "Верхний левый Y:"}, {3010, "Нижний правый X:"},
                       {3011, "Нижний правый Y:"}, {3012, "Проекция по X:"},   {3013, "Проекция по Y:"}};
    for (int i = 0; i < 6; ++i)
        number[i] = AddRow(form, numberRows[i].label, numberRows[i].id, false);
    auto* change = new QPushButton(QStringLiteral("Изменить..."), this);
    change->setProperty("controlId", 3016);
    change->hide();

    Ckor_Raster* raster = SheetRaster(sheet);
    m_layerGeo = raster ? raster->GetGeoInfoA() : nullptr;
    Ckor_MainApp* app = SheetApp(sheet);
    // The image size is kept for Edited, which needs width and height to derive one number from
    // the others.
    m_imageInfo = std::make_unique<COV_ImageInfo>(app);
    if (raster)
        raster->GetRasterInfo(m_imageInfo.get());
    // Two copies of the georeference: m_editGeo follows the typing, while m_startGeo keeps the
    // numbers last loaded or applied for comparison in OnOK. The layer's own object stays
    // untouched until then.
    m_editGeo = std::make_unique<CGeoInfo>(app);
    m_startGeo = std::make_unique<CGeoInfo>(app);
    // Without a georeference the fields stay empty and unconnected, and OnOK accepts the page
    // without writing.
    if (!m_layerGeo)
        return;
    *m_editGeo = *m_layerGeo;
    *m_startGeo = *m_layerGeo;
    if (CXMLGeoProjection* projection = m_layerGeo->GetGeoProjection()) {
        const int model = projection->GetModelType();
        // Model 0 shows only its model name below; the names of projection, datum, ellipsoid and
        // meridian are left empty. The zone appears for model 2 alone.
        if (model != 0) {
            info[0]->setText(QT(projection->GetName()));
            if (model == 2)
                info[2]->setText(QT(ov::FormatC("%i", projection->GetZone())));
            if (CDatum* datum = projection->GetDatum())
                info[3]->setText(QT(datum->GetName()));
            if (CSpheroid* spheroid = projection->GetSpheroid())
                info[4]->setText(QT(spheroid->GetName()));
            if (CPrimeMeridian* meridian = projection->GetPrimeMeridian())
                info[5]->setText(QT(meridian->GetName()));
        }
        char buffer[512] = {};
        m_layerGeo->GetModelName(static_cast<unsigned long>(model), buffer);
        info[1]->setText(QString::fromUtf8(buffer));
    }
    info[6]->setText(QT(imagefx::Text(m_layerGeo->pixelKind ? IDS_IMG_INFO_POINT : IDS_IMG_INFO_AREA)));
    char unit[512] = {};
    m_layerGeo->GetUnitName(unit);
    info[7]->setText(QString::fromUtf8(unit));
    // Shortest texts read back bit for bit, so an untouched page writes the same numbers.
    const double values[6] = {m_layerGeo->upperLeftX,  m_layerGeo->upperLeftY, m_layerGeo->lowerRightX,
                              m_layerGeo->lowerRightY, m_layerGeo->pixelWidth, m_layerGeo->pixelHeight};
    m_filling = true;
    for (int i = 0; i < 6; ++i) {
        // The text is set before the signal is connected, and the index is captured by value
        // because the loop variable is gone when the slot runs.
        number[i]->setText(QT(ov::FormatShortest(values[i])));
        connect(number[i], &QLineEdit::textEdited, this, [this, i] { Edited(i); });
    }
    m_filling = false;
}

CImageGeoPage::~CImageGeoPage() = default;

// Recomputes the one number that depends on the edited one. All six texts are read again first, so
// the working copy matches the screen whatever was typed before. Only the dependent field is
// rewritten, which leaves the cursor and the half-typed text of the edited field alone.
void CImageGeoPage::Edited(int which)
{
    if (m_filling || !m_layerGeo)
        return;
    m_sheet->SetModified(true);
    CGeoInfo& g = *m_editGeo;
    // Same order as number[] and as the arrays in OnOK; the index is the only link between an edit
    // and its value.
    double* fields[6] = {&g.upperLeftX, &g.upperLeftY, &g.lowerRightX, &g.lowerRightY, &g.pixelWidth, &g.pixelHeight};
    for (int i = 0; i < 6; ++i)
        *fields[i] = ov::ParseLeadingDouble(number[i]->text().toStdString());
    const int64_t w = m_imageInfo->GetBandCount() > 0 ? m_imageInfo->GetWidth(0) : 0;
    const int64_t h = m_imageInfo->GetBandCount() > 0 ? m_imageInfo->GetHeight(0) : 0;
    m_filling = true;
    // An upper left corner or a pixel size changes the lower right corner on its own axis, with 0
    // passed for the other axis. A lower right corner changes the pixel size instead. Typing in
    // field 0, for example, rewrites field 2, and typing in field 2 rewrites field 4.
    switch (which) {
    case 0:
    case 4:
        g.CheckLowerRight(w, 0);
        number[2]->setText(QT(ov::FormatShortest(g.lowerRightX)));
        break;
    case 1:
    case 5:
        g.CheckLowerRight(0, h);
        number[3]->setText(QT(ov::FormatShortest(g.lowerRightY)));
        break;
    case 2:
        g.CheckMapinfo(w, h);
        number[4]->setText(QT(ov::FormatShortest(g.pixelWidth)));
        break;
    case 3:
        g.CheckMapinfo(w, h);
        number[5]->setText(QT(ov::FormatShortest(g.pixelHeight)));
        break;
    default:
        break;
    }
    m_filling = false;
}

// Returns false to keep the sheet open when a pixel size is unusable. The georeference is written
// straight into the layer's object.
bool CImageGeoPage::OnOK()
{
    if (!m_layerGeo)
        return true;
    ov::ResourceModuleScope scope(&Strings());
    double values[6];
    for (int i = 0; i < 6; ++i) {
        const std::string text = number[i]->text().toStdString();
        // Pixel sizes must be finite and above zero, so 0 or -2 brings the message and puts the
        // focus on that field. Corner coordinates may be zero or negative and are read leniently,
        // without a refusal.
        if (i >= 4) {
            double v = 0.0;
            if (!ov::ParseDouble(text, v) || !std::isfinite(v) || !(v > 0)) {
                MessageBox(imagefx::Text(IDS_IMG_BAD_VALUE));
                number[i]->setFocus();
                return false;
            }
            values[i] = v;
        } else {
            values[i] = ov::ParseLeadingDouble(text);
        }
    }
    // Nothing is stored before all six values have passed, so a refused page leaves the layer as
    // it was.
    CGeoInfo& g = *m_layerGeo;
    g.upperLeftX = values[0];
    g.upperLeftY = values[1];
    g.lowerRightX = values[2];
    g.lowerRightY = values[3];
    g.pixelWidth = values[4];
    g.pixelHeight = values[5];
    // The question comes only when the numbers differ, bit for bit, from those the page started
    // with (the page cannot change the coordinate system).
    const CGeoInfo& s = *m_startGeo;
    const double now[6] = {g.upperLeftX, g.upperLeftY, g.lowerRightX, g.lowerRightY, g.pixelWidth, g.pixelHeight};
    const double then[6] = {s.upperLeftX, s.upperLeftY, s.lowerRightX, s.lowerRightY, s.pixelWidth, s.pixelHeight};
    // Comparing bytes treats 0.0 and -0.0 as different and two identical NaNs as equal, unlike the
    // == operator.
    const bool changed = std::memcmp(now, then, sizeof(now)) != 0;
    CXMLGeoProjection* projection = g.GetGeoProjection();
    if (projection && projection->GetModelType() != 0 && changed) {
        // The new numbers are already in the layer here. Answering no keeps them and only leaves
        // the projection as it is.
        if (AskYesNo(imagefx::Text(IDS_IMG_INFO_RECOMPUTE)))
            projection->CopyFrom(m_editGeo->GetGeoProjection());
    }
    *m_startGeo = g;
    // Runs even when no number changed.
    if (Ckor_Document* document = m_sheet->Document()) {
        document->UpdateDocSize(0, 0);
        document->RedrawViews(1, -1);
    }
    return true;
}

// ---- the attributes

CImageMetadataPage::CImageMetadataPage(CImageInfoPropSheet* sheet)
    : m_sheet(sheet)
{
    ov::ResourceModuleScope scope(&Strings());
    auto* layout = new QVBoxLayout(this);
    list = new QTreeWidget(this);
    list->setProperty("controlId", 3034);
    list->setColumnCount(2);
    list->setHeaderLabels({QT(imagefx::Text(IDS_IMG_INFO_PROPERTY)), QT(imagefx::Text(IDS_IMG_INFO_VALUE))});
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setRootIsDecorated(true);
    // The size events go to the viewport, not to the tree widget itself, so the filter has to sit
    // there.
    list->viewport()->installEventFilter(this);
    layout->addWidget(list);
}

void CImageMetadataPage::FitColumns()
{
    // Half the list each, measured when the list has its size: a page made for a tab that was
    // never shown has none yet, and its columns came out a few pixels wide.
    const int width = list->viewport()->width();
    // A viewport 400 wide gives columns of 180 and 200. Below 40 the first term would turn
    // negative, hence the floor at 0.
    list->setColumnWidth(0, std::max(width / 2 - 20, 0));
    list->setColumnWidth(1, width / 2);
}

bool CImageMetadataPage::eventFilter(QObject* watched, QEvent* event)
{
    // The list's own area has its size: the columns follow it.
    if (watched == list->viewport() && event->type() == QEvent::Resize)
        FitColumns();
    // The event is passed on, so the list still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Reads the attributes afresh on each call, which is how texts applied on the description page
// show up when the user returns to this tab.
void CImageMetadataPage::Rebuild()
{
    list->clear();
    FitColumns();
    Ckor_Attributes* attributes = m_sheet->Layer() ? m_sheet->Layer()->GetAttributes() : nullptr;
    if (!attributes)
        return;
    // One row per section in order of first appearance, its typed items under it.
    std::vector<std::string> sections;
    for (Ckor_AttributeValue* item = attributes->GetFirstItem(); item; item = attributes->GetNextItem(item)) {
        if (item->GetType() == 0)
            continue;
        // A null section name is treated as an empty one, here and in the second pass. Both must
        // agree, or such items would get a section row but never appear under it.
        const std::string section = item->GetSectionName() ? item->GetSectionName() : "";
        if (std::find(sections.begin(), sections.end(), section) == sections.end())
            sections.push_back(section);
    }
    for (const std::string& section : sections) {
        auto* group = new QTreeWidgetItem(list, {QT(section)});
        // Each section walks the complete attribute chain again, so items keep their chain order
        // within a section even when sections are interleaved: A, B, A gives A with two items,
        // then B with one.
        for (Ckor_AttributeValue* item = attributes->GetFirstItem(); item; item = attributes->GetNextItem(item)) {
            const char* name = item->GetSectionName();
            if (item->GetType() == 0 || section != (name ? name : ""))
                continue;
            char value[1024] = {};
            item->GetString(value, sizeof(value));
            new QTreeWidgetItem(group, {QString::fromUtf8(item->GetName()), QString::fromUtf8(value)});
        }
        group->setExpanded(true);
    }
}

// ---- the sheet

CImageInfoPropSheet::CImageInfoPropSheet(CKOR* context, Ckor_Document* document, Ckor_Layer* layer, QWidget* parent)
    : QDialog(parent)
    , m_context(context)
    , m_document(document)
    , m_layer(layer)
{
    ov::ResourceModuleScope scope(&Strings());
    setWindowTitle(QT(imagefx::Text(IDS_IMG_INFO)));
    tabs = new QTabWidget(this);
    const char* titles[4] = {"Изображение", "Описание", "Геоинформация", "Метаданные"};
    for (int i = 0; i < 4; ++i) {
        // Each tab gets an empty holder with a layout, so that its page can be added later without
        // inserting or replacing tabs.
        m_holders[i] = new QWidget;
        new QVBoxLayout(m_holders[i]);
        tabs->addTab(m_holders[i], QString::fromUtf8(titles[i]));
    }
    okButton = new QPushButton(QStringLiteral("OK"), this);
    cancelButton = new QPushButton(QStringLiteral("Отмена"), this);
    applyButton = new QPushButton(QStringLiteral("Применить"), this);
    applyButton->setEnabled(false);
    okButton->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(okButton);
    buttons->addWidget(cancelButton);
    buttons->addWidget(applyButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs);
    layout->addLayout(buttons);
    connect(okButton, &QPushButton::clicked, this, [this] { OnOK(); });
    // Cancel only closes the sheet; it does not undo what an earlier Apply wrote to the layer.
    connect(cancelButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(applyButton, &QPushButton::clicked, this, [this] { OnApply(); });
    // Connected after the tabs are added, so filling the tab widget builds no pages. The first
    // page therefore needs the explicit call that follows.
    connect(tabs, &QTabWidget::currentChanged, this, [this](int index) { PageShown(index); });
    PageShown(0);
}

CImageInfoPropSheet::~CImageInfoPropSheet() = default;

void CImageInfoPropSheet::SetModified(bool modified)
{
    applyButton->setEnabled(modified);
}

void CImageInfoPropSheet::ShowPage(int index)
{
    // Setting the index that is already current emits no signal, so the page is prepared directly
    // in that case.
    if (tabs->currentIndex() == index)
        PageShown(index);
    else
        tabs->setCurrentIndex(index);
}

void CImageInfoPropSheet::PageShown(int index)
{
    // A tab widget reports -1 when it has no current tab, which must not reach the array of
    // holders.
    if (index < 0 || index > 3)
        return;
    QLayout* holder = m_holders[index]->layout();
    switch (index) {
    case 0:
        if (!infoPage)
            holder->addWidget(infoPage = new CImageInfoPage(this));
        break;
    case 1:
        if (!descriptionPage)
            holder->addWidget(descriptionPage = new CImageDescriptionPage(this));
        break;
    case 2:
        if (!geoPage)
            holder->addWidget(geoPage = new CImageGeoPage(this));
        break;
    case 3:
        if (!metadataPage)
            holder->addWidget(metadataPage = new CImageMetadataPage(this));
        // Unlike the other pages, which are filled once in their constructors, this one is
        // refilled on every showing.
        metadataPage->Rebuild();
        break;
    default:
        break;
    }
}

bool CImageInfoPropSheet::OnApply()
{
    // The page that can refuse goes first: when it does, no description text has been written and
    // Apply stays enabled.
    if (geoPage && !geoPage->OnOK())
        return false;
    if (descriptionPage)
        descriptionPage->OnOK();
    SetModified(false);
    return true;
}

void CImageInfoPropSheet::OnOK()
{
    // A refused value leaves the sheet open for correction.
    if (OnApply())
        accept();
}

namespace imagefx {

void SetImageInfoSheetHook(std::function<bool(CImageInfoPropSheet*)> hook)
{
    SheetHook() = std::move(hook);
}

void SetQuestionHook(std::function<bool(const std::string&)> hook)
{
    QuestionHook() = std::move(hook);
}

// Only an explicit yes gives true; closing the box counts as no. A hook's answer is returned
// without opening a window.
bool AskYesNo(const std::string& text)
{
    if (QuestionHook())
        return QuestionHook()(text);
    return QMessageBox::question(nullptr, QString(), QT(text), QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool ImageInfoEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        if (!document || document->IsLockDocument(kExclusiveLock))
            return false;
        // The use lock covers the layer count and is given back on every way out, exceptions
        // included.
        DocumentLock lock(document, kUseLock, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = document->GetLayers();
        return layers && layers->GetNumberEditLayers("RASTER") > 0;
    } catch (...) {
        return false;
    }
}

bool ImageInfoExecute(CKOR* context, OV_PARAM* param)
{
    if (!IsRun(param))
        return false;
    try {
        Ckor_Document* document = ActiveDocument(context);
        if (!document || !document->LockDocument(kExclusiveLock, nullptr, 0, 1))
            return false;
        bool ok = false;
        // The inner try keeps an exception from the sheet from skipping the unlock below. An index
        // of -1 or a layer without a raster also passes through there and returns false.
        try {
            Ckor_Layers* layers = document->GetLayers();
            const int index = layers ? layers->GetNumFirstEditLayer("RASTER") : -1;
            Ckor_Layer* layer = LayerAt(document, index);
            if (layer && Ckor_Layer::GetRaster(layer)) {
                ov::ResourceModuleScope scope(&Strings());
                // The sheet lives inside this block, so its pages and their layer pointers are
                // gone before the document is unlocked. If the frame is not a widget, the cast
                // gives null and the sheet opens without a parent.
                CImageInfoPropSheet sheet(context, document, layer, dynamic_cast<QWidget*>(FrameOf(context)));
                ok = SheetHook() ? SheetHook()(&sheet) : sheet.exec() == QDialog::Accepted;
            }
        } catch (...) {
            ok = false;
        }
        document->UnlockDocument(kExclusiveLock, nullptr, -1);
        return ok;
    } catch (...) {
        return false;
    }
}

}  // namespace imagefx

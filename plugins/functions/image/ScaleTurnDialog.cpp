/*
 * Binds the scale and turn controls to the SCALETURN_DATA buffer that the tool's callbacks and the
 * overlay share with them. Refresh finds the active document and raster layer, and FillFromBuffer
 * then carries the buffer into the controls. User edits travel back through ReadControls, and the
 * handlers for the operation, the length and the lists also save them as settings. Filling a list
 * raises the same index signal as a user's choice, so m_filling mutes those handlers meanwhile.
 * Closing goes through the tool's registered command, which also tears down the segment and
 * deletes the window.
 */
#include "ScaleTurnDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <cstring>

#include "ImageCommon.h"
#include "ImageStrings.h"
#include "ScaleTurnTool.h"
#include "ToolRecords.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Functions.h"
#include "context/Kor.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "core/Attributes.h"
#include "display/OverDraw.h"
#include "geo/GeoInfo.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/RasterChif.h"

using namespace imagefx;

namespace {

// Unit code of the pixel entry, which unlike the others needs a georeference to convert.
constexpr int kPixelCode = 10000;

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// The signals are connected after the lists are filled: the first addItem moves a combo box from
// index -1 to 0, which would otherwise run the change handlers and overwrite the buffer with
// half-built controls. Refresh comes last because it writes to every control.
CDlgScaleTurn::CDlgScaleTurn(CKOR* context, SCALETURN_DATA* data, QWidget* parent)
    : QDialog(parent, Qt::Tool)
    , m_context(context)
    , m_data(data)
{
    ov::ResourceModuleScope scope(&Strings());
    setModal(false);
    setObjectName(QStringLiteral("CDlgScaleTurn"));
    scalingButton = new QRadioButton(Q(Text(58)), this);
    aligningButton = new QRadioButton(Q(Text(59)), this);
    lengthEdit = new QLineEdit(this);
    lengthEdit->setAlignment(Qt::AlignRight);
    unitList = new UnitListBox(this);
    directionList = new QComboBox(this);
    interpolationList = new QComboBox(this);
    resampleBox = new QCheckBox(QStringLiteral("Ресэмплировать"), this);
    runButton = new QPushButton(QStringLiteral("Выполнить"), this);
    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    // Enter in the length edit finishes the edit first and then presses this button, so the run
    // sees the typed length.
    runButton->setDefault(true);
    for (auto [w, id] : {std::pair<QWidget*, int>{scalingButton, 3028}, {aligningButton, 3029}, {lengthEdit, 3030},
                         {unitList, 3031}, {directionList, 3018}, {interpolationList, 3019}, {resampleBox, 3032},
                         {runButton, 3027}, {closeButton, 2}})
        w->setProperty("controlId", id);

    // The lists: units by short name (then the pixel), directions, interpolation kinds.
    CGeoInfo names(AppOf(context));
    // The order has to match UnitOfIndex, since the buffer and the settings keep the list index
    // while the item data keeps the unit code.
    for (int unit : {10001, 10002, 10003}) {
        char buffer[512] = {};
        names.GetShortUnitName(static_cast<unsigned long>(unit), buffer);
        unitList->addItem(QString::fromUtf8(buffer), unit);
    }
    unitList->addItem(Q(Text(46)), kPixelCode);
    directionList->addItem(Q(Text(47)), 0);
    directionList->addItem(Q(Text(48)), 1);
    for (const char* name : {"Ближайший сосед", "Билинейная", "Биквадратическая", "Бикубическая"})
        interpolationList->addItem(QString::fromUtf8(name));

    auto* grid = new QGridLayout;
    grid->addWidget(scalingButton, 0, 0);
    grid->addWidget(lengthEdit, 0, 1);
    grid->addWidget(unitList, 0, 2);
    grid->addWidget(aligningButton, 1, 0);
    grid->addWidget(directionList, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Интерполяция:"), this), 2, 0);
    grid->addWidget(interpolationList, 2, 1, 1, 2);
    grid->addWidget(resampleBox, 3, 0, 1, 3);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(runButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);

    // The state that OnScaling puts back if aligning has not been chosen before.
    m_rememberedResample = data->resample;
    connect(runButton, &QPushButton::clicked, this, [this] { OnRun(); });
    connect(closeButton, &QPushButton::clicked, this, [this] { reject(); });
    connect(scalingButton, &QRadioButton::clicked, this, [this] { OnScaling(); });
    connect(aligningButton, &QRadioButton::clicked, this, [this] { OnAligning(); });
    connect(lengthEdit, &QLineEdit::editingFinished, this, [this] { OnLengthDone(); });
    unitList->onOpen = [this] { OnUnitOpened(); };
    connect(unitList, &QComboBox::currentIndexChanged, this, [this](int) { OnUnitChanged(); });
    connect(directionList, &QComboBox::currentIndexChanged, this, [this](int) { OnListChanged(); });
    connect(interpolationList, &QComboBox::currentIndexChanged, this, [this](int) { OnListChanged(); });
    connect(resampleBox, &QCheckBox::clicked, this, [this](bool) { OnResampleClicked(); });
    Refresh();
}

CDlgScaleTurn::~CDlgScaleTurn() = default;

void CDlgScaleTurn::WriteLength(double value)
{
    lengthEdit->setText(QString::fromStdString(ov::FormatC("%g", value)));
}

// Without m_filling, setting the unit index would run OnUnitChanged, which converts the length and
// reads the direction and interpolation lists back into the buffer before they have been filled
// from it. The buttons need no such guard, as setChecked does not emit clicked.
void CDlgScaleTurn::FillFromBuffer()
{
    m_filling = true;
    resampleBox->setChecked(m_data->resample != 0);
    scalingButton->setChecked(m_data->operation == 0);
    aligningButton->setChecked(m_data->operation == 1);
    WriteLength(m_data->length);
    unitList->setCurrentIndex(std::clamp(m_data->unitIndex, 0, 3));
    m_previousUnit = UnitOfIndex(m_data->unitIndex);
    directionList->setCurrentIndex(std::clamp(m_data->direction, 0, 1));
    interpolationList->setCurrentIndex(std::clamp(m_data->interpolation, 0, 3));
    resampleBox->setEnabled(m_data->operation == 0 && m_data->layer);
    m_filling = false;
}

// Copies the controls into the buffer but leaves its document, layer and view alone. A list
// without a selection has index -1, which is stored as 0.
void CDlgScaleTurn::ReadControls()
{
    m_data->resample = resampleBox->isChecked() ? 1 : 0;
    m_data->operation = scalingButton->isChecked() ? 0 : 1;
    m_data->length = ov::ParseLeadingDouble(lengthEdit->text().toStdString());
    m_data->unitIndex = std::max(unitList->currentIndex(), 0);
    m_data->direction = std::max(directionList->currentIndex(), 0);
    m_data->interpolation = std::max(interpolationList->currentIndex(), 0);
}

void CDlgScaleTurn::EnableAll(bool enable)
{
    for (QWidget* w : {static_cast<QWidget*>(scalingButton), static_cast<QWidget*>(aligningButton),
                       static_cast<QWidget*>(lengthEdit), static_cast<QWidget*>(unitList),
                       static_cast<QWidget*>(directionList), static_cast<QWidget*>(interpolationList),
                       static_cast<QWidget*>(resampleBox), static_cast<QWidget*>(runButton)})
        w->setEnabled(enable);
    // Stays usable without a raster layer, so the tool can still be closed.
    closeButton->setEnabled(true);
}

void CDlgScaleTurn::Refresh()
{
    ov::ResourceModuleScope scope(&Strings());
    Ckor_Document* document = ActiveDocument(m_context);
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    const int active = layers ? layers->GetLayerActive("RASTER") : -1;
    Ckor_Layer* layer = LayerAt(document, active);
    // A layer without raster data counts as no layer, which disables the controls below.
    if (layer && !Ckor_Layer::GetRaster(layer))
        layer = nullptr;
    // The binding is stored first because RegisterSegment reads the document from the buffer and
    // FillFromBuffer reads the layer.
    m_data->document = document;
    m_data->layer = layer;
    m_data->layerIndex = layer ? layers->GetLayerNum(layer->GetObjectA()) : -1;
    std::string title = Text(45);
    if (layer) {
        std::string name;
        if (Ckor_Attributes* attributes = layer->GetAttributes())
            if (Ckor_AttributeValue* item = attributes->Item("Название")) {
                char buffer[256] = {};
                item->GetString(buffer, sizeof(buffer));
                name = buffer;
            }
        title = " (" + name + ") - " + Text(45);
    }
    setWindowTitle(Q(title));
    // The segment goes on the document's first view.
    RegisterSegment(m_data);
    if (layer) {
        // Enabling comes before filling: FillFromBuffer then disables the resample box again when
        // the operation is aligning.
        EnableAll(true);
        FillFromBuffer();
    } else {
        EnableAll(false);
    }
}

void CDlgScaleTurn::OnToolMessage(uint32_t message, void* object)
{
    switch (message) {
    case 1:
    case 7:
    case FNMSG_DOCUMENT_NEW:
    case FNMSG_LAYER_CHANGED:
    case FNMSG_LAYER_ADDED:
    case FNMSG_LAYER_INSERTED:
    case FNMSG_LAYER_REMOVED:
    case FNMSG_LAYERS_REMOVED:
    case FNMSG_LAYER_VISIBILITY:
    case FNMSG_LAYER_HIDDEN:
    case FNMSG_LAYER_MOVED:
    case FNMSG_LAYER_MOVED_DOWN:
    case FNMSG_DOCUMENT_LOCKED:
    case FNMSG_DOCUMENT_UNLOCKED:
        Refresh();
        break;
    // RegisterSegment does nothing when the view is unchanged, so the segment is dropped here
    // first unless the message names the document whose first view carries it; Refresh then
    // registers it anew. The object's type is checked before the cast.
    case FNMSG_LAYER_EDIT: {
        if (m_data->view) {
            Ckor_MainApp* app = AppOf(m_context);
            const bool same = app && object && app->GetObjectType(object) == 3 &&
                              static_cast<Ckor_Document*>(object)->GetView(4, 0) == m_data->view;
            if (!same)
                UnregisterSegment(m_data);
        }
        Refresh();
        break;
    }
    default:
        break;
    }
}

// EndDrag calls this once a drag is accepted. A result of 0 means no georeference or a segment
// without length, and the typed length then stays.
void CDlgScaleTurn::Measure()
{
    Ckor_Raster* raster = m_data->layer ? Ckor_Layer::GetRaster(m_data->layer) : nullptr;
    if (!raster)
        return;
    const int unit = unitList->currentData().toInt();
    const double value = MeasureSegment(*m_data, raster, unit);
    if (value == 0.0)
        return;
    m_data->length = value;
    WriteLength(value);
    if (Ckor_MainApp* app = AppOf(m_context))
        SaveScaleTurnSettings(app->GetAttributes(), m_data);
}

// Has to run before the settings are saved, as they include this rectangle. Right and bottom are
// exclusive, unlike QRect::right(): left 100 and width 300 give 400, from which PlaceDialog gets
// 300 back. A minimized window keeps the rectangle stored earlier.
void CDlgScaleTurn::WindowGoing()
{
    UnregisterSegment(m_data);
    if (!isMinimized()) {
        const QRect r = geometry();
        m_data->dialogRect[0] = r.left();
        m_data->dialogRect[1] = r.top();
        m_data->dialogRect[2] = r.left() + r.width();
        m_data->dialogRect[3] = r.top() + r.height();
    }
}

void CDlgScaleTurn::OnRun()
{
    ReadControls();
    RunScaleTurnOperation(m_context, m_data, this);
}

void CDlgScaleTurn::OnScaling()
{
    // The box is restored before ReadControls copies it, or the tick forced by aligning would
    // carry over into scaling.
    resampleBox->setChecked(m_rememberedResample != 0);
    m_data->resample = m_rememberedResample;
    ReadControls();
    if (Ckor_MainApp* app = AppOf(m_context))
        SaveScaleTurnSettings(app->GetAttributes(), m_data);
    resampleBox->setEnabled(true);
}

void CDlgScaleTurn::OnAligning()
{
    // Aligning always resamples; the box comes back as it was with "Масштабирование".
    m_rememberedResample = resampleBox->isChecked() ? 1 : 0;
    resampleBox->setChecked(true);
    m_data->resample = 1;
    ReadControls();
    if (Ckor_MainApp* app = AppOf(m_context))
        SaveScaleTurnSettings(app->GetAttributes(), m_data);
    resampleBox->setEnabled(false);
}

void CDlgScaleTurn::OnLengthDone()
{
    m_data->length = ov::ParseLeadingDouble(lengthEdit->text().toStdString());
    WriteLength(m_data->length);
    if (Ckor_MainApp* app = AppOf(m_context))
        SaveScaleTurnSettings(app->GetAttributes(), m_data);
}

// Runs before the popup appears, so it records the unit that the typed length is still in.
void CDlgScaleTurn::OnUnitOpened()
{
    m_openUnit = unitList->currentData().toInt();
}

void CDlgScaleTurn::OnUnitChanged()
{
    if (m_filling)
        return;
    const int newUnit = unitList->currentData().toInt();
    double value = ov::ParseLeadingDouble(lengthEdit->text().toStdString());
    ReadControls();
    // The recorded unit serves a choice made in the popup; a change by keyboard or wheel without a
    // popup falls back on the previous unit.
    const int oldUnit = m_openUnit >= 0 ? m_openUnit : m_previousUnit;
    m_openUnit = -1;
    m_previousUnit = newUnit;
    Ckor_Raster* raster = m_data->layer ? Ckor_Layer::GetRaster(m_data->layer) : nullptr;
    CGeoInfo* geo = raster ? raster->GetGeoInfoA() : nullptr;
    // Converting to or from pixels needs the pixel size, so without a georeference the number
    // stays as typed.
    if ((oldUnit == kPixelCode || newUnit == kPixelCode) && oldUnit != newUnit && !geo)
        return;
    value = ConvertTypedLength(value, oldUnit, newUnit, ProjectionUnitOf(raster ? raster->GetGeoInfoA() : nullptr), geo ? geo->pixelWidth : 0.0,
                               geo ? geo->pixelHeight : 0.0);
    m_data->length = value;
    WriteLength(value);
    if (Ckor_MainApp* app = AppOf(m_context))
        SaveScaleTurnSettings(app->GetAttributes(), m_data);
}

void CDlgScaleTurn::OnListChanged()
{
    if (m_filling)
        return;
    ReadControls();
    if (Ckor_MainApp* app = AppOf(m_context))
        SaveScaleTurnSettings(app->GetAttributes(), m_data);
}

// The box is enabled for scaling alone, so this remembers a scaling choice. Nothing is saved,
// because the stored settings have no entry for the box.
void CDlgScaleTurn::OnResampleClicked()
{
    ReadControls();
    m_rememberedResample = m_data->resample;
}

// Leads to CloseDialog in the tool, which schedules this dialog for deletion with deleteLater, so
// the handler that called can still return into a live object.
void CDlgScaleTurn::CloseTool()
{
    Ckor_MainApp* app = AppOf(m_context);
    Ckor_fncFunctions* functions = app ? app->GetFncFunctions() : nullptr;
    const int own = functions ? functions->GetFuncIndex(ScaleTurnExecute) : -1;
    if (!FrameOf(m_context) || own < 0)
        return;
    OV_PARAM close{};
    close.message = FNMSG_TOOL_DEACTIVATE;
    functions->DoFunction(own, &close, 0);
}

// Qt sends Escape and the close box here. The base class is not called, since hiding the window
// alone would leave the segment registered and the buffer pointing at the dialog.
void CDlgScaleTurn::reject()
{
    CloseTool();
}

void CDlgScaleTurn::accept()
{
    CloseTool();
}

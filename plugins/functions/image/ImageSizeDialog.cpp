/*
 * Puts a window over ImageSizeModel and runs the resize command around it. The window keeps no
 * sizes of its own: a user's edit goes through Typed into the model, the model recalculates the
 * texts that depend on it, and Refresh copies them back into the widgets. ImageSizeExecute picks
 * the document and layer, starts the model, runs the window and then applies the model. That order
 * matters, because the window's unit lists read the working georeference that the model's start
 * prepares. ImageSizeEnable answers whether the command can be offered at the moment.
 */
#include "ImageSizeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ImageCommon.h"
#include "ImageSizeArguments.h"
#include "ImageStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Layers.h"
#include "geo/GeoInfo.h"
#include "geo/UnitsOfMeasure.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"

using imagefx::SizeField;
using imagefx::Text;

namespace {

QString SizeText(const std::string& text)
{
    return QString::fromStdString(text);
}

// Focus-out of the resolution edit reaches the dialog through this filter.
class FocusWatch : public QObject {
public:
    FocusWatch(CImageSize* dialog)
        : QObject(dialog)
        , m_dialog(dialog)
    {
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter only watches. Returning the base class result lets the event go on to the
        // edit, which still needs it for its own focus handling.
        if (event->type() == QEvent::FocusOut)
            m_dialog->ResolutionFocusLost();
        return QObject::eventFilter(watched, event);
    }

private:
    CImageSize* m_dialog;
};

}  // namespace

// The model must have been started before, since UnitList reads its working georeference. Object
// names are the control ids, and Refresh finds the file-size label by its name.
CImageSize::CImageSize(imagefx::ImageSizeModel* model, QWidget* parent)
    : QDialog(parent)
    , m_model(model)
{
    setObjectName("205");
    setWindowTitle(SizeText(Text(IDS_IMG_SIZE)));
    // Records the new edit in m_edits as well as creating it. Refresh and the signal connections
    // below walk that map, so an edit made without it would be neither filled nor listened to.
    auto edit = [this](SizeField field, const char* name) {
        auto* e = new QLineEdit(this);
        e->setObjectName(name);
        m_edits[field] = e;
        return e;
    };
    // The position in this list is the unit the model works with, 0 for pixels and 1 for percent,
    // so the order of the two entries must stay.
    auto pixelUnits = [this](const char* name) {
        auto* list = new QComboBox(this);
        list->setObjectName(name);
        list->addItem(SizeText(Text(IDS_IMG_IS_PIXELS)));
        list->addItem(SizeText(Text(IDS_IMG_IS_PERCENT)));
        return list;
    };
    auto* main = new QVBoxLayout;
    auto* pixels = new QGroupBox(SizeText(Text(IDS_IMG_IS_PIXEL_DIMENSIONS)), this);
    auto* pixelGrid = new QGridLayout(pixels);
    pixelGrid->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_WIDTH))), 0, 0);
    pixelGrid->addWidget(edit(SizeField::Width, "1329"), 0, 1);
    pixelGrid->addWidget(m_widthUnit = pixelUnits("1324"), 0, 2);
    pixelGrid->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_HEIGHT))), 1, 0);
    pixelGrid->addWidget(edit(SizeField::Height, "1327"), 1, 1);
    pixelGrid->addWidget(m_heightUnit = pixelUnits("1325"), 1, 2);
    pixelGrid->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_FILE_SIZE))), 2, 0);
    auto* size = new QLabel(this);
    size->setObjectName("1335");
    pixelGrid->addWidget(size, 2, 1);
    m_mb = new QLabel(SizeText(Text(IDS_IMG_IS_MB)), this);
    m_mb->setObjectName("1337");
    pixelGrid->addWidget(m_mb, 2, 2);
    main->addWidget(pixels);
    auto* document = new QGroupBox(SizeText(Text(IDS_IMG_IS_DOCUMENT_SIZE)), this);
    auto* docGrid = new QGridLayout(document);
    docGrid->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_WIDTH))), 0, 0);
    docGrid->addWidget(edit(SizeField::DocumentWidth, "1330"), 0, 1);
    docGrid->addWidget(m_docWidthUnit = UnitList(false, false, "3017"), 0, 2);
    docGrid->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_HEIGHT))), 1, 0);
    docGrid->addWidget(edit(SizeField::DocumentHeight, "1336"), 1, 1);
    docGrid->addWidget(m_docHeightUnit = UnitList(false, false, "3018"), 1, 2);
    docGrid->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_RESOLUTION))), 2, 0);
    docGrid->addWidget(edit(SizeField::Resolution, "1333"), 2, 1);
    docGrid->addWidget(m_resolutionUnit = UnitList(false, true, "1328"), 2, 2);
    main->addWidget(document);
    auto* interpolationRow = new QHBoxLayout;
    interpolationRow->addWidget(new QLabel(SizeText(Text(IDS_IMG_IS_INTERPOLATION))));
    m_interpolation = new QComboBox(this);
    m_interpolation->setObjectName("1332");
    // The position is the interpolation kind handed to the model: 0 nearest, 1 bilinear, 2
    // biquadratic, 3 bicubic. Reordering the entries would change which kind is applied.
    for (int id : {IDS_IMG_IS_NEAREST, IDS_IMG_IS_BILINEAR, IDS_IMG_IS_BIQUADRATIC, IDS_IMG_IS_BICUBIC})
        m_interpolation->addItem(SizeText(Text(id)));
    interpolationRow->addWidget(m_interpolation);
    main->addLayout(interpolationRow);
    m_resample = new QCheckBox(SizeText(Text(IDS_IMG_IS_RESAMPLE)), this);
    m_resample->setObjectName("1338");
    m_proportions = new QCheckBox(SizeText(Text(IDS_IMG_IS_PROPORTIONS)), this);
    m_proportions->setObjectName("1331");
    m_keepGeo = new QCheckBox(SizeText(Text(IDS_IMG_IS_KEEP_GEO)), this);
    m_keepGeo->setObjectName("3033");
    main->addWidget(m_resample);
    main->addWidget(m_proportions);
    main->addWidget(m_keepGeo);

    auto* buttons = new QVBoxLayout;
    auto* ok = new QPushButton(SizeText(Text(IDS_IMG_IS_OK)), this);
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(SizeText(Text(IDS_IMG_IS_CANCEL)), this);
    cancel->setObjectName("2");
    auto* geoButton = new QPushButton(SizeText(Text(IDS_IMG_IS_GEO_BUTTON)), this);
    geoButton->setObjectName("3037");
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(geoButton);
    buttons->addStretch();

    m_panel = new QGroupBox(this);
    auto* panelBox = new QVBoxLayout(m_panel);
    m_corners = new QGroupBox(SizeText(Text(IDS_IMG_IS_CORNERS)), m_panel);
    auto* corners = new QFormLayout(m_corners);
    corners->addRow(SizeText(Text(IDS_IMG_IS_UL_X)), edit(SizeField::UpperLeftX, "3008"));
    corners->addRow(SizeText(Text(IDS_IMG_IS_UL_Y)), edit(SizeField::UpperLeftY, "3009"));
    corners->addRow(SizeText(Text(IDS_IMG_IS_LR_X)), edit(SizeField::LowerRightX, "3010"));
    corners->addRow(SizeText(Text(IDS_IMG_IS_LR_Y)), edit(SizeField::LowerRightY, "3011"));
    panelBox->addWidget(m_corners);
    auto* pixelGroup = new QGroupBox(SizeText(Text(IDS_IMG_IS_PIXEL_GROUP)), m_panel);
    auto* pixelForm = new QFormLayout(pixelGroup);
    pixelForm->addRow(SizeText(Text(IDS_IMG_IS_PROJ_X)), edit(SizeField::PixelWidth, "3012"));
    pixelForm->addRow(SizeText(Text(IDS_IMG_IS_PROJ_Y)), edit(SizeField::PixelHeight, "3013"));
    panelBox->addWidget(pixelGroup);
    auto* unitRow = new QFormLayout;
    unitRow->addRow(SizeText(Text(IDS_IMG_IS_UNITS)), m_panelUnit = UnitList(true, false, "3020"));
    panelBox->addLayout(unitRow);

    // Installing this layout on the dialog also gives parents to the nested layouts' labels that
    // were created without one.
    auto* all = new QHBoxLayout(this);
    all->addLayout(main);
    all->addLayout(buttons);
    all->addWidget(m_panel);
    // The window follows its size hint, so it grows and shrinks with the side panel and cannot be
    // resized by hand.
    all->setSizeConstraint(QLayout::SetFixedSize);
    m_panel->hide();

    // The file-size line is a label the model writes too.
    m_edits[SizeField::FileSize] = nullptr;
    size->setText(QString());
    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(geoButton, &QPushButton::clicked, this, [this] { ToggleGeoPanel(); });
    // textEdited fires for typing but not for setText, so Refresh does not come back here as an
    // edit. The field is copied into the lambda because the lambda outlives the loop step.
    // FileSize has a null entry and is passed over.
    for (auto& [field, widget] : m_edits)
        if (widget)
            connect(widget, &QLineEdit::textEdited, this,
                    [this, f = field](const QString& text) { Typed(f, text); });
    // The watcher has the dialog as its parent and is deleted with it.
    m_edits[SizeField::Resolution]->installEventFilter(new FocusWatch(this));
    // clicked fires for a user's click but not for setChecked, so Refresh can set the boxes
    // without calling the model again. The activated signal of the lists below behaves the same
    // way for setCurrentIndex.
    connect(m_resample, &QCheckBox::clicked, this, [this](bool on) {
        m_model->SetResample(on);
        Refresh();
    });
    connect(m_proportions, &QCheckBox::clicked, this, [this](bool on) {
        m_model->SetKeepProportions(on);
        Refresh();
    });
    connect(m_keepGeo, &QCheckBox::clicked, this, [this](bool on) {
        m_model->SetKeepGeoCoordinates(on);
        Refresh();
    });
    // The two pixel lists pass the list position itself, while the lists made by UnitList pass the
    // unit code stored with the entry.
    connect(m_widthUnit, &QComboBox::activated, this, [this](int i) { m_model->SetWidthUnit(i); Refresh(); });
    connect(m_heightUnit, &QComboBox::activated, this, [this](int i) { m_model->SetHeightUnit(i); Refresh(); });
    connect(m_docWidthUnit, &QComboBox::activated, this,
            [this](int i) { m_model->SetDocumentWidthUnit(m_docWidthUnit->itemData(i).toInt()); Refresh(); });
    connect(m_docHeightUnit, &QComboBox::activated, this,
            [this](int i) { m_model->SetDocumentHeightUnit(m_docHeightUnit->itemData(i).toInt()); Refresh(); });
    connect(m_resolutionUnit, &QComboBox::activated, this,
            [this](int i) { m_model->SetResolutionUnit(m_resolutionUnit->itemData(i).toInt()); Refresh(); });
    connect(m_panelUnit, &QComboBox::activated, this,
            [this](int i) { m_model->SetPanelUnit(m_panelUnit->itemData(i).toInt()); Refresh(); });
    // No refresh is needed, as Refresh does not touch this list.
    connect(m_interpolation, &QComboBox::activated, this, [this](int i) { m_model->SetInterpolation(i); });
}

CImageSize::~CImageSize() = default;

// Fills a list with the known units and stores each unit's code as item data, so that the position
// in the list carries no meaning. With perUnit the entry reads as a resolution, the word for
// pixel, a slash and the unit.
QComboBox* CImageSize::UnitList(bool longNames, bool perUnit, const char* name)
{
    auto* list = new QComboBox(this);
    list->setObjectName(name);
    CGeoInfo* geo = m_model->WorkGeo();
    const std::string pixel = Text(IDS_IMG_PIXEL_WORD);
    for (int i = 0; i < fnc_UOM::GetCountUom(); ++i) {
        const int code = fnc_UOM::GetCodeUom(i);
        // Zeroed for each unit, so without a georeference the name is an empty text and not
        // leftover bytes; the code is still stored.
        char buffer[256] = {};
        if (geo) {
            if (longNames)
                geo->GetUnitName(static_cast<unsigned long>(code), buffer);
            else
                geo->GetShortUnitName(static_cast<unsigned long>(code), buffer);
        }
        // The names come in code page 1251, while SizeText expects UTF-8.
        const std::string unit = ov::Cp1251ToUtf8(buffer);
        list->addItem(SizeText(perUnit ? pixel + "/" + unit : unit), code);
    }
    return list;
}

void CImageSize::SelectCode(QComboBox* list, int code)
{
    // findData gives -1 for a code that is not in the list, and the first entry is then selected.
    const int at = list->findData(code);
    list->setCurrentIndex(at >= 0 ? at : 0);
}

QLineEdit* CImageSize::Edit(SizeField field) const
{
    auto it = m_edits.find(field);
    // Gives null both for an unknown field and for FileSize, whose entry holds no edit.
    return it == m_edits.end() ? nullptr : it->second;
}

void CImageSize::OnInitDialog()
{
    m_proportions->setChecked(m_model->KeepProportions());
    m_resample->setChecked(m_model->Resample());
    m_keepGeo->setChecked(m_model->KeepGeoCoordinates());
    m_widthUnit->setCurrentIndex(0);
    m_heightUnit->setCurrentIndex(0);
    // Has to be set before OnOK can run, because OnOK writes the list's current position back into
    // the model.
    m_interpolation->setCurrentIndex(m_model->Interpolation());
    SelectCode(m_docWidthUnit, m_model->DocumentWidthUnit());
    SelectCode(m_docHeightUnit, m_model->DocumentHeightUnit());
    SelectCode(m_panelUnit, m_model->PanelUnit());
    SelectCode(m_resolutionUnit, m_model->ResolutionUnit());
    m_mb->setText("Mb");
    // The corners are output only: Typed has no model handler for them.
    for (SizeField f : {SizeField::UpperLeftX, SizeField::UpperLeftY, SizeField::LowerRightX, SizeField::LowerRightY})
        Edit(f)->setEnabled(false);
    Refresh();
}

void CImageSize::UpdateEnabling()
{
    // Without resampling the pixel counts are fixed, so the size in pixels and the interpolation
    // have nothing to change.
    const bool resample = m_model->Resample();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit(SizeField::Width), Edit(SizeField::Height), m_widthUnit,
                                                      m_heightUnit, m_interpolation})
        w->setEnabled(resample);
    // A kept extent fixes the document size. Resolution stays open in both cases, since it can
    // still change the counts or the pixel size.
    const bool keep = m_model->KeepGeoCoordinates();
    for (QWidget* w : std::initializer_list<QWidget*>{Edit(SizeField::DocumentWidth), Edit(SizeField::DocumentHeight),
                                                      m_docWidthUnit, m_docHeightUnit})
        w->setEnabled(!keep);
}

void CImageSize::Refresh(QLineEdit* except)
{
    // Typed and ResolutionFocusLost do nothing while this is set, so values written here are not
    // taken as user input.
    m_refreshing = true;
    // The field being typed in is left out, so its unfinished text and cursor stay as they are.
    // Equal texts are skipped too, because setText moves the cursor to the end and drops the
    // selection.
    for (auto& [field, widget] : m_edits)
        if (widget && widget != except && widget->text() != SizeText(m_model->GetText(field)))
            widget->setText(SizeText(m_model->GetText(field)));
    // This text sits in a label and not in an edit, so the loop above does not reach it. The name
    // must match the one given in the constructor.
    if (auto* size = findChild<QLabel*>("1335"))
        size->setText(SizeText(m_model->GetText(SizeField::FileSize)));
    // The switches depend on each other in the model: turning resampling off also drops the kept
    // extent, and keeping the extent turns resampling on. All three boxes are therefore read back.
    m_resample->setChecked(m_model->Resample());
    m_keepGeo->setChecked(m_model->KeepGeoCoordinates());
    m_proportions->setChecked(m_model->KeepProportions());
    UpdateEnabling();
    m_refreshing = false;
}

void CImageSize::Typed(SizeField field, const QString& text)
{
    if (m_refreshing)
        return;
    // The text goes in first, because the handlers below take no value and parse the stored text.
    m_model->SetText(field, text.toStdString());
    switch (field) {
    case SizeField::Width: m_model->WidthEdited(); break;
    case SizeField::Height: m_model->HeightEdited(); break;
    case SizeField::DocumentWidth: m_model->DocumentWidthEdited(); break;
    case SizeField::DocumentHeight: m_model->DocumentHeightEdited(); break;
    case SizeField::Resolution: m_model->ResolutionEdited(); break;
    case SizeField::PixelWidth: m_model->PixelWidthEdited(); break;
    case SizeField::PixelHeight: m_model->PixelHeightEdited(); break;
    default: break;
    }
    // Leaves the edited field alone and updates the ones calculated from it.
    Refresh(Edit(field));
}

void CImageSize::ResolutionFocusLost()
{
    // A nonzero result means the dialog has already ended with OK, and a message would then come
    // too late.
    if (m_refreshing || result() != 0)
        return;
    m_model->SetText(SizeField::Resolution, Edit(SizeField::Resolution)->text().toStdString());
    // True means the value was unusable and the model has put a default in its place.
    if (!m_model->ResolutionLeft())
        return;
    // The replacement value is shown before the message, and the focus returns to the field
    // afterwards.
    Refresh();
    imagefx::MessageBox(Text(IDS_IMG_BAD_VALUE));
    Edit(SizeField::Resolution)->setFocus();
}

void CImageSize::ToggleGeoPanel()
{
    m_model->ToggleGeoPanel();
    // The model switches first and writes the panel's texts on opening; the closing Refresh then
    // copies them into the edits.
    m_panel->setVisible(m_model->GeoPanelShown());
    adjustSize();
    Refresh();
}

bool CImageSize::OnOK()
{
    const imagefx::SizeCheck check = m_model->CheckOk();
    if (!check.ok) {
        // A wrong pixel size sits in the side panel. The panel is opened first, because a hidden
        // field cannot take the focus.
        if (check.inPanel && !m_model->GeoPanelShown())
            ToggleGeoPanel();
        imagefx::MessageBox(Text(IDS_IMG_BAD_VALUE));
        if (QLineEdit* e = Edit(check.focus))
            e->setFocus();
        return false;
    }
    m_model->SetInterpolation(m_interpolation->currentIndex());
    accept();
    return true;
}

bool CImageSize::Run()
{
    OnInitDialog();
    // OnInitDialog must come first, or OnOK would read the interpolation from a list that was
    // never set. When the check fails here, the window opens below with the refused values.
    if (!m_model->Interactive() && OnOK())
        return true;
    return exec() == QDialog::Accepted;
}

namespace imagefx {

bool ImageSizeEnable(CKOR* context, CCmdUI*)
{
    try {
        Ckor_Document* document = ActiveDocument(context);
        // A document that is exclusively locked is turned away before a lock is tried. The lock
        // taken below is released when the function returns.
        if (!document || document->IsLockDocument(kExclusiveLock))
            return false;
        DocumentLock lock(document, kUseLock, 0);
        if (!lock.Held())
            return false;
        Ckor_Layers* layers = document->GetLayers();
        // Offered only while the document has an active raster layer, the same layer that a user's
        // run picks.
        return layers && layers->GetLayerActive("RASTER") >= 0;
    } catch (...) {
        return false;
    }
}

bool ImageSizeExecute(CKOR* context, OV_PARAM* param)
{
    // Nothing is done for another message, and a true result would be broadcast as a run.
    if (!IsRun(param))
        return false;
    try {
        ov::ResourceModuleScope scope(&Strings());
        // Stays null when the call brings no arguments or another kind. A user's run then starts
        // from 100 percent, while a program call is refused below.
        auto* args = dynamic_cast<Carg_IMAGESIZE_DATA*>(param ? param->arguments : nullptr);
        const int mode = param ? param->callMode : OV_CALL_USER;
        const bool program = (mode & OV_CALL_PROGRAM) != 0;
        Ckor_Document* document = nullptr;
        int layerIndex = -1;
        // Declared outside the branch so that the exclusive lock lasts until the model has been
        // applied. It is destroyed after the dialog and the model.
        std::unique_ptr<DocumentLock> held;
        if (program) {
            // A program call names its own document and layer, and no lock is taken for it here.
            if (!args || !args->document || !RasterAt(args->document, args->layerIndex))
                return false;
            document = args->document;
            layerIndex = args->layerIndex;
        } else {
            document = ActiveDocument(context);
            if (!document)
                return false;
            held = std::make_unique<DocumentLock>(document, kExclusiveLock, 1);
            if (!held->Held())
                return false;
            Ckor_Layers* layers = document->GetLayers();
            layerIndex = layers ? layers->GetLayerActive("RASTER") : -1;
            if (layerIndex < 0 || !RasterAt(document, layerIndex))
                return false;
        }
        // The call mode is a set of flags. The user flag decides whether the window opens at once,
        // and the absence of the program flag decides whether the change is recorded in the
        // history.
        ImageSizeModel model(context, document, layerIndex, args, (mode & OV_CALL_USER) != 0, !program);
        if (!model.Start())
            return false;
        CImageSize dialog(&model);
        if (!dialog.Run())
            return false;
        return model.Apply();
    } catch (...) {
        // An exception from the model, the window or the resampling ends as a plain false and does
        // not reach the caller.
        return false;
    }
}

}  // namespace imagefx

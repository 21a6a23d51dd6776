/*
 * Lets the user choose, in a modal dialog, which raster band feeds each display channel and alpha,
 * and which of them are shown. RGBViewBands() locks the document, finds the layer and runs the
 * dialog; SetContext() takes a snapshot of the view band, builds the controls and only then
 * connects them. Each user action writes straight into the layer's view band and Changed() redraws
 * the views, so nothing is left to apply on OK. done() either puts the snapshot back or marks the
 * document modified.
 */
#include "ViewBandsDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>

#include "ToneCommon.h"
#include "TonesStrings.h"
#include "context/Document.h"
#include "context/FunctionRecords.h"
#include "context/Layer.h"
#include "context/MainApp.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "raster/ImageInfo.h"
#include "raster/RasterChif.h"

namespace tones {

namespace {

// Control ids of the lists and check boxes, channels 0..3 then alpha.
constexpr int kListIds[5] = {1000, 1003, 1005, 1009, 1007};
// Indexed by row like kListIds, so the order matters more than the values: channel 3 has 1010 and
// alpha, the last row, has 1008. The numbers become the widgets' object names.
constexpr int kCheckIds[5] = {1002, 1004, 1006, 1010, 1008};
constexpr int kAlpha = 4;

QString BandsText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

}  // namespace

CRGBViewBands::CRGBViewBands(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("1002");
}

CRGBViewBands::~CRGBViewBands() = default;

// Meant for one call per dialog, before exec(): a second call would build and connect another set
// of controls.
bool CRGBViewBands::SetContext(CKOR* context, int layerIndex)
{
    m_context = context;
    m_document = ActiveDocument(context);
    m_layer = layerIndex;
    m_raster = RasterAt(m_document, layerIndex);
    if (!m_raster)
        return false;
    m_info = std::make_unique<COV_ImageInfo>(AppOf(context));
    m_raster->GetRasterInfo(m_info.get());
    m_bandCount = m_info->GetBandCount();
    // Taken before anything below writes to the view band, so that Cancel also undoes the alpha
    // switch made while opening.
    if (Ckor_RasterViewBand* view = m_raster->GetViewBand())
        m_snapshot = *view->GetViewBands();
    ov::ResourceModuleScope scope(&Strings());
    BuildControls();
    if (Ckor_Layer* layer = LayerAt(m_document, layerIndex))
        m_name->setText(QString::fromStdString(layer->GetLayerName()).left(256));
    SetLabels();
    ArrangeRows();
    FillBands();
    Ckor_RasterViewBand* view = m_raster->GetViewBand();
    for (int c = 0; c < 4; ++c)
        m_shown[c]->setChecked(view && view->IsShowBand(c));
    if (view) {
        // Opening the dialog sets alpha's visibility from its band: band 0 or above turns it on, a
        // negative one turns it off. The check box then shows the result.
        view->alphaShow(view->alphaGetBand() >= 0 ? 1 : 0);
        m_shown[kAlpha]->setChecked(view->alphaIsShow() != 0);
    }
    // activated and clicked are sent for user actions only, so filling the lists and setting the
    // checks from code does not write back. The handlers catch everything because an exception
    // must not pass through Qt's signal delivery.
    for (int c = 0; c < 5; ++c) {
        connect(m_lists[c], &QComboBox::activated, this, [this, c](int index) {
            try {
                if (Ckor_RasterViewBand* v = m_raster->GetViewBand()) {
                    if (c == kAlpha)
                        v->alphaSetBand(index);
                    else
                        v->SetBand(c, index);
                }
                Changed();
            } catch (...) {
            }
        });
        connect(m_shown[c], &QCheckBox::clicked, this, [this, c](bool on) {
            try {
                if (Ckor_RasterViewBand* v = m_raster->GetViewBand()) {
                    if (c == kAlpha)
                        v->alphaShow(on ? 1 : 0);
                    else
                        v->ShowBand(c, on ? 1 : 0);
                }
                Changed();
            } catch (...) {
            }
        });
    }
    return true;
}

void CRGBViewBands::BuildControls()
{
    setWindowTitle(BandsText(IDS_TONE_VB_TITLE));
    auto* grid = new QGridLayout;
    m_mode = new QLabel(BandsText(IDS_TONE_VB_COLOR));
    m_mode->setObjectName("1070");
    m_name = new QLabel;
    m_name->setObjectName("1071");
    grid->addWidget(m_mode, 0, 0);
    grid->addWidget(m_name, 0, 1);
    const int texts[5] = {IDS_TONE_VB_CHANNEL0, IDS_TONE_VB_CHANNEL1, IDS_TONE_VB_CHANNEL2, IDS_TONE_VB_CHANNEL3,
                          IDS_TONE_VB_ALPHA};
    for (int c = 0; c < 5; ++c) {
        m_shown[c] = new QCheckBox(BandsText(texts[c]));
        m_shown[c]->setObjectName(QString::number(kCheckIds[c]));
        m_lists[c] = new QComboBox;
        m_lists[c]->setObjectName(QString::number(kListIds[c]));
        grid->addWidget(m_shown[c], c + 1, 0);
        grid->addWidget(m_lists[c], c + 1, 1);
    }
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(BandsText(IDS_TONE_OK), QDialogButtonBox::AcceptRole)->setObjectName("1");
    buttons->addButton(BandsText(IDS_TONE_CANCEL), QDialogButtonBox::RejectRole)->setObjectName("2");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

void CRGBViewBands::SetLabels()
{
    struct Labels {
        int mode;
        int channels[4];  // 0: the row is hidden
    };
    // Rows follow the numbers of the colour modes, starting at 1 for gray. Mode 2 takes
    // kByMode[1], the RGB row, whose last label is 0, so channel 3 is hidden. Alpha is not in the
    // table and stays visible.
    static const Labels kByMode[] = {
        {IDS_TONE_VB_MODE_GRAY, {IDS_TONE_VB_GREY, 0, 0, 0}},
        {IDS_TONE_VB_MODE_RGB, {IDS_TONE_VB_RED, IDS_TONE_VB_GREEN, IDS_TONE_VB_BLUE, 0}},
        {IDS_TONE_VB_MODE_HSB, {IDS_TONE_VB_HUE, IDS_TONE_VB_SATURATION, IDS_TONE_VB_BRIGHTNESS, 0}},
        {IDS_TONE_VB_MODE_HLS, {IDS_TONE_VB_HUE, IDS_TONE_VB_LIGHTNESS, IDS_TONE_VB_SAT, 0}},
        {IDS_TONE_VB_MODE_LAB, {IDS_TONE_VB_LIGHTNESS, IDS_TONE_VB_A, IDS_TONE_VB_B, 0}},
        {IDS_TONE_VB_MODE_CMYK, {IDS_TONE_VB_CYAN, IDS_TONE_VB_MAGENTA, IDS_TONE_VB_YELLOW, IDS_TONE_VB_BLACK}},
    };
    const int mode = m_info->GetColorMode();
    // For a mode outside the table the rows keep the general channel labels from BuildControls(),
    // and all of them stay visible.
    if (mode < OV_COLOR_GRAY || mode > OV_COLOR_CMYK)
        return;
    const Labels& labels = kByMode[mode - 1];
    m_mode->setText(BandsText(labels.mode));
    for (int c = 0; c < 4; ++c) {
        const bool shown = labels.channels[c] != 0;
        if (shown)
            m_shown[c]->setText(BandsText(labels.channels[c]));
        m_shown[c]->setVisible(shown);
        m_lists[c]->setVisible(shown);
    }
}

void CRGBViewBands::ArrangeRows()
{
    // The hidden rows give their room back: the alpha row moves up and the dialog shrinks.
    adjustSize();
}

// Every list offers all bands in raster order, so an item's index is the band number that the
// handlers pass on.
void CRGBViewBands::FillBands()
{
    Ckor_RasterViewBand* view = m_raster->GetViewBand();
    for (int c = 0; c < 5; ++c) {
        const QSignalBlocker block(m_lists[c]);
        m_lists[c]->clear();
        for (int b = 0; b < m_bandCount; ++b) {
            const RE_BAND_IMAGE_INFO* band = m_info->GetBand(b);
            m_lists[c]->addItem(QString::fromStdString(ov::Cp1251FieldToUtf8(band->name, sizeof(band->name))));
        }
        const int selected = view ? (c == kAlpha ? view->alphaGetBand() : view->GetBand(c)) : -1;
        // An index of -1, used when there is no view band, leaves the list without a selection.
        m_lists[c]->setCurrentIndex(selected);
    }
}

// Redraws the layer in the document's views first, then tells the other functions that the layer
// has changed.
void CRGBViewBands::Changed()
{
    if (m_document)
        m_document->InvalidateViews(1, m_layer);
    if (Ckor_MainApp* app = AppOf(m_context))
        app->SendMessageToFunctions(FNMSG_LAYER_CHANGED, 0, 0, m_document);
}

// OK, Cancel and the Escape key all arrive here. The base call stands outside the try block so
// that the dialog closes even when restoring fails.
void CRGBViewBands::done(int result)
{
    try {
        if (m_raster) {
            if (result != QDialog::Accepted) {
                if (Ckor_RasterViewBand* view = m_raster->GetViewBand())
                    *view->GetViewBands() = m_snapshot;
            } else if (m_document) {
                m_document->SetModifiedFlag(1);
            }
            // Needed on Cancel as well, because the views still show the bands chosen in the
            // dialog.
            Changed();
        }
    } catch (...) {
    }
    QDialog::done(result);
}

bool RGBViewBands(CKOR* context, OV_PARAM* param)
{
    try {
        if (!IsRun(param))
            return false;
        Ckor_Document* document = ActiveDocument(context);
        if (!document)
            return false;
        // Held until the function returns, so it covers the whole time the dialog is open.
        DocumentLock lock(document, 2, 0);
        if (!lock.Held())
            return false;
        const int index = ActiveRasterLayer(document);
        if (!RasterAt(document, index))
            return false;
        // Declared before the dialog, so the string table stays in scope until the dialog is
        // destroyed.
        ov::ResourceModuleScope scope(&Strings());
        CRGBViewBands dialog(QApplication::activeWindow());
        if (!dialog.SetContext(context, index))
            return false;
        return dialog.exec() == QDialog::Accepted;
    } catch (...) {
        return false;
    }
}

bool ViewBandsCheck(CKOR* context, CCmdUI* update)
{
    return RasterLayerCheck(context, update);
}

}  // namespace tones

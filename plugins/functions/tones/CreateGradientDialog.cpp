/*
 * Lets the user manage the stored gradients and build a new one from key colours. Two models sit
 * behind the widgets: m_set holds the list and m_new the gradient being made, and each edit
 * changes its model first and then redraws the combo box or preview from it. Add is the only path
 * from m_new into m_set. Nothing reaches the store until accept saves the whole set, so Cancel
 * simply drops the changes. Setup must run before the dialog is shown or any other method is
 * called.
 */
#include "CreateGradientDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "GradientPictures.h"
#include "ToneCommon.h"
#include "TonesStrings.h"
#include "context/FunctionRecords.h"
#include "context/Kor.h"
#include "context/MainApp.h"
#include "controls/ColorDialog.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"

namespace tones {

namespace {

constexpr int kComboWidth = 260;
constexpr QSize kPreviewSize(240, 24);

// Needs a ResourceModuleScope on Strings() to be active in the caller, as Setup has.
QString CreateText(int id)
{
    return QString::fromStdString(ov::LoadResourceString(id));
}

QString Utf8(const std::string& text)
{
    return QString::fromStdString(text);
}

}  // namespace

// Creates no widgets; their pointers stay null until Setup.
CCreateGradient::CCreateGradient(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("1019");
}

void CCreateGradient::Setup(CKOR* context)
{
    ov::ResourceModuleScope scope(&Strings());
    m_context = context;
    m_low = 0;
    m_high = 255;
    // The colour count is set before SetKeys is called further down, which spreads the keys over
    // these 256 colours.
    m_new.SetSize(256);
    m_keyCount = 2;
    m_maxKeys = 256;

    setWindowTitle(CreateText(IDS_TONE_CREATE_GRADIENT));
    m_count = new QLabel;
    m_count->setObjectName("1055");
    m_gradients = new QComboBox;
    m_gradients->setObjectName("1052");
    m_gradients->setFixedWidth(kComboWidth);
    m_selectedName = new QLineEdit;
    m_selectedName->setObjectName("1053");
    m_previewArea = new QLabel;
    m_previewArea->setObjectName("1046");
    m_previewArea->setFixedSize(kPreviewSize);
    m_previewArea->setScaledContents(true);
    m_keyCountEdit = new QLineEdit;
    m_keyCountEdit->setObjectName("1047");
    // Steps from the stored count, not from the text in the field, and writes the clamped result
    // back.
    auto* spin = new SpinButtons([this](int steps) { SetKeyCount(m_keyCount + steps, true); });
    spin->setObjectName("1048");
    m_keys = new QComboBox;
    m_keys->setObjectName("1045");
    m_keys->setFixedWidth(kComboWidth);
    m_newName = new QLineEdit;
    m_newName->setObjectName("1054");
    auto* add = new QPushButton(CreateText(IDS_TONE_CG_ADD));
    add->setObjectName("1049");
    auto* remove = new QPushButton(CreateText(IDS_TONE_CG_DELETE));
    remove->setObjectName("1051");
    auto* ok = new QPushButton(CreateText(IDS_TONE_OK));
    ok->setObjectName("1");
    ok->setDefault(true);
    auto* cancel = new QPushButton(CreateText(IDS_TONE_CANCEL));
    cancel->setObjectName("2");

    auto* listRow = new QHBoxLayout;
    listRow->addWidget(new QLabel(CreateText(IDS_TONE_CG_LIST)));
    listRow->addWidget(m_count);
    listRow->addStretch();
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel(CreateText(IDS_TONE_CG_NAME_LABEL)));
    nameRow->addWidget(m_selectedName);
    auto* group = new QGroupBox(CreateText(IDS_TONE_CG_NEW_GROUP));
    auto* groupLayout = new QGridLayout(group);
    groupLayout->addWidget(m_previewArea, 0, 0, 1, 3);
    groupLayout->addWidget(new QLabel(CreateText(IDS_TONE_CG_KEYS_LABEL)), 1, 0);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(m_keyCountEdit);
    countRow->addWidget(spin);
    groupLayout->addLayout(countRow, 1, 1);
    groupLayout->addWidget(m_keys, 2, 0, 1, 3);
    groupLayout->addWidget(new QLabel(CreateText(IDS_TONE_CG_NAME_LABEL)), 3, 0);
    groupLayout->addWidget(m_newName, 3, 1, 1, 2);
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {ok, cancel, add, remove})
        buttons->addWidget(b);
    buttons->addStretch();
    auto* left = new QVBoxLayout;
    left->addLayout(listRow);
    left->addWidget(m_gradients);
    left->addLayout(nameRow);
    left->addWidget(group);
    // Installing the layout on the dialog gives the widgets created above their parent, so the
    // dialog deletes them.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(buttons);

    // Initialisation.
    m_set.Init(AppOf(context), m_high + 1, m_low, m_high);
    // The combo box is filled from m_set, so the set has to be initialised first.
    RefreshList();
    m_preview = QImage(kPreviewSize, QImage::Format_RGB32);
    // The black fill stays visible as a one-pixel frame, since DrawPreview paints only the inside.
    m_preview.fill(Qt::black);
    m_keyCountEdit->setText(Utf8(ov::FormatC("%i", m_keyCount)));
    m_new.SetKeys(m_keyCount);
    RefreshKeys();
    m_newName->setText(CreateText(IDS_TONE_NEW_GRADIENT));
    DrawPreview();

    // Signals are connected after the first fill, so setting the initial texts and selections does
    // not run the handlers.
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // While the user types, the count is applied but the text is left alone. Typing 12 passes
    // through "1", which is clamped to 2 keys; writing that back would spoil the second digit. The
    // catch blocks here and below keep exceptions from passing through Qt's event handling.
    connect(m_keyCountEdit, &QLineEdit::textEdited, this, [this] {
        try {
            SetKeyCount(ov::ParseLeadingInt(m_keyCountEdit->text().toStdString()), false);
        } catch (...) {
        }
    });
    // On Enter or loss of focus the clamped count replaces the typed text.
    connect(m_keyCountEdit, &QLineEdit::editingFinished, this, [this] {
        try {
            SetKeyCount(ov::ParseLeadingInt(m_keyCountEdit->text().toStdString()), true);
        } catch (...) {
        }
    });
    connect(m_gradients, qOverload<int>(&QComboBox::activated), this, [this](int) { ShowSelectedName(); });
    // Covers selection changes made by code, while activated also fires when the user picks the
    // current entry again.
    connect(m_gradients, qOverload<int>(&QComboBox::currentIndexChanged), this, [this](int) { ShowSelectedName(); });
    // Renames in memory only. The combo box shows pictures without names, so it needs no refill.
    connect(m_selectedName, &QLineEdit::editingFinished, this, [this] {
        try {
            const int i = m_gradients->currentIndex();
            if (i >= 0 && i < m_set.GetCount())
                m_set.SetName(i, m_selectedName->text().toStdString());
        } catch (...) {
        }
    });
    connect(add, &QPushButton::clicked, this, [this] {
        try {
            GRADIENT_FILE_ITEM& item = m_new.Item();
            // The item belongs to m_new and is reused for each Add, so the previous name is wiped
            // first.
            std::memset(item.name, 0, sizeof item.name);
            ov::Utf8ToCp1251Field(m_newName->text().toStdString(), item.name, sizeof item.name);
            item.index = 0;
            m_set.AddItem(item);
            RefreshList();
            // RefreshList keeps the old selection, so the new last entry is selected explicitly.
            m_gradients->setCurrentIndex(m_set.GetCount() - 1);
            ShowSelectedName();
        } catch (...) {
        }
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        try {
            // The last remaining gradient cannot be removed.
            if (m_set.GetCount() < 2)
                return;
            const int removed = std::max(m_gradients->currentIndex(), 0);
            m_set.RemoveItem(removed);
            RefreshList();
            // Selects the entry before the removed one: removing index 3 selects 2. Removing index
            // 0 leaves 0 selected, now the former second gradient.
            if (removed > 0) {
                m_gradients->setCurrentIndex(removed - 1);
                ShowSelectedName();
            }
        } catch (...) {
        }
    });
    // A double click inside the key combo box edits the selected key.
    m_keys->installEventFilter(this);
}

// Clamps the combo index to the set: with 3 gradients, -1 (no selection) gives 0 and 5 gives 2.
void CCreateGradient::ShowSelectedName()
{
    int i = m_gradients->currentIndex();
    i = std::min(i, m_set.GetCount() - 1);
    m_selectedName->setText(Utf8(m_set.GetNameUtf8(std::max(i, 0))));
}

void CCreateGradient::RefreshList()
{
    // Read before the refill replaces the entries; -1 on the first call becomes 0.
    const int previous = m_gradients->currentIndex();
    const QSize size = ComboPictureSize(m_gradients);
    std::vector<QImage> pictures;
    for (int i = 0; i < m_set.GetCount(); ++i)
        pictures.push_back(RampPicture(m_set, i, size));
    FillPictureCombo(m_gradients, pictures, previous < 0 ? 0 : previous);
    ShowSelectedName();
    m_count->setText(Utf8(ov::FormatC("%i", m_gradients->count())));
}

void CCreateGradient::RefreshKeys()
{
    const QSize full = ComboPictureSize(m_keys);
    // Half the picture width goes to the swatch, leaving room for the key number, which is shown
    // from 1.
    const QSize size(full.width() / 2, full.height());
    std::vector<QImage> swatches;
    std::vector<QString> texts;
    for (int k = 0; k < m_new.GetKeyCount(); ++k) {
        swatches.push_back(SwatchPicture(m_new.GetKey(k), size));
        texts.push_back(Utf8(ov::FormatC("   %i", k + 1)));
    }
    // Selects the first key each time; a caller that wants another one must select it afterwards,
    // as EditKey does.
    FillPictureCombo(m_keys, swatches, 0, &texts);
}

void CCreateGradient::DrawPreview()
{
    const int w = m_preview.width();
    const int h = m_preview.height();
    const int n = m_new.GetColorCount();
    const uint32_t* colors = m_new.GetColors();
    if (h > 2 && w > 2 && n > 0) {
        auto* first = reinterpret_cast<QRgb*>(m_preview.scanLine(1));
        // Maps column x to a colour by x * (n - 1) / (w - 1), in 64 bits against overflow. With
        // 256 colours and a width of 240, column 1 takes colour 1 and column 238 takes colour 253;
        // the end colours would fall on the frame. The top byte is set because Format_RGB32
        // expects 0xFF there.
        for (int x = 1; x < w - 1; ++x)
            first[x] = 0xFF000000u | colors[static_cast<int64_t>(n - 1) * x / (w - 1)];
        // The rows are identical, so row 1 is copied whole, black end pixels included.
        for (int y = 2; y < h - 1; ++y)
            std::memcpy(m_preview.scanLine(y), first, static_cast<size_t>(w) * 4);
    }
    m_previewArea->setPixmap(QPixmap::fromImage(m_preview));
}

// The single route for count changes, clamped to 2 to 256. SetKeys comes before the redraws, which
// read the keys and colours from m_new.
void CCreateGradient::SetKeyCount(int count, bool writeBack)
{
    m_keyCount = std::clamp(count, 2, m_maxKeys);
    if (writeBack)
        m_keyCountEdit->setText(Utf8(ov::FormatC("%i", m_keyCount)));
    m_new.SetKeys(m_keyCount);
    RefreshKeys();
    DrawPreview();
}

void CCreateGradient::EditKey(int key)
{
    // Also catches -1, the index of a combo box without a selection.
    if (key < 0 || key >= m_new.GetKeyCount())
        return;
    Ckor_ColorDialog dialog(FrameOf(m_context), nullptr);
    const uint32_t word = m_new.GetKey(key);
    // The dialog takes a colour reference: red in the low byte.
    const uint32_t reference = ((word >> 16) & 0xFF) | (word & 0xFF00) | ((word & 0xFF) << 16);
    // For example, the key 0x00FF8000 is passed as 0x000080FF.
    dialog.SetRGBColor(reference);
    if (dialog.DoModal() != 1)
        return;
    m_new.SetKey(key, dialog.GetRGBColor());
    RefreshKeys();
    m_keys->setCurrentIndex(key);
    DrawPreview();
}

bool CCreateGradient::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_keys && event->type() == QEvent::MouseButtonDblClick) {
        try {
            EditKey(m_keys->currentIndex());
        } catch (...) {
        }
        // Consumes the double click, so the combo box does not handle it too.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// The result is set to Accepted before the save, and an exception while saving does not change it.
// The save still finishes before exec returns to the caller.
void CCreateGradient::accept()
{
    QDialog::accept();
    try {
        m_set.SaveAll(AppOf(m_context));
    } catch (...) {
    }
}

// True only when the dialog ends with OK; a call that IsRun turns down, Cancel and an exception
// all give false.
bool CreateColorGradient(CKOR* context, OV_PARAM* param)
{
    try {
        if (!IsRun(param))
            return false;
        ov::ResourceModuleScope scope(&Strings());
        CCreateGradient dialog;
        dialog.Setup(context);
        return dialog.exec() == QDialog::Accepted;
    } catch (...) {
        return false;
    }
}

// Enabled under the same condition as the automatic tone commands, although the dialog edits only
// the gradient store.
bool CreateColorGradientCheck(CKOR* context, CCmdUI* update)
{
    return RasterLayerCheck(context, update);
}

}  // namespace tones

/*
 * Builds the TGA save dialog, keeps its widgets in step and turns their state back into
 * TGA_SAVE_OPTIONS. The colour-map size lives in m_mapSize rather than in the field, whose text is
 * empty until the map box is first toggled and may be half typed later. The size handlers carry
 * typed text into m_mapSize, and Options() reads it from there.
 */
#include "OptionTGASave.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

#include "TargaStrings.h"

namespace {

// The order is that of the radio buttons: the constructor and Options() use one index for both
// arrays.
const uint32_t kDepths[4] = {8, 16, 24, 32};

// A colour-map size as typed: 0, nothing and numbers above 65535 mean 256.
uint16_t SizeOf(const QString& text)
{
    bool ok = false;
    // Parsing in 64 bits lets the range test see the number as typed: 70000 gives 256, where a
    // cast alone would wrap to 4464.
    const qlonglong v = text.toLongLong(&ok);
    return ok && v >= 1 && v <= 65535 ? static_cast<uint16_t>(v) : 256;
}

}  // namespace

COptionTGASave::COptionTGASave(QWidget* parent, const TGA_SAVE_OPTIONS& options)
    : QDialog(parent)
    , m_mapSize(options.mapSize >= 1 ? options.mapSize : 256)
{
    setWindowTitle(QString::fromUtf8("Параметры TGA формата"));
    auto* layout = new QVBoxLayout(this);

    m_depthGroup = new QGroupBox(QString::fromUtf8(TgaString(IDS_TGA_RESOLUTION)), this);
    auto* depths = new QVBoxLayout(m_depthGroup);
    const char* labels[4] = {"&8 бит", "&16 бит", "&24 бита", "&32 бита"};
    int checked = 2;
    for (int i = 0; i < 4; ++i) {
        m_depth[i] = new QRadioButton(QString::fromUtf8(labels[i]), m_depthGroup);
        depths->addWidget(m_depth[i]);
        if (kDepths[i] == options.depth && i != 2)
            checked = i;
    }
    m_depth[checked]->setChecked(true);
    layout->addWidget(m_depthGroup);

    auto* mapGroup = new QGroupBox(QString::fromUtf8("Палитра"), this);
    auto* mapRow = new QHBoxLayout(mapGroup);
    m_colorMap = new QCheckBox(QString::fromUtf8("&Палитра"), mapGroup);
    m_size = new QLineEdit(mapGroup);
    // The pattern also accepts an empty text, so leaving a cleared field still emits
    // editingFinished and SizeLeft() can put 256 there.
    m_size->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_size));
    m_size->setEnabled(false);
    mapRow->addWidget(m_colorMap);
    mapRow->addWidget(m_size);
    mapRow->addWidget(new QLabel(QString::fromUtf8(" - размер"), mapGroup));
    layout->addWidget(mapGroup);

    m_compression = new QCheckBox(QString::fromUtf8("&Сжатие (RLE)"), this);
    layout->addWidget(m_compression);

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8("&Сохранить"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QString::fromUtf8("&Отмена"), QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_colorMap, &QCheckBox::toggled, this, [this](bool on) { ColorMapToggled(on); });
    // textEdited fires for the user's edits only, so the setText calls in the handlers do not come
    // back through SizeEdited().
    connect(m_size, &QLineEdit::textEdited, this, [this] { SizeEdited(); });
    connect(m_size, &QLineEdit::editingFinished, this, [this] { SizeLeft(); });
}

void COptionTGASave::ColorMapToggled(bool on)
{
    m_size->setText(QString::number(m_mapSize));
    m_size->setEnabled(on);
    m_depthGroup->setTitle(QString::fromUtf8(TgaString(on ? IDS_TGA_MAP_DEPTH : IDS_TGA_RESOLUTION)));
}

void COptionTGASave::SizeEdited()
{
    // The text is left as typed, so a cleared field counts as 256 until the next digit arrives.
    m_mapSize = SizeOf(m_size->text());
}

void COptionTGASave::SizeLeft()
{
    m_mapSize = SizeOf(m_size->text());
    // Shows the size really in force: 0 turns into 256 and 007 into 7.
    m_size->setText(QString::number(m_mapSize));
}

TGA_SAVE_OPTIONS COptionTGASave::Options() const
{
    TGA_SAVE_OPTIONS o;
    for (int i = 0; i < 4; ++i)
        if (m_depth[i]->isChecked())
            o.depth = kDepths[i];
    o.colorMap = m_colorMap->isChecked() ? 1 : 0;
    o.compression = m_compression->isChecked() ? 1 : 0;
    // Filled in with the colour map off too; it is then the size given at the start or last typed.
    o.mapSize = m_mapSize;
    return o;
}

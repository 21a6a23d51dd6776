/*
 * Builds small gradient and colour pictures and loads them into combo boxes. ComboPictureSize
 * gives the size, the picture functions draw an opaque image inside a black frame, and
 * FillPictureCombo turns the images into icons; SpinButtons separately forwards arrow steps to a
 * callback.
 */
#include "GradientPictures.h"

#include <QApplication>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

#include "GradientSet.h"

namespace tones {

QSize ComboPictureSize(const QComboBox* combo)
{
    QStyle* style = combo->style();
    const int edge = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, combo);
    const int scroll = style->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, combo);
    // The floor of 3 leaves one pixel inside the one-pixel frame, even for a very narrow combo.
    const int width = std::max(combo->width() - 2 * edge - scroll - 1, 3);
    const int height = std::max(combo->fontMetrics().height() + 4, 3);
    return QSize(width, height);
}

QImage RampPicture(CGradientSet& set, int i, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    if (i < 0 || i >= set.GetCount())
        return picture;
    const int w = size.width();
    // Spreads the whole ramp over w colours. Output() is read after this call because a new size
    // replaces the buffer. A width of 100 shows colours 0 to 97 in columns 1 to 98.
    set.SampleTo(w, i, 0, 0, w - 1, 0);
    const uint32_t* colors = set.Output();
    for (int y = 1; y < size.height() - 1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 1; x < w - 1; ++x)
            row[x] = 0xFF000000u | colors[x - 1];
    }
    return picture;
}

QImage SwatchPicture(uint32_t color, QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(Qt::black);
    for (int y = 1; y < size.height() - 1; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 1; x < size.width() - 1; ++x)
            row[x] = 0xFF000000u | (color & 0x00FFFFFFu);
    }
    return picture;
}

uint32_t PictureColor(const QImage& picture, int x, int y)
{
    return picture.pixel(x, y) & 0x00FFFFFFu;
}

void FillPictureCombo(QComboBox* combo, const std::vector<QImage>& pictures, int selection,
                      const std::vector<QString>* texts)
{
    // Clearing and refilling would otherwise emit index changes and run handlers for a choice the
    // user did not make.
    const QSignalBlocker block(combo);
    combo->clear();
    if (!pictures.empty())
        combo->setIconSize(pictures.front().size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        const QString text = texts && i < texts->size() ? (*texts)[i] : QString();
        combo->addItem(QIcon(QPixmap::fromImage(pictures[i])), text);
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(std::clamp(selection, 0, combo->count() - 1));
}

SpinButtons::SpinButtons(std::function<void(int)> step, QWidget* parent)
    : QAbstractSpinBox(parent)
    , m_step(std::move(step))
{
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    lineEdit()->setReadOnly(true);
    setFixedWidth(18 + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth));
}

// Hands the step on without changing a value or text of its own; with an empty callback it does
// nothing.
void SpinButtons::stepBy(int steps)
{
    if (m_step)
        m_step(steps);
}

}  // namespace tones

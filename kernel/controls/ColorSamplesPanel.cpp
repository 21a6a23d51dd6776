#include "controls/ColorSamplesPanel.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/ColorDialog.h"
#include "controls/ColorPicking.h"
#include "controls/WndImage.h"
#include "platform/Cp1251.h"
#include "platform/Numbers.h"
#include "raster/ColorItem.h"
#include "raster/ColorProfile.h"
#include "raster/FileInfo.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"

namespace {

const int kSelectedTexts[4] = {1050, 1052, 1054, 1055};
const int kOldTexts[4] = {1057, 1058, 1059, 1060};

// The old colour's label is broken after its 24th character when it is longer than 25.
QString BreakLabel(const std::string& label)
{
    QString text = QString::fromStdString(label);
    // Characters of the text, not bytes: count code points.
    const auto points = text.toUcs4();
    const auto* p = reinterpret_cast<const char32_t*>(points.constData());
    if (points.size() > 25)
        return QString::fromUcs4(p, 24) + QLatin1Char('\n') + QString::fromUcs4(p + 24, points.size() - 24);
    return text;
}

}  // namespace

CColorSamples::CColorSamples(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint)
    , m_item(std::make_unique<Ckor_ColorItem>())
    , m_old(std::make_unique<Ckor_ColorItem>())
{
    setObjectName(QStringLiteral("182"));
    setWindowTitle(QStringLiteral("Библиотеки цветов"));
    BuildControls();
}

CColorSamples::~CColorSamples() = default;

Ckor_MainApp* CColorSamples::App() const { return m_frame ? m_frame->GetApp() : nullptr; }

void CColorSamples::Init(Ckor_ColorDialog* dialog, Ckor_MainFrame* frame)
{
    m_dialog = dialog;
    m_frame = frame;
    m_item = std::make_unique<Ckor_ColorItem>(App());
    m_old = std::make_unique<Ckor_ColorItem>(App());
    m_samples->Attach(frame, this);
}

QLabel* CColorSamples::GetText(int id) const
{
    return findChild<QLabel*>(QString::number(id));
}

void CColorSamples::BuildControls()
{
    auto placeholder = [this](int id, int childId, QRect geometry) {
        auto* frame = new QFrame(this);
        frame->setObjectName(QString::number(id));
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        frame->setGeometry(geometry);
        (void)childId;
        return frame;
    };
    auto* label = new QLabel(QStringLiteral("Цветой набор"), this);
    label->setGeometry(10, 10, 100, 24);
    m_combo = new QComboBox(this);
    m_combo->setObjectName(QStringLiteral("1049"));
    m_combo->setGeometry(112, 10, 318, 24);
    connect(m_combo, &QComboBox::activated, this, [this](int index) { ChooseBook(index); });

    QFrame* book = placeholder(1018, 20565, QRect(10, 42, 420, 300));
    m_samples = new CWndImageSamples(book);
    m_samples->setObjectName(QStringLiteral("20565"));
    m_samples->setGeometry(2, 2, 416, 296);

    QFrame* strip = placeholder(1051, 5140, QRect(10, 348, 420, 18));
    m_strip = new CWndImage(strip);
    m_strip->setObjectName(QStringLiteral("5140"));
    m_strip->setGeometry(2, 2, 416, 14);
    m_strip->SetCallback(&CColorSamples::StripCallback);

    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName(QStringLiteral("1053"));
    m_slider->setTickPosition(QSlider::NoTicks);
    m_slider->setGeometry(10, 370, 420, 22);
    m_slider->setRange(0, 0);
    connect(m_slider, &QSlider::valueChanged, this, [this](int v) {
        if (!m_updatingSlider)
            m_samples->ShowSpread(v, false);
    });

    QFrame* preview = placeholder(1017, 5138, QRect(440, 42, 84, 64));
    m_preview = new CWndImage(preview);
    m_preview->setObjectName(QStringLiteral("5138"));
    m_preview->setGeometry(2, 2, 80, 60);
    m_preview->SetCallback(&CColorSamples::PreviewCallback);

    int y = 112;
    for (int id : {1050, 1052, 1054, 1055, 1056}) {
        auto* text = new QLabel(this);
        text->setObjectName(QString::number(id));
        text->setGeometry(440, y, 200, id == 1056 ? 34 : 18);
        y += 20;
    }
    y += 20;
    for (int id : {1057, 1058, 1059, 1060, 1061}) {
        auto* text = new QLabel(this);
        text->setObjectName(QString::number(id));
        text->setGeometry(440, y, 200, id == 1061 ? 34 : 18);
        y += 20;
    }

    auto button = [this](int id, const QString& text, int top, int result) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::number(id));
        b->setGeometry(540, top, 100, 26);
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, result] {
            if (result == 3) {
                if (Ckor_ColorsManager* manager = App() && App()->GetAppVariables()
                                                      ? App()->GetAppVariables()->GetColorsManager()
                                                      : nullptr)
                    manager->SetActiveBook(m_combo->currentIndex());
                const QRect g = geometry();
                if (m_dialog) {
                    m_dialog->SetWindowRect(ov::RECT{g.left(), g.top(), g.right() + 1, g.bottom() + 1});
                    m_dialog->SetColorItem(m_item.get());
                }
            }
            done(result);
        });
        return b;
    };
    button(1, QStringLiteral("OK"), 10, 1)->setDefault(true);
    button(2, QStringLiteral("Отмена"), 42, 2);
    button(3, QStringLiteral("Палитра"), 74, 3);
    setFixedSize(650, 400);
}

void CColorSamples::SetColorItem(const Ckor_ColorItem& item)
{
    *m_item = item;
}

const Ckor_ColorItem& CColorSamples::DialogColor() const
{
    const Ckor_ColorItem* current = m_dialog ? m_dialog->GetCurrentColor() : nullptr;
    return current ? *current : *m_old;
}

void CColorSamples::SelectNearest(const Ckor_ColorItem& item)
{
    if (m_book.GetSize() == 0)
        return;
    m_samples->Select(m_book.GetNearestIndex(&item));
}

std::string CColorSamples::CatalogueFolder()
{
    std::string presets;
    if (Ckor_AppVariables* vars = App() ? App()->GetAppVariables() : nullptr)
        vars->GetPathAppPresets(presets);
    const std::string folder = presets + "/ColorsCatalogue";
    const QString path = QString::fromStdString(folder);
    // A failure to make it shows as an empty catalogue.
    if (!QFileInfo(path).isDir())
        QDir().mkpath(path);
    return folder;
}

void CColorSamples::ListBooks()
{
    m_catalogue.clear();
    Ckor_FileManager* files = App() ? App()->GetFileManager() : nullptr;
    const QDir folder(QString::fromStdString(CatalogueFolder()));
    const QFileInfoList entries = folder.entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix().compare(QLatin1String("ovb"), Qt::CaseInsensitive) != 0)
            continue;
        const std::string path = entry.absoluteFilePath().toStdString();
        if (files && files->IsFileValid(path.c_str()))
            m_catalogue.push_back(path);
    }
}

std::vector<std::string> CColorSamples::BookNames()
{
    std::vector<std::string> names;
    Ckor_FileManager* files = App() ? App()->GetFileManager() : nullptr;
    for (const std::string& path : m_catalogue) {
        std::string name;
        if (files) {
            COV_FileInfo info(App());
            files->GetFileInfo(path.c_str(), &info);
            // A file without a readable first book keeps its place with an empty name.
            if (!ov::ReadColorBookRecord(info.GetItem(0), &name, nullptr))
                name.clear();
        }
        names.push_back(name);
    }
    return names;
}

void CColorSamples::LoadBook(int index)
{
    if (index < 0 || index >= static_cast<int>(m_catalogue.size()))
        return;
    m_book.RemoveAll();
    Ckor_FileManager* files = App() ? App()->GetFileManager() : nullptr;
    COV_FileInfo* file = files ? files->Open(m_catalogue[static_cast<size_t>(index)].c_str()) : nullptr;
    if (!file)
        return;
    std::vector<Ckor_ColorSamples> books;
    for (int i = 0; i < file->GetSize(); ++i) {
        int count = 0;
        // Only descriptions that read as books are loaded; the others are skipped.
        if (!ov::ReadColorBookRecord(file->GetItem(i), nullptr, &count))
            continue;
        Ckor_ColorSamples book;
        book.SetSize(count);
        files->Read(file, i, static_cast<void*>(&book));
        books.push_back(std::move(book));
    }
    files->Close(file);
    if (books.empty())
        return;
    m_book.SetName(books.front().GetName());
    m_book.SetDescription(books.front().GetDescription());
    m_book.SetCountOnPage(books.front().GetCountOnPage());
    for (const Ckor_ColorSamples& book : books)
        for (int i = 0; i < book.GetSize(); ++i)
            m_book.Add(*book.GetAt(i));
}

void CColorSamples::ChooseBook(int index)
{
    LoadBook(index);
    if (index >= 0 && index < m_combo->count())
        m_combo->setCurrentIndex(index);
    m_samples->Reset();
    m_updatingSlider = true;
    m_slider->setRange(0, std::max(m_samples->GetSpreadCount() - 1, 0));
    m_slider->setValue(m_samples->GetSpread());
    m_updatingSlider = false;
    DrawStrip();
    SelectNearest(DialogColor());
}

void CColorSamples::DrawStrip()
{
    if (!m_strip->GetBits())
        return;
    const int w = m_strip->GetImageWidth();
    const int h = m_strip->GetImageHeight();
    const QColor face = palette().color(QPalette::Button);
    const int spreads = m_samples->GetSpreadCount();
    const int perSpread = m_samples->GetPerSpread();
    for (int x = 0; x < w; ++x) {
        uint32_t c = static_cast<uint32_t>(face.red()) | (static_cast<uint32_t>(face.green()) << 8) |
                     (static_cast<uint32_t>(face.blue()) << 16);
        if (spreads > 0) {
            const int spread = std::min(x * spreads / w, spreads - 1);
            if (const Ckor_ColorItem* item = m_book.GetAt(spread * perSpread))
                c = item->GetRGB();
        }
        for (int y = 0; y < h; ++y) {
            uint8_t* p = m_strip->GetRow(y) + 3 * x;
            p[0] = static_cast<uint8_t>((c >> 16) & 0xFF);
            p[1] = static_cast<uint8_t>((c >> 8) & 0xFF);
            p[2] = static_cast<uint8_t>(c & 0xFF);
        }
    }
    m_strip->update();
}

void CColorSamples::UpdatePreview()
{
    if (!m_preview->GetBits())
        return;
    const int w = m_preview->GetImageWidth();
    const int h = m_preview->GetImageHeight();
    Ckor_MainColorProfile* profile = ov::MainColorProfileOf(App());
    HTRANSFORM t = profile && profile->IsColorManagment() ? profile->GetTransform(m_item->GetColorMode()) : nullptr;
    auto fill = [&](int from, int to, uint32_t c) {
        for (int y = from; y < to; ++y) {
            uint8_t* row = m_preview->GetRow(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = static_cast<uint8_t>((c >> 16) & 0xFF);
                row[3 * x + 1] = static_cast<uint8_t>((c >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<uint8_t>(c & 0xFF);
            }
        }
    };
    fill(h / 2, h, m_item->GetRGB(t));
    if (m_paintOld) {
        fill(0, h / 2, m_old->GetScrColor());
        m_paintOld = 0;
    }
    m_preview->update();
}

void CColorSamples::FillReadouts(const Ckor_ColorItem& item, const int ids[4], int labelId, bool old)
{
    QStringList texts;
    const int mode = item.GetColorMode();
    const double* c = item.GetComponents();
    auto pct = [](double v) { return static_cast<int>(100.0 * v); };
    switch (mode) {
    case 1:
        // The grey readout shows the brightness as a percentage, as the colour page does.
        texts << QString::fromStdString(ov::FormatC("K:  %.2f%%", 100.0 * item.GetBrightness()));
        break;
    case 2: {
        const uint32_t rgb = item.GetRGB();
        texts << QString::fromStdString(ov::FormatC("R:  %i", static_cast<int>(rgb & 0xFF)))
              << QString::fromStdString(ov::FormatC("G:  %i", static_cast<int>((rgb >> 8) & 0xFF)))
              << QString::fromStdString(ov::FormatC("B:  %i", static_cast<int>((rgb >> 16) & 0xFF)));
        break;
    }
    case 3:
        texts << QString::fromStdString(ov::FormatC("H:  %i", static_cast<int>(c[0])))
              << QString::fromStdString(ov::FormatC("S:  %i %%", pct(c[1])))
              << QString::fromStdString(ov::FormatC("B:  %i %%", pct(c[2])));
        break;
    case 4:
        texts << QString::fromStdString(ov::FormatC("H:  %i", static_cast<int>(c[0])))
              << QString::fromStdString(ov::FormatC("L:  %i %%", pct(c[1])))
              << QString::fromStdString(ov::FormatC("S:  %i %%", pct(c[2])));
        break;
    case 5:
        texts << QString::fromStdString(ov::FormatC("L:  %i", static_cast<int>(c[0])))
              << QString::fromStdString(ov::FormatC("a:  %i", static_cast<int>(c[1])))
              << QString::fromStdString(ov::FormatC("b:  %i", static_cast<int>(c[2])));
        break;
    case 6:
        texts << QString::fromStdString(ov::FormatC("C:  %i %%", pct(c[0])))
              << QString::fromStdString(ov::FormatC("M:  %i %%", pct(c[1])))
              << QString::fromStdString(ov::FormatC("Y:  %i %%", pct(c[2])))
              << QString::fromStdString(ov::FormatC("K:  %i %%", pct(c[3])));
        break;
    default: break;
    }
    for (int i = 0; i < 4; ++i) {
        QLabel* text = GetText(ids[i]);
        if (!text)
            continue;
        text->setVisible(i < texts.size());
        text->setText(i < texts.size() ? texts[i] : QString());
    }
    if (QLabel* label = GetText(labelId))
        label->setText(old ? BreakLabel(item.GetLabel()) : QString::fromStdString(item.GetLabel()));
}

void CColorSamples::OnSamplesSelect(int index)
{
    const Ckor_ColorItem* swatch = m_book.GetAt(index);
    if (!swatch)
        return;
    *m_item = *swatch;
    m_updatingSlider = true;
    m_slider->setValue(index / std::max(m_samples->GetPerSpread(), 1));
    m_updatingSlider = false;
    UpdatePreview();
    FillReadouts(*m_item, kSelectedTexts, 1056, false);
}

void CColorSamples::OnSamplesSpread(int spread)
{
    m_updatingSlider = true;
    m_slider->setValue(spread);
    m_updatingSlider = false;
}

void CColorSamples::OnStrip(const double position[2])
{
    const int spreads = m_samples->GetSpreadCount();
    if (spreads <= 0)
        return;
    m_samples->ShowSpread(static_cast<int>((spreads - 1) * position[0]), true);
}

void CColorSamples::OnPreview(const double position[2])
{
    // The lower half shows the old colour: a click there goes back to the nearest swatch.
    if (position[1] < 0.5)
        SelectNearest(DialogColor());
}

void CColorSamples::StripCallback(CWndImage*, QWidget* parent, const double position[2])
{
    if (auto* panel = dynamic_cast<CColorSamples*>(parent ? parent->window() : nullptr))
        panel->OnStrip(position);
}

void CColorSamples::PreviewCallback(CWndImage*, QWidget* parent, const double position[2])
{
    if (auto* panel = dynamic_cast<CColorSamples*>(parent ? parent->window() : nullptr))
        panel->OnPreview(position);
}

int CColorSamples::DoModal()
{
    Ckor_MainApp* app = App();
    QPointer<QWidget> focus = QApplication::focusWidget();
    QWidget* frameWindow = dynamic_cast<QWidget*>(m_frame);
    const bool frameEnabled = frameWindow ? frameWindow->isEnabled() : true;

    m_radius = std::max(ov::PickerRadiusSetting(app), 0);
    m_slider->setSingleStep(1);
    m_slider->setPageStep(10);
    if (m_rect.left || m_rect.top || m_rect.right || m_rect.bottom)
        move(m_rect.left, m_rect.top);
    *m_old = *m_item;
    m_paintOld = 1;
    FillReadouts(*m_old, kOldTexts, 1061, true);
    FillReadouts(*m_item, kSelectedTexts, 1056, false);
    m_strip->CreateImage();
    m_preview->CreateImage();
    ListBooks();
    m_combo->clear();
    for (const std::string& name : BookNames())
        m_combo->addItem(QString::fromStdString(name));
    Ckor_ColorsManager* manager = app && app->GetAppVariables() ? app->GetAppVariables()->GetColorsManager() : nullptr;
    m_book.RemoveAll();
    ChooseBook(manager ? manager->GetActiveBook() : 0);
    UpdatePreview();

    if (frameWindow)
        frameWindow->setEnabled(true);
    int result = 2;
    {
        ov::PanelHooks hooks(
            this, m_radius,
            [this](uint32_t color) {
                Ckor_ColorItem picked;
                picked.SetRGB(color);
                SelectNearest(picked);
                raise();
            },
            nullptr);
        QEventLoop loop;
        const auto connection = connect(this, &QDialog::finished, &loop, [&loop](int r) { loop.exit(r); });
        show();
        raise();
        activateWindow();
        result = loop.exec();
        disconnect(connection);
    }
    hide();
    if (frameWindow)
        frameWindow->setEnabled(frameEnabled);
    if (focus)
        focus->setFocus();
    return result == 1 || result == 3 ? result : 2;
}

/*
 * Lets the user choose files of the registered formats in a Qt dialog with an information panel
 * and a preview, and hands the paths to the caller. Ckor_OpenFileDialog is the caller's side: it
 * builds the filter from class names, creates the COpenFileDialog, runs it and keeps the paths,
 * passing creation and running to the main thread when needed. In the dialog a changed selection
 * goes through OnSelectionChanged to ShowInfo, which fills the labels and the preview. The filter
 * index is restored at creation and saved after an accepted run.
 */
#include "view/OpenFileDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <cstdarg>
#include <memory>

#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "context/MainThreadCall.h"
#include "core/Attributes.h"
#include "geo/GeoInfo.h"
#include "geo/XMLGeoProjection.h"
#include "platform/Numbers.h"
#include "platform/StringTable.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"
#include "registry/RegisterClasses.h"
#include "services/FileManager.h"
#include "view/Preview.h"

namespace {

// Read at each modal run and swapped by SetModalHook; the atomic allows that from different
// threads. Null means the real dialog runs.
std::atomic<Ckor_OpenFileDialog::ModalHook> g_openModalHook{nullptr};

// A text of the program's table under the application's module state; the program's own
// wording when there is no table (kernel tests).
QString OpenDialogText(Ckor_MainApp* app, int id, const char* fallback)
{
    ov::ResourceModuleScope scope(app ? app->GetModuleState() : ov::CurrentResourceModule());
    std::string text = ov::LoadResourceString(id);
    return QString::fromStdString(text.empty() ? std::string(fallback) : text);
}

QStringList SplitFilter(const std::string& filter)
{
    // Empty parts must stay, because texts and patterns are paired by position; dropping one would
    // shift the pairs after it.
    return QString::fromStdString(filter).split(QLatin1Char('|'), Qt::KeepEmptyParts);
}

Ckor_AttributeValue* OpenSetting(Ckor_MainApp* app, const char* name, uint32_t type, uint32_t size)
{
    Ckor_Attributes* settings = app ? app->GetAttributes() : nullptr;
    return settings ? settings->Add("OpenFileSection", name, type, size, 6) : nullptr;
}

}  // namespace

namespace ov {

// The filter is a list of description and pattern pairs ended by an empty pair. "TIFF
// (*.tif)|*.tif;*.tiff||" becomes the one Qt filter "TIFF (*.tif *.tiff)"; a last part without a
// partner is ignored.
QStringList OpenDialogNameFilters(const std::string& filter)
{
    const QStringList parts = SplitFilter(filter);
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        QStringList patterns;
        for (QString pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            pattern = pattern.trimmed();
            // "*.*" would hide the files without a point.
            patterns << (pattern == QStringLiteral("*.*") ? QStringLiteral("*") : pattern);
        }
        // Descriptions that show their patterns already ("Все Файлы (*.*)") take the clean list
        // in their place: Qt reads the patterns from the last parentheses.
        QString text = parts[i];
        const qsizetype open = text.lastIndexOf(QStringLiteral(" ("));
        if (text.endsWith(QLatin1Char(')')) && open >= 0)
            text.truncate(open);
        filters << text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

// Keeps the patterns alone, so that a reworded or translated description does not invalidate a
// stored index: "A|*.a|B|*.b||" gives "*.a|*.b|".
std::string OpenDialogFilterSignature(const std::string& filter)
{
    const QStringList parts = SplitFilter(filter);
    QString signature;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break;
        signature += parts[i + 1] + QLatin1Char('|');
    }
    return signature.toStdString();
}

std::string OpenDialogColorModeText(int colorMode)
{
    switch (colorMode) {
    case 1: return "Серое  (черно-белое)";
    case 2: return "Цветное ( RGB )";
    case 3: return "Цветное ( HSB  )";
    case 4: return "Цветное ( HLS  )";
    case 5: return "Цветное ( Lab )";
    case 6: return "Цветное ( CMYK  )";
    case 10: return "Двухтоновое";
    case 11: return "Палитра";
    default: return "Неизвестное";
    }
}

std::string OpenDialogPixelTypeText(int pixelType)
{
    // Pixel types count from 1, hence the shift: 1 is "unsigned char" and 10 "double complex".
    // ShowInfo passes 0 for a file without bands and gets "unknown".
    static const char* const kTexts[] = {"unsigned char", "char",  "unsigned short", "short",         "unsigned long",
                                         "long",          "float", "double",         "float complex", "double complex"};
    return pixelType >= 1 && pixelType <= 10 ? kTexts[pixelType - 1] : "unknown";
}

std::string OpenDialogFileSizeText(long long bytes)
{
    // A megabyte is 1000000 bytes here: 2500000 gives "2.500  Mb".
    return FormatC("%.3f", static_cast<double>(bytes) / 1000000.0) + "  Mb";
}

}  // namespace ov

namespace {

// The colour-mode entries of the program's table, by mode.
int ColorModeEntry(int mode)
{
    // The cases must match those of OpenDialogColorModeText, since ShowInfo takes the table text
    // from here and the fallback from there for the same mode.
    switch (mode) {
    case 1: return 140;
    case 2: return 139;
    case 3: return 163;
    case 4: return 162;
    case 5: return 143;
    case 6: return 164;
    case 10: return 141;
    case 11: return 142;
    default: return 144;
    }
}

}  // namespace

// ------------------------------------------------------------------------------ COpenFileDialog

COpenFileDialog::COpenFileDialog(Ckor_MainFrame* frame, const std::string& filter, bool newStyle, QWidget* parent)
    : QFileDialog(parent), m_frame(frame), m_filter(filter), m_nameFilters(ov::OpenDialogNameFilters(filter)),
      m_newStyle(newStyle)
{
    setObjectName("COpenFileDialog");
    // Our panel needs Qt's own dialog; several files can always be chosen, and they must exist.
    setOption(QFileDialog::DontUseNativeDialog, true);
    setFileMode(QFileDialog::ExistingFiles);
    setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_nameFilters.isEmpty())
        setNameFilters(m_nameFilters);
    // Comes after setNameFilters, because a filter can be selected only once the dialog has its
    // list.
    LoadFilterIndex();
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { OnSelectionChanged(path); });
    // The new style has no panel, so the labels, boxes and preview are not created and the code
    // that fills them leaves early.
    if (!m_newStyle)
        InitPanel();
}

COpenFileDialog::~COpenFileDialog()
{
    // The preview's window and document go before the dialog's windows.
    delete m_preview;
    m_preview = nullptr;
}

Ckor_MainApp* COpenFileDialog::App() const { return m_frame ? m_frame->GetApp() : nullptr; }

void COpenFileDialog::InitPanel()
{
    if (m_panel)
        return;
    m_openEdit = 0;
    m_panel = new QWidget(this);
    m_panel->setObjectName("129");
    auto* grid = new QGridLayout(m_panel);
    grid->setContentsMargins(0, 0, 0, 0);
    struct Row {
        const char* label;
        const char* initial;
    };
    // One index serves this table, m_fields and kOpenInfoIds, so a row moved here has to move in
    // the other two as well.
    static const Row kRows[FieldCount] = {
        {"Тип файла:", "неизвестен"},   {"Количество слоев:", "0"}, {"Цветовой формат:", "неизвестен"},
        {"Цветовых диапазонов:", "0"},  {"Тип пиксела:", "неизвестен"}, {"Ширина:", "0"},
        {"Высота:", "0"},               {"Описание:", "неизвестно"}, {"Проекция:", "неизвестна"},
        {"Размер файла:", "0"},
    };
    m_editBox = new QCheckBox(QStringLiteral("Открыть для редактирования"), m_panel);
    m_editBox->setObjectName("1005");
    grid->addWidget(m_editBox, 0, 0, 1, 2);
    for (int i = 0; i < FieldCount; ++i) {
        grid->addWidget(new QLabel(QString::fromUtf8(kRows[i].label), m_panel), i + 1, 0);
        m_fields[static_cast<size_t>(i)] = new QLabel(QString::fromUtf8(kRows[i].initial), m_panel);
        m_fields[static_cast<size_t>(i)]->setObjectName(QString::number(kOpenInfoIds[static_cast<size_t>(i)]));
        grid->addWidget(m_fields[static_cast<size_t>(i)], i + 1, 1);
    }
    m_previewFrame = new QWidget(m_panel);
    m_previewFrame->setObjectName("1000");
    m_previewFrame->setMinimumSize(200, 160);
    grid->addWidget(m_previewFrame, 0, 2, FieldCount + 1, 1);
    m_previewBox = new QCheckBox(QStringLiteral("Предпросмотр"), m_panel);
    m_previewBox->setObjectName("1009");
    grid->addWidget(m_previewBox, FieldCount + 1, 2);
    grid->setColumnStretch(2, 1);
    // Qt's own dialog lays itself out in a grid; the panel takes a new row below it over all
    // columns.
    if (auto* dialogGrid = qobject_cast<QGridLayout*>(layout()))
        dialogGrid->addWidget(m_panel, dialogGrid->rowCount(), 0, 1, dialogGrid->columnCount());

    // The preview fills the frame, 2 pixels in from every side.
    m_preview = new CPreview(App());
    m_preview->Create(m_previewFrame, ov::RECT{2, 2, 198, 158});
    m_previewOn = 1;
    m_editBox->setChecked(false);
    m_previewBox->setChecked(true);
    // clicked fires for the user's clicks and not for setChecked, so OnSelectionChanged can set
    // the boxes without flipping the flags.
    connect(m_editBox, &QCheckBox::clicked, this, [this] { OnEditClicked(); });
    connect(m_previewBox, &QCheckBox::clicked, this, [this] { OnPreviewClicked(); });
}

int COpenFileDialog::GetFilterIndex() const
{
    const qsizetype at = m_nameFilters.indexOf(selectedNameFilter());
    return at < 0 ? 1 : static_cast<int>(at) + 1;
}

void COpenFileDialog::SetFilterIndex1(int index)
{
    if (index < 1 || index > GetFilterCount())
        index = 1;
    if (!m_nameFilters.isEmpty())
        selectNameFilter(m_nameFilters[index - 1]);
}

void COpenFileDialog::LoadFilterIndex()
{
    int index = 1;
    Ckor_AttributeValue* stored = OpenSetting(App(), "Filter", OV_ATTR_STRING, 10001);
    Ckor_AttributeValue* storedIndex = OpenSetting(App(), "CurSelIndex", OV_ATTR_INT, 0);
    // An index means something only in the list it was saved for; with other patterns the dialog
    // starts at the first filter.
    if (stored && storedIndex && stored->GetString() == ov::OpenDialogFilterSignature(m_filter))
        index = storedIndex->GetInt();
    // A stored index comes from the settings file: one outside the list starts at the first.
    SetFilterIndex1(index);
}

void COpenFileDialog::SaveFilterIndex()
{
    Ckor_AttributeValue* stored = OpenSetting(App(), "Filter", OV_ATTR_STRING, 10001);
    Ckor_AttributeValue* storedIndex = OpenSetting(App(), "CurSelIndex", OV_ATTR_INT, 0);
    // Both values are written or neither, since the index is checked against the signature when it
    // is loaded.
    if (!stored || !storedIndex)
        return;
    stored->SetString(ov::OpenDialogFilterSignature(m_filter).c_str(), 0);
    storedIndex->SetInt(GetFilterIndex(), 0);
}

int COpenFileDialog::DoModal()
{
    int result = 2;
    // An installed hook stands in for exec and its return value is used as it is: 1 accepted, 2
    // cancelled.
    if (Ckor_OpenFileDialog::ModalHook hook = g_openModalHook.load())
        result = hook(this);
    else
        result = exec() == QDialog::Accepted ? 1 : 2;
    if (result == 1)
        SaveFilterIndex();
    return result;
}

void COpenFileDialog::SetAllFields(const QString& text)
{
    for (QLabel* field : m_fields)
        if (field)
            field->setText(text);
}

QString COpenFileDialog::FieldText(Field field) const
{
    QLabel* label = m_fields[static_cast<size_t>(field)];
    return label ? label->text() : QString();
}

void COpenFileDialog::OnSelectionChanged(const QString& path)
{
    if (m_newStyle)
        return;
    // Stored before the empty check, so that after the selection is cleared a click on the preview
    // box does not load the old file again; the labels keep their last texts.
    m_current = path;
    if (path.isEmpty())
        return;
    ShowInfo(path.toStdString());
    m_editBox->setChecked(m_openEdit != 0);
    m_previewBox->setChecked(m_previewOn != 0);
}

// Asks the file manager for the file's objects, fills the labels from the first one and previews
// the first raster, which may be another: with a vector object at 0 and a raster at 1, object 1 is
// previewed.
void COpenFileDialog::ShowInfo(const std::string& path)
{
    if (!m_panel)
        return;
    Ckor_MainApp* app = App();
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    COV_FileInfo info(app);
    const int reader = files ? files->GetFileInfo(path.c_str(), &info) : -1;
    int rasterObject = -1;
    if (reader < 0) {
        // This also covers the size label, which is filled again further down, so an unknown
        // format still shows its size.
        SetAllFields(OpenDialogText(app, 146, "Неизвестно"));
    } else if (info.count > 0 && info.items && info.items[0]) {
        COV_ObjectInfo* first = info.items[0];
        Ckor_RegisterClass* registered = first->GetRegisterClass();
        const char* className = registered ? registered->GetNameClass() : nullptr;
        if (className && std::string(className) == "RASTER") {
            auto* image = static_cast<COV_ImageInfo*>(first);
            const int bands = image->GetBandCount();
            m_fields[Objects]->setText(QString::fromStdString(ov::FormatC("%i", static_cast<int>(info.count))));
            m_fields[Type]->setText(OpenDialogText(app, 210, "Растровое изображение"));
            m_fields[ColorMode]->setText(OpenDialogText(app, ColorModeEntry(image->GetColorMode()),
                                                        ov::OpenDialogColorModeText(image->GetColorMode()).c_str()));
            m_fields[Bands]->setText(QString::fromStdString(ov::FormatC("%i", bands)));
            // A description may hold no bands at all (a file without image data).
            const int pixelType = bands > 0 ? static_cast<int>(image->GetBand(0)->pixelType) : 0;
            m_fields[PixelType]->setText(QString::fromStdString(ov::OpenDialogPixelTypeText(pixelType)));
            m_fields[Width]->setText(QString::number(bands > 0 ? image->GetWidth(0) : 0));
            m_fields[Height]->setText(QString::number(bands > 0 ? image->GetHeight(0) : 0));
            QString description;
            if (Ckor_Attributes* attributes = first->GetAttributes())
                if (Ckor_AttributeValue* item = attributes->Item("Description"))
                    description = QString::fromStdString(item->GetString()).left(255);
            m_fields[Description]->setText(description);
        }
        QString projection;
        if (CGeoInfo* geo = first->GetGeoInfoA())
            if (geo->GetGeoProjection())
                projection = QString::fromStdString(geo->GetGeoProjection()->GetName());
        m_fields[Projection]->setText(projection);
    }
    if (reader >= 0) {
        for (int i = 0; i < info.count; ++i) {
            Ckor_RegisterClass* registered = info.items[i] ? info.items[i]->GetRegisterClass() : nullptr;
            const char* className = registered ? registered->GetNameClass() : nullptr;
            if (className && std::string(className) == "RASTER") {
                rasterObject = i;
                break;
            }
        }
    }
    const QFileInfo file(QString::fromStdString(path));
    // A missing, unreadable or non-file path shows as 0 bytes instead of an error.
    const long long bytes = file.isFile() && file.isReadable() ? file.size() : 0;
    m_fields[FileSize]->setText(QString::fromStdString(ov::OpenDialogFileSizeText(bytes)));
    if (m_preview) {
        if (m_previewOn && rasterObject >= 0)
            m_preview->PreviewFile(path.c_str(), rasterObject);
        else
            m_preview->PreviewFile("", -1);
    }
}

// The flag, not the box, holds the state; OnSelectionChanged copies it back into the box.
void COpenFileDialog::OnEditClicked() { m_openEdit = m_openEdit ? 0 : 1; }

void COpenFileDialog::OnPreviewClicked()
{
    m_previewOn = m_previewOn ? 0 : 1;
    // Runs the whole display again, so the preview of the current file follows the new flag at
    // once.
    OnSelectionChanged(m_current);
}

// -------------------------------------------------------------------------- Ckor_OpenFileDialog

Ckor_OpenFileDialog::Ckor_OpenFileDialog(Ckor_MainFrame* frame, int multiple, int newStyle, int summary,
                                         int classCount, const char* firstClass, ...)
    : COV_Object(0), m_frame(frame)
{
    // classCount includes firstClass, which is a named parameter and not part of the va_list: with
    // 3, two more names are read. Callers must pass at least that many, or va_arg reads past the
    // arguments.
    std::vector<const char*> classes;
    if (classCount > 0 && firstClass) {
        classes.push_back(firstClass);
        va_list rest;
        va_start(rest, firstClass);
        for (int i = 1; i < classCount; ++i)
            classes.push_back(va_arg(rest, const char*));
        va_end(rest);
    }
    OpenFileDialog(frame, multiple, newStyle, summary, classCount, firstClass, classes.empty() ? nullptr : classes.data());
}

Ckor_OpenFileDialog::~Ckor_OpenFileDialog()
{
    if (!m_dialog)
        return;
    // The dialog is a window of the user-interface thread and goes there.
    if (ov::IsUserInterfaceThread())
        delete m_dialog;
    else
        m_dialog->deleteLater();
    m_dialog = nullptr;
}

void Ckor_OpenFileDialog::OpenFileDialog(Ckor_MainFrame* frame, int multiple, int newStyle, int summary,
                                         int classCount, const char* firstClass, const char* const* classes)
{
    Ckor_MainApp* app = frame ? frame->GetApp() : nullptr;
    // A call that must be marshalled is carried over to the main thread and ends here, because Qt
    // widgets may be created and used only there. The arguments travel as addresses of local
    // variables, so these have to stay alive until that call is done.
    if (ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        CallInMainThreadArgs(*block, this, static_cast<void*>(nullptr), ORV_CALL_OPEN_DIALOG_CREATE, &frame, &multiple,
                             &newStyle, &summary, &classCount, &firstClass, &classes);
        return;
    }
    m_frame = frame;
    ov::ResourceModuleScope scope(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
    std::vector<std::string> names;
    for (int i = 0; classes && i < classCount; ++i)
        if (classes[i])
            names.emplace_back(classes[i]);
    // Without a file manager it stays empty, and the dialog then gets no name filters.
    std::string filter;
    if (Ckor_FileManager* files = app ? app->GetFileManager() : nullptr)
        filter = static_cast<CFileManager*>(files)->BuildFilter(OV_FORMAT_READ, summary != 0, names);
    // A repeated call replaces the earlier dialog, which this object owns until its destructor.
    delete m_dialog;
    m_dialog = new COpenFileDialog(frame, filter, newStyle != 0);
    (void)multiple;   // several files can always be chosen
}

int Ckor_OpenFileDialog::DoModal()
{
    Ckor_MainApp* app = m_frame ? m_frame->GetApp() : nullptr;
    if (ORV_REQUEST* block = app ? app->GetRequestBlock() : nullptr; MustMarshal(block)) {
        // 2 is the answer if the call delivers nothing, so a failure reads as a cancel.
        int result = 2;
        CallInMainThreadArgs(*block, this, &result, ORV_CALL_OPEN_DIALOG_DO_MODAL);
        return result;
    }
    if (!m_dialog)
        return 2;
    ov::ResourceModuleScope scope(m_frame ? m_frame->GetModuleState() : ov::CurrentResourceModule());
    const int result = m_dialog->DoModal();
    // Cleared before the result is looked at, so a cancelled run does not leave the paths of an
    // earlier one.
    m_paths.clear();
    if (result == 1)
        for (const QString& path : m_dialog->selectedFiles())
            m_paths.push_back(path.toStdString());
    m_openEdit = m_dialog->GetOpenEditMode();
    return result;
}

// A position is an index counted from 1 and stored in the pointer itself, not to be dereferenced;
// null is thus free to mean the end. Two paths give 1, then 2, then null.
void* Ckor_OpenFileDialog::GetStartPosition() const
{
    return m_paths.empty() ? nullptr : reinterpret_cast<void*>(static_cast<uintptr_t>(1));
}

const char* Ckor_OpenFileDialog::GetNextPathName(void*& position)
{
    const auto at = reinterpret_cast<uintptr_t>(position);
    // A position past the list ends the walk instead of reading beyond it, for example one kept
    // from an earlier, longer selection.
    if (at == 0 || at > m_paths.size()) {
        position = nullptr;
        return nullptr;
    }
    // The copy keeps the returned text valid when m_paths changes, until the next call overwrites
    // it.
    m_pathBuffer = m_paths[at - 1];
    position = at < m_paths.size() ? reinterpret_cast<void*>(at + 1) : nullptr;
    return m_pathBuffer.c_str();
}

void Ckor_OpenFileDialog::SetFilterIndex(int index)
{
    // Callers count from 0 and the dialog from 1: 0 becomes 1 and 3 becomes 4. Negative values
    // give the first filter, and SetFilterIndex1 does the same for those past the end.
    if (m_dialog)
        m_dialog->SetFilterIndex1(index < 0 ? 1 : index + 1);
}

int Ckor_OpenFileDialog::IsMemAvailable(int showMessage)
{
    Ckor_MainApp* app = m_frame ? m_frame->GetApp() : nullptr;
    return app ? app->IsMemAvailable(showMessage) : 1;
}

QThread* Ckor_OpenFileDialog::GetMainThread() const
{
    return QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr;
}

// Returns the previous hook, so a caller can put it back afterwards.
Ckor_OpenFileDialog::ModalHook Ckor_OpenFileDialog::SetModalHook(ModalHook hook) { return g_openModalHook.exchange(hook); }

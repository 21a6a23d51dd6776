/*
 * Shows the attributes of the first edit layer in a dock pane and turns edits in its grid into
 * LayerChangeProperty commands. Refresh picks the layer and, when its attribute object differs
 * from the one shown, refills the grid, where each row remembers the section and key of its item.
 * An edit goes the other way: ApplyEditedProperty encodes the row's value into the command's
 * arguments and runs the command, so the panel does not write the attributes itself. Changes come
 * back through UpdateTopLevel, and document and layer messages through OnFunctionMessage. The
 * document pointer, the shown attributes and the layer index are shared by these steps and must be
 * changed together.
 */
#include "PropertiesPanel.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QLocale>
#include <QMainWindow>
#include <QPainter>
#include <QToolBar>
#include <QVBoxLayout>

#include <cstdlib>
#include <cstring>
#include <new>

#include "LayerChangeProperty.h"
#include "DockPanelCommand.h"
#include "LayersCommon.h"
#include "LayersStrings.h"
#include "context/Document.h"
#include "context/Functions.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "context/MainApp.h"
#include "context/MainFrame.h"
#include "controls/PropertyGridButtons.h"
#include "controls/PropertyGridColorProperty.h"
#include "controls/PropertyGridEnumPicProperty.h"
#include "controls/PropertyGridProperty.h"
#include "controls/PropertyGridRangeProperty.h"
#include "controls/PropertyGridStockProperties.h"
#include "core/Attributes.h"
#include "platform/Cp1251.h"
#include "platform/StringTable.h"
#include "styles/StyleText.h"

using namespace layersfx;

namespace {

constexpr uint32_t kPropertiesPaneStyle = 0x46004141;

// The font value of an item: the record from byte 4, the colour at byte 64.
bool ItemFont(Ckor_AttributeValue* item, ov::LOGFONTA& font, ov::COLORREF& colour)
{
    // 68 is where the colour ends: 4 bytes in front, 60 bytes of font record, 4 bytes of colour. A
    // shorter value leaves both outputs untouched.
    if (item->GetSize() < 68)
        return false;
    const auto* bytes = static_cast<const uint8_t*>(item->GetData());
    std::memcpy(&font, bytes + 4, sizeof font);
    std::memcpy(&colour, bytes + 64, 4);
    return true;
}

// The font record of an edit: the item's own record, with what the font dialog changes taken
// from the chosen font. Width, escapement, character set, precision, quality and pitch stay as
// stored, and so does every field the choice left as it was (a weight of 600 is not turned into
// 400 because the grid shows it as regular).
ov::LOGFONTA EditedLogFont(const QFont& font, ov::LOGFONTA record)
{
    // A font sized in points has no pixel size, so it is converted at 96 dots per inch: 9 points
    // give 9 x 96 / 72 = 12 pixels.
    const int pixels = font.pixelSize() > 0 ? font.pixelSize() : qRound(font.pointSizeF() * 96.0 / 72.0);
    // Only the magnitude is compared, since a stored height may have either sign: a stored 12 or
    // -12 both survive a choice of 12 pixels. A changed height is written as negative, which in a
    // LOGFONT means character height without internal leading. The value is widened before llabs
    // so that the smallest 32-bit number has a valid magnitude.
    if (pixels > 0 && static_cast<int64_t>(pixels) != std::llabs(static_cast<int64_t>(record.lfHeight)))
        record.lfHeight = -pixels;
    const bool bold = font.weight() >= QFont::Bold;
    if (bold != (record.lfWeight >= 700))
        record.lfWeight = bold ? 700 : 400;
    // Compares on and off rather than the raw byte, so a stored flag of 255 stays 255 while the
    // style remains on.
    const auto flag = [](uint8_t& field, bool on) {
        if (on != (field != 0))
            field = on ? 1 : 0;
    };
    flag(record.lfItalic, font.italic());
    flag(record.lfUnderline, font.underline());
    flag(record.lfStrikeOut, font.strikeOut());
    const std::string face = font.family().toStdString();
    if (face != ov::Cp1251FieldToUtf8(record.lfFaceName, sizeof record.lfFaceName)) {
        // The whole field is cleared first, so that no tail of a longer old name is left behind a
        // shorter new one.
        std::memset(record.lfFaceName, 0, sizeof record.lfFaceName);
        ov::Utf8ToCp1251Field(face, record.lfFaceName, sizeof record.lfFaceName);
    }
    return record;
}

// The property that shows the item; null for a type the grid does not show.
ov::PropertyGridProperty* MakeProperty(CKOR* kor, Ckor_AttributeValue* item)
{
    const QString name = QString::fromUtf8(item->GetName());
    const char* description = item->GetDescription();
    switch (item->GetType()) {
    case OV_ATTR_STRING:
        return new ov::PropertyGridProperty(name, QVariant(QString::fromStdString(item->GetString())), description);
    case OV_ATTR_SHORT:
        return new ov::PropertyGridProperty(name, QVariant(static_cast<int>(item->GetSmallInt())), description);
    case OV_ATTR_INT:
        return new ov::PropertyGridProperty(name, QVariant(item->GetInt()), description);
    case OV_ATTR_FLOAT:
        return new ov::PropertyGridProperty(name, QVariant(item->GetFloat()), description);
    case OV_ATTR_DOUBLE:
        return new ov::PropertyGridProperty(name, QVariant(item->GetDouble()), description);
    case OV_ATTR_BOOL:
        return new ov::PropertyGridProperty(name, QVariant(item->GetBool() != 0), description);
    case OV_ATTR_ENUM: {
        auto* property = new COV_PropertyGridEnumPicProperty(kor, item, name, QVariant(QString::fromStdString(item->GetString())), description);
        // The choices come from the item itself and free typing is switched off, so the user picks
        // from the list.
        property->SetList(item);
        property->AllowEdit(false);
        return property;
    }
    case OV_ATTR_RANGE: {
        int minimum = 0, maximum = 0;
        item->GetRangeData(&minimum, &maximum);
        return new COV_PropertyGridRangeProperty(name, QVariant(item->GetInt()), description, minimum, maximum);
    }
    case OV_ATTR_COLOR:
        return new COV_PropertyGridColorProperty(kor, name, static_cast<ov::COLORREF>(item->GetInt()), nullptr, description);
    case OV_ATTR_FONT: {
        ov::LOGFONTA font{};
        ov::COLORREF colour = 0;
        // A font value too short to decode gives no property at all, and Update then leaves the
        // item out of the grid.
        if (!ItemFont(item, font, colour))
            return nullptr;
        return new ov::PropertyGridFontProperty(name, FontFromLogFont(font), 0x101, description, 0, colour);
    }
    case OV_ATTR_PATH:
        return new ov::PropertyGridFolderProperty(name, QString::fromStdString(item->GetString()));
    case OV_ATTR_BUTTON:
        return new COV_PropertyGridButtonProperty(kor, name, QVariant(item->GetBool() != 0), description, 0u,
                                                  ov::FlatButton::BUTTONSTYLE_SEMIFLAT);
    case OV_ATTR_CHECK:
        return new COV_PropertyGridCheckButtonProperty(kor, name, QVariant(item->GetBool() != 0), description,
                                                       ov::FlatButton::BUTTONSTYLE_NOBORDERS);
    default:
        return nullptr;
    }
}

// The value bytes of an edit, by the item's type; false when the property cannot give them.
bool EncodeEdit(ov::PropertyGridProperty* property, Ckor_AttributeValue* item, Carg_LayerChangeProperty& change)
{
    const QVariant& value = property->GetValue();
    switch (item->GetType()) {
    case OV_ATTR_STRING:
    case OV_ATTR_ENUM:
    case OV_ATTR_PATH:
        // Enumerations travel as the text of the choice, not as its position in the list.
        change.SetTextValue(value.toString().toStdString());
        return true;
    case OV_ATTR_SHORT:
    case OV_ATTR_INT:
    case OV_ATTR_RANGE:
        change.SetTextValue(QString::number(value.toLongLong()).toStdString());
        return true;
    case OV_ATTR_FLOAT:
    case OV_ATTR_DOUBLE:
        // The C locale, so that a recorded change replays in any number format.
        change.SetTextValue(QLocale::c().toString(value.toDouble(), 'g', QLocale::FloatingPointShortest).toStdString());
        return true;
    case OV_ATTR_BOOL:
    case OV_ATTR_BUTTON:
    case OV_ATTR_CHECK:
        // True is sent as -1, with all bits set. The grid tests for non-zero when it reads the
        // value back, so it accepts 1 as well.
        change.SetIntValue(value.toBool() ? -1 : 0);
        return true;
    case OV_ATTR_COLOR:
        // The colour is read from the property's own GetColor, not from the generic value, so a
        // property of another class cannot be encoded.
        if (auto* colour = dynamic_cast<ov::PropertyGridColorProperty*>(property)) {
            change.SetIntValue(static_cast<int32_t>(colour->GetColor()));
            return true;
        }
        return false;
    case OV_ATTR_FONT:
        if (auto* font = dynamic_cast<ov::PropertyGridFontProperty*>(property)) {
            // Starts from the stored record so that EditedLogFont can keep the fields the font
            // dialog does not offer. If the item cannot be decoded, the base is an all-zero
            // record.
            ov::LOGFONTA stored{};
            ov::COLORREF storedColour = 0;
            ItemFont(item, stored, storedColour);
            uint8_t bytes[kChangeFontValueSize];
            const ov::LOGFONTA record = EditedLogFont(font->GetFont(), stored);
            const ov::COLORREF colour = font->GetColor();
            // The edit holds the font record from byte 0 and the colour right behind it at byte
            // 60. The stored item has 4 more bytes in front, so the two layouts are not
            // interchangeable.
            std::memcpy(bytes, &record, sizeof record);
            std::memcpy(bytes + sizeof record, &colour, 4);
            change.SetValue(bytes, sizeof bytes);
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace

namespace layersfx {

PROPERTIES_PANEL_DATA* GetPropertiesPanelData(CKOR* context, OV_PARAM* param)
{
    // The command function serves as the key to its data buffer. RefreshPropertiesPanel calls this
    // with a null param, so the lookup has to work without one.
    return static_cast<PROPERTIES_PANEL_DATA*>(PanelDataBuffer(context, param, RunPropertiesPanel));
}

}  // namespace layersfx

// ------------------------------------------------------------------ the toolbar's pictures

namespace layersfx {

QImage PropertiesToolStrip(int resource)
{
    // Four pictures of 16 x 16 side by side, starting at x = 0, 16, 32 and 48. The constructor
    // cuts them apart in this order, so each drawing has to stay inside its own cell.
    QImage strip(64, 16, QImage::Format_RGB32);
    strip.fill(QColor(192, 192, 192));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, resource == 196);
    const QColor ink(0, 0, 0);
    const QColor blue(0, 0, 128);
    // Expand all: a tree of two branches, each with its plus box.
    p.setPen(QPen(ink, 1));
    // The half-pixel coordinates put a one-pixel line on the centre of a pixel, which keeps it
    // sharp when antialiasing is on.
    p.drawLine(QPointF(3.5, 2), QPointF(3.5, 12.5));
    p.drawLine(QPointF(3.5, 5.5), QPointF(7, 5.5));
    p.drawLine(QPointF(3.5, 12.5), QPointF(7, 12.5));
    // The two heights are those of the branches drawn above, so each box sits at the end of its
    // branch.
    for (const double y : {5.5, 12.5}) {
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7.5, y - 2.5, 5, 5));
        p.drawLine(QPointF(8.5, y), QPointF(11.5, y));
        p.drawLine(QPointF(10, y - 1.5), QPointF(10, y + 1.5));
    }
    // Sort alphabetically: "A" over "Z" beside a downward arrow.
    QFont font = p.font();
    font.setPixelSize(7);
    font.setBold(true);
    p.setFont(font);
    p.setPen(blue);
    p.drawText(QRectF(16, 0, 8, 8), Qt::AlignCenter, QStringLiteral("A"));
    p.drawText(QRectF(16, 8, 8, 8), Qt::AlignCenter, QStringLiteral("Z"));
    p.setPen(QPen(ink, 1));
    p.drawLine(QPointF(27.5, 2), QPointF(27.5, 13));
    p.drawLine(QPointF(27.5, 13), QPointF(25.5, 10.5));
    p.drawLine(QPointF(27.5, 13), QPointF(29.5, 10.5));
    // Properties: a sheet with lines of names and values.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(33.5, 1.5, 13, 13));
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(blue, 1));
        p.drawLine(QPointF(35.5, 4.5 + 3 * i), QPointF(38.5, 4.5 + 3 * i));
        p.setPen(QPen(ink, 1));
        p.drawLine(QPointF(40.5, 4.5 + 3 * i), QPointF(44.5, 4.5 + 3 * i));
    }
    // Events: a lightning bolt.
    QPolygonF bolt;
    bolt << QPointF(58, 1) << QPointF(52, 9) << QPointF(56, 9) << QPointF(54, 15) << QPointF(61, 6)
         << QPointF(57, 6) << QPointF(60, 1);
    p.setPen(QPen(QColor(128, 64, 0), 1));
    p.setBrush(QColor(255, 200, 0));
    p.drawPolygon(bolt);
    // Painting has to be finished before the image is converted or returned.
    p.end();
    if (resource == 151) {
        // The 16-colour strip: the standard sixteen colours of a 4-bit picture.
        QList<QRgb> colours;
        // The table holds plain RGB values; the alpha byte is added below so that each palette
        // entry is opaque.
        for (const QRgb rgb : {0x000000u, 0x800000u, 0x008000u, 0x808000u, 0x000080u, 0x800080u, 0x008080u,
                               0xC0C0C0u, 0x808080u, 0xFF0000u, 0x00FF00u, 0xFFFF00u, 0x0000FFu, 0xFF00FFu,
                               0x00FFFFu, 0xFFFFFFu})
            colours.push_back(0xFF000000u | rgb);
        return strip.convertToFormat(QImage::Format_Indexed8, colours, Qt::ThresholdDither | Qt::AvoidDither);
    }
    return strip;
}

}  // namespace layersfx

// ------------------------------------------------------------------ the grid

CPropertiesList::CPropertiesList(CPropertiesPanel* panel, QWidget* parent)
    : ov::PropertyGridCtrl(parent)
    , m_panel(panel)
{
}

// Rows and m_items go together: a row stores a position in m_items, and a row left over from
// before would point at the wrong item or at none.
void CPropertiesList::Clear()
{
    RemoveAll();
    m_items.clear();
}

// Appends to what the grid already holds, so FillList clears it first. Hidden items and types
// without a property get neither a row nor an entry in m_items.
void CPropertiesList::Update(Ckor_Attributes* attributes)
{
    if (!attributes)
        return;
    for (Ckor_AttributeValue* item = attributes->GetFirstItem(); item; item = attributes->GetNextItem(item)) {
        if (item->GetOptions() & OV_ATTR_OPTION_HIDDEN)
            continue;
        ov::PropertyGridProperty* property = MakeProperty(m_panel->GetPropertyKor(), item);
        if (!property)
            continue;
        const std::string section = item->GetSectionName() ? item->GetSectionName() : "";
        m_items.push_back({section, item->GetName() ? item->GetName() : ""});
        // The number is taken after the push, so the first row gets 1 and the entry is found at
        // number - 1. Zero is left to mean that a row has no item, as with the group rows.
        property->SetData(m_items.size());
        ov::PropertyGridProperty* group = section.empty() ? nullptr : FindOrCreateGroup(section, nullptr);
        if (group)
            group->AddSubItem(property);
        else
            AddProperty(property);
    }
}

// Walks the path one part at a time and returns the innermost group. For "A\B" it finds or creates
// A at the top level, then B inside A; a second item with the same path lands in the same group. A
// null parent means the top level of the grid.
ov::PropertyGridProperty* CPropertiesList::FindOrCreateGroup(const std::string& path, ov::PropertyGridProperty* parent)
{
    std::string rest = path;
    ov::PropertyGridProperty* group = parent;
    while (true) {
        const size_t at = rest.find('\\');
        const std::string head = at == std::string::npos ? rest : rest.substr(0, at);
        rest = at == std::string::npos ? std::string() : rest.substr(at + 1);
        const QString name = QString::fromStdString(head);
        ov::PropertyGridProperty* found = nullptr;
        const int count = group ? group->GetSubItemsCount() : GetPropertyCount();
        for (int i = 0; i < count && !found; ++i) {
            ov::PropertyGridProperty* candidate = group ? group->GetSubItem(i) : GetProperty(i);
            // The IsGroup test keeps an ordinary row that happens to bear the same name from being
            // taken as a group.
            if (candidate && candidate->IsGroup() && candidate->GetName() == name)
                found = candidate;
        }
        if (!found) {
            found = new ov::PropertyGridProperty(name);
            if (group)
                group->AddSubItem(found);
            else
                AddProperty(found);
        }
        group = found;
        // A path can end in two ways: the last part has no separator after it, or the path closes
        // with one. "A\" therefore ends at A and makes no nameless group inside it.
        if (rest.empty() && at == std::string::npos)
            return group;
        if (rest.empty())
            return group;
    }
}

// Climbs from the row to its outermost group and puts each name in front: row C in group B in
// group A gives "A\B\C".
std::string CPropertiesList::GetPropertyPath(ov::PropertyGridProperty* property)
{
    std::string path;
    for (ov::PropertyGridProperty* p = property; p; p = p->GetParent())
        path = p->GetName().toStdString() + (path.empty() ? "" : "\\" + path);
    return path;
}

bool CPropertiesList::ItemOf(ov::PropertyGridProperty* property, std::string& section, std::string& key) const
{
    const uintptr_t data = property ? property->GetData() : 0;
    if (property->IsGroup() || data == 0 || data > m_items.size())
        return false;
    // The row's number is now known to lie in 1..m_items.size(), so with three items 1 to 3 get
    // here, while 0 and 4 have been refused. The outputs are written only on success.
    section = m_items[data - 1].section;
    key = m_items[data - 1].key;
    return true;
}

// Finds LayerChangeProperty by name, lets that command create its own argument object, fills it
// from the row and runs the command. Any missing piece on the way ends the edit without a change.
// From its creation on, the argument object belongs to this method, and each later return frees
// it.
void CPropertiesList::ApplyEditedProperty(ov::PropertyGridProperty* property)
{
    std::string section, key;
    if (!property || !ItemOf(property, section, key))
        return;
    CKOR* kor = m_panel->GetKor();
    const int index = CommandIndex(kor, "LayerChangeProperty");
    Ckor_fncFunctions* functions = FunctionsOf(kor);
    if (index < 0 || !functions)
        return;
    OV_FUNCTION_IDENTIFY record;
    std::memset(&record, 0, sizeof record);
    if (functions->GetFunctionInfo(index, &record) != 1 || !record.createArguments)
        return;
    Ckor_Arguments* made = record.createArguments(kor, 0);
    // The factory promises only the base class, so the type is tested; an object of another class
    // is deleted through the base pointer.
    auto* change = dynamic_cast<Carg_LayerChangeProperty*>(made);
    if (!change) {
        delete made;
        return;
    }
    change->SetSection(section);
    change->SetKey(key);
    // Tells UpdateTopLevel that the row already shows the new value, which matters for buttons and
    // check buttons.
    change->fromPanel = 1;
    Ckor_Document* document = m_panel->GetDocument();
    if (!document || !document->LockDocument(2, nullptr, -1, 0)) {
        delete change;
        return;
    }
    Ckor_Attributes* shown = m_panel->GetShownAttributes();
    // The item is looked up again under the lock, by section and key, because its type decides the
    // encoding and its stored font is the base of a font edit.
    if (Ckor_AttributeValue* item = shown ? shown->Item(section.c_str(), key.c_str()) : nullptr)
        EncodeEdit(property, item, *change);
    // The lock is given back before the command runs, so the panel holds none of its own while the
    // document is being changed.
    document->UnlockDocument(2, nullptr, -1);
    OV_PARAM param{};
    param.message = FNMSG_EXECUTE;
    param.arguments = change;
    // A macro call, with the values supplied in the arguments.
    param.callMode = OV_CALL_MACRO;
    functions->DoFunction(index, &param, 0);
    delete change;
}

void CPropertiesList::OnPropertyChanged(ov::PropertyGridProperty* property)
{
    ov::PropertyGridCtrl::OnPropertyChanged(property);
    ApplyEditedProperty(property);
}

void CPropertiesList::OnHScroll(QSlider* slider, int position)
{
    if (auto* own = dynamic_cast<COV_PropertySlider*>(slider)) {
        own->repaint();
        if (COV_PropertyGridRangeProperty* range = own->GetProperty()) {
            // The position goes into the property first, because EncodeEdit reads the value from
            // there. Each scroll step of a range slider thus sends a change of its own.
            range->SetValue(QVariant(position));
            ApplyEditedProperty(range);
        }
    }
    ov::PropertyGridCtrl::OnHScroll(slider, position);
}

// ------------------------------------------------------------------ the pane

CPropertiesPanel::CPropertiesPanel(CKOR* context, PROPERTIES_PANEL_DATA* data)
    : m_kor(context)
    , m_propertyKor(context ? *context : CKOR(nullptr, nullptr))
    , m_data(data)
{
    Ckor_MainApp* app = AppOf(context);
    if (app)
        m_paneId = app->GetID("PropertiesPanel", 0);
    Ckor_MainFrame* frame = FrameOf(context);
    // The frame's resources are current while the pane is created; the inner scope switches to
    // this module's strings just for the caption and ends before Create.
    ov::ResourceModuleScope frameState(frame ? frame->GetModuleState() : ov::CurrentResourceModule());
    hide();
    std::string caption;
    {
        ov::ResourceModuleScope own(&Strings());
        caption = Text(IDS_LAY_PROPERTIES_PANEL);
    }
    Create(caption.c_str(), dynamic_cast<QMainWindow*>(frame), QSize(260, 200), true, m_paneId, kPropertiesPaneStyle);
    setObjectName(QStringLiteral("PropertiesPanel"));
    // The pane stays hidden after creation; showing it is left to the panel command.
    hide();
    setAllowedAreas(Qt::AllDockWidgetAreas);
    // The triggered signal fires when the user picks the action, not when code changes the pane's
    // visibility, so showing or hiding the pane from code does not start the command again.
    QObject::connect(toggleViewAction(), &QAction::triggered, this, [this](bool checked) { OnShowPane(checked); });

    auto* body = new QWidget(this);
    m_combo = new QComboBox(body);
    m_combo->setObjectName(QStringLiteral("1"));
    m_combo->addItem(QString());
    m_combo->setCurrentIndex(0);
    // Four buttons that the panel does not handle: no effect and no tooltip.
    m_toolBar = new QToolBar(body);
    m_toolBar->setObjectName(QStringLiteral("151"));
    m_toolBar->setIconSize(QSize(16, 16));
    const QImage strip = PropertiesToolStrip(196);
    int picture = 0;
    for (int id : {32878, 32879, 32880, 32881}) {
        // The picture counter moves with the identifiers, so the order of this list must match the
        // order of drawing in PropertiesToolStrip.
        QAction* action = m_toolBar->addAction(QIcon(QPixmap::fromImage(strip.copy(16 * picture++, 0, 16, 16))), QString());
        action->setData(id);
        action->setToolTip(QString());
    }
    m_toolBar->setToolTipDuration(0);
    m_list = new CPropertiesList(this, body);
    m_list->setObjectName(QStringLiteral("2"));
    m_list->EnableDescriptionArea(true);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_combo);
    layout->addWidget(m_toolBar);
    // The stretch factor gives all spare height to the grid.
    layout->addWidget(m_list, 1);
    setWidget(body);
    AdjustLayout();
}

// The properties go while the context they keep still exists.
CPropertiesPanel::~CPropertiesPanel()
{
    // Child widgets are deleted by the base class destructor, which runs after m_propertyKor is
    // gone. The properties were created with that context, so they are removed here, while it is
    // still alive.
    if (m_list)
        m_list->Clear();
}

void CPropertiesPanel::AdjustLayout()
{
    if (m_list)
        m_list->AdjustLayout();
}

void CPropertiesPanel::SetDocument(Ckor_Document* document)
{
    if (document == m_document)
        return;
    m_document = document;
    // With a null document this empties the pane.
    Refresh();
}

void CPropertiesPanel::ShowLayerName(const std::string& name)
{
    m_combo->clear();
    m_combo->addItem(QString::fromStdString(name));
    m_combo->setCurrentIndex(0);
}

void CPropertiesPanel::FillList()
{
    // Painting is held back so that the empty grid between clearing and filling does not flash up.
    m_list->setUpdatesEnabled(false);
    m_list->Clear();
    if (m_shown)
        m_list->Update(m_shown);
    else
        update();
    m_list->setUpdatesEnabled(true);
}

// Brings the pane in line with the first edit layer. It ends in one of four ways: postponed,
// nothing to do, refilled, or emptied when there is no document, no lock to be had or no layer.
void CPropertiesPanel::Refresh()
{
    // A command that holds the document alone (a colour-mode conversion replacing the layer)
    // tells its changes before it lets go: the pane keeps what it shows and looks again when the
    // document is unlocked, instead of going blank.
    m_refreshWhenUnlocked = false;
    if (m_document && m_document->IsLockDocument(4)) {
        m_refreshWhenUnlocked = true;
        return;
    }
    if (m_document && m_document->LockDocument(2, nullptr, -1, 0)) {
        Ckor_Layers* layers = LayersOf(m_document);
        Ckor_Layer* layer = nullptr;
        if (layers && layers->GetNumberLayers() > 0) {
            // The index is kept for UpdateTopLevel, which needs it to fetch the layer's name
            // again.
            m_layerIndex = layers->GetNumFirstEditLayer();
            layer = layers->GetLayer(m_layerIndex);
        }
        if (layer) {
            // The attribute object stands for the layer: while it is the same, the grid is not
            // rebuilt and later value changes arrive through UpdateTopLevel. A replaced layer
            // brings a new object and so a refill.
            if (layer->GetAttributes() != m_shown) {
                m_shown = layer->GetAttributes();
                ShowLayerName(layer->GetLayerName());
                FillList();
            }
            m_document->UnlockDocument(2, nullptr, -1);
            return;
        }
        m_document->UnlockDocument(2, nullptr, -1);
    }
    if (m_shown) {
        m_combo->clear();
        // Reset before FillList, which decides by this pointer whether there is anything to show.
        // The old attributes are not touched here, because their document may be going away.
        m_shown = nullptr;
        FillList();
    }
}

// Shows the pane by way of its command instead of directly, so that the command's own record of
// the state stays in step.
bool CPropertiesPanel::ActivateCommand()
{
    return SwitchPanelCommand(m_kor, RunPropertiesPanel, true);
}

bool CPropertiesPanel::DeactivateCommand()
{
    return SwitchPanelCommand(m_kor, RunPropertiesPanel, false);
}

void CPropertiesPanel::HidePanel()
{
    // With the flag cleared, OnFunctionMessage ignores everything until the pane is shown again.
    if (m_data)
        m_data->shown = 0;
    QDockWidget::setVisible(false);
}

bool CPropertiesPanel::OnShowPane(bool show)
{
    if (show)
        ActivateCommand();
    else
        DeactivateCommand();
    return true;
}

void CPropertiesPanel::EnableList()
{
    // Lock kind 4 is the exclusive one: while a command holds it, the grid is greyed out and the
    // cursor shows that editing is barred.
    const bool enabled = m_document && m_document->IsLockDocument(4) == 0;
    m_list->setEnabled(enabled);
    setCursor(enabled ? Qt::ArrowCursor : Qt::ForbiddenCursor);
}

void CPropertiesPanel::OnFunctionMessage(const OV_PARAM& param)
{
    if (!m_data || m_data->shown == 0)
        return;
    // The null test keeps a message without an object from matching a pane without a document.
    const bool own = m_document && param.object == m_document;
    switch (param.message) {
    case 7:
        // The active document may have changed, and it may also be null; both are handled by
        // Refresh.
        if (ActiveDocument(m_kor) != m_document) {
            m_document = ActiveDocument(m_kor);
            Refresh();
        }
        EnableList();
        break;
    case FNMSG_LAYER_REMOVED:
    case FNMSG_LAYER_EDIT:
    case FNMSG_LAYER_REPLACED:   // a colour-mode conversion put a new layer object in its place
        if (own)
            Refresh();
        break;
    case FNMSG_DOCUMENT_DESTROYED:
        if (own) {
            // The pointer is dropped before Refresh, so that Refresh takes the empty path and
            // neither locks nor reads the document being destroyed.
            m_document = nullptr;
            Refresh();
        }
        break;
    case FNMSG_DOCUMENT_LOCKED:
    case FNMSG_DOCUMENT_UNLOCKED:
        // These messages are not matched against the pane's own document. If another document was
        // unlocked while this one is still held, Refresh sees the lock and postpones itself again.
        if (param.message == FNMSG_DOCUMENT_UNLOCKED && m_refreshWhenUnlocked)
            Refresh();
        EnableList();
        break;
    default:
        break;
    }
}

// Brings ungrouped rows up to date after a change, without rebuilding the grid. The value is read
// back from the attribute, not from the change, so the row shows what was really stored. Rows
// inside section groups are not visited.
void CPropertiesPanel::UpdateTopLevel(const Carg_LayerChangeProperty& change)
{
    if (!m_shown)
        return;
    Ckor_AttributeValue* item = m_shown->Item(change.section.c_str(), change.key.c_str());
    if (!item)
        return;
    const QString key = QString::fromStdString(change.key);
    for (int i = 0; i < m_list->GetPropertyCount(); ++i) {
        ov::PropertyGridProperty* property = m_list->GetProperty(i);
        if (!property || property->IsGroup() || property->GetName() != key)
            continue;
        switch (item->GetType()) {
        case OV_ATTR_STRING:
        case OV_ATTR_PATH:
            property->SetValue(QVariant(QString::fromStdString(item->GetString())));
            // The edited text may be the layer's name, so the name above the grid is fetched
            // again.
            if (item->GetType() == OV_ATTR_STRING && m_document)
                if (Ckor_Layer* layer = LayersOf(m_document) ? LayersOf(m_document)->GetLayer(m_layerIndex) : nullptr)
                    ShowLayerName(layer->GetLayerName());
            break;
        case OV_ATTR_SHORT:
            property->SetValue(QVariant(static_cast<int>(item->GetSmallInt())));
            break;
        case OV_ATTR_INT:
        case OV_ATTR_RANGE:
            property->SetValue(QVariant(item->GetInt()));
            break;
        case OV_ATTR_FLOAT:
            property->SetValue(QVariant(item->GetFloat()));
            break;
        case OV_ATTR_DOUBLE:
            property->SetValue(QVariant(item->GetDouble()));
            break;
        case OV_ATTR_BOOL:
            property->SetValue(QVariant(item->GetBool() != 0));
            break;
        case OV_ATTR_ENUM:
            property->SetValue(QVariant(QString::fromStdString(item->GetString())));
            break;
        case OV_ATTR_COLOR:
            // Set through the colour property's own method, the counterpart of GetColor in
            // EncodeEdit.
            if (auto* colour = dynamic_cast<ov::PropertyGridColorProperty*>(property))
                colour->SetColor(static_cast<ov::COLORREF>(item->GetInt()));
            break;
        case OV_ATTR_BUTTON:
        // A button is also an event: its identifier, or 0 without button data, is sent to the
        // functions together with the attributes shown.
        case OV_ATTR_CHECK: {
            Ckor_MainApp* app = AppOf(m_kor);
            const COV_ButtonValue* button = item->GetButton();
            if (app)
                app->SendMessageToFunctions(FNMSG_LAYERS_PANEL, button ? static_cast<intptr_t>(button->GetID()) : 0, 0,
                                            m_shown);
            // A click in the panel has already changed the row; a change from elsewhere, such as a
            // replay, still has to be put into it.
            if (!change.fromPanel)
                property->SetValue(QVariant(item->GetBool() != 0));
            break;
        }
        default:
            break;
        }
    }
}

// ------------------------------------------------------------------ the command

void RefreshPropertiesPanel(CKOR* context, const Carg_LayerChangeProperty& change)
{
    PROPERTIES_PANEL_DATA* data = GetPropertiesPanelData(context, nullptr);
    // Before the pane has been created there is nothing to update, and the change is simply not
    // shown.
    if (data && data->panel)
        data->panel->UpdateTopLevel(change);
}

bool RunPropertiesPanel(CKOR* context, OV_PARAM* param)
{
    // Built once and shared by later calls: it ties the command to its data, to the flag that says
    // the pane is shown, and to EnableList, so that the grid's state can be set to fit the
    // document's lock.
    static const DockPanelCommand<PROPERTIES_PANEL_DATA, CPropertiesPanel> command{
        RunPropertiesPanel, GetPropertiesPanelData, &PROPERTIES_PANEL_DATA::shown, nullptr,
        [](CPropertiesPanel& pane) { pane.EnableList(); }};
    return RunDockPanelCommand(context, param, command);
}

void OnPropertiesPanelMessage(CKOR* context, OV_PARAM* param)
{
    RelayToPanel<PROPERTIES_PANEL_DATA, &GetPropertiesPanelData>(context, param);
}

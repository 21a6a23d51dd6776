/*
 * Translates shortcuts between virtual-key codes with modifier bits, Qt key sequences, readable
 * names and a stored byte record, and puts them to work in a window. FrameAccelerators holds the
 * table in force and a QShortcut for each usable key in it. CHotKeyTable's list is a working copy:
 * Load or SetDefaults fills it, ApplyToFrame hands it to the frame and empties it, and
 * TakeFromFrame can fetch it back for editing. Save reads the frame's table and not the list, so
 * edits have to be applied before they are saved.
 */
#include "shell/HotKeys.h"

#include <QShortcut>
#include <QWidget>

#include <cstring>
#include <set>
#include <utility>

#include "core/Attributes.h"
#include "platform/ByteIO.h"
#include "platform/CaseFold.h"
#include "platform/Cp1251.h"
#include "registry/FunctionsList.h"

namespace ov {

namespace {

// Windows virtual-key codes the shortcuts use.
constexpr uint32_t VK_BACK = 0x08;
constexpr uint32_t VK_INSERT = 0x2D;
constexpr uint32_t VK_DELETE = 0x2E;
constexpr uint32_t VK_NUMPAD0 = 0x60;
constexpr uint32_t VK_NUMPAD9 = 0x69;
constexpr uint32_t VK_MULTIPLY = 0x6A;
constexpr uint32_t VK_ADD = 0x6B;
constexpr uint32_t VK_SUBTRACT = 0x6D;
constexpr uint32_t VK_DECIMAL = 0x6E;
constexpr uint32_t VK_DIVIDE = 0x6F;
constexpr uint32_t VK_F1 = 0x70;
constexpr uint32_t VK_F24 = 0x87;
constexpr uint32_t VK_OEM_PLUS = 0xBB;
constexpr uint32_t VK_OEM_COMMA = 0xBC;
constexpr uint32_t VK_OEM_MINUS = 0xBD;
constexpr uint32_t VK_OEM_PERIOD = 0xBE;

// The Qt key of a virtual key; keypad keys also set `keypad`. 0 when Qt has none here.
int QtKeyOf(uint32_t vk, bool& keypad)
{
    keypad = false;
    // Virtual keys of digits and letters equal their ASCII codes, so the distance from '0' or 'A'
    // carries over: 'C' is 2 past 'A' and gives Key_A + 2, Key_C.
    if (vk >= '0' && vk <= '9')
        return Qt::Key_0 + static_cast<int>(vk - '0');
    if (vk >= 'A' && vk <= 'Z')
        return Qt::Key_A + static_cast<int>(vk - 'A');
    // Function keys are consecutive on both sides: 0x75 is 5 past VK_F1 and gives Key_F6.
    if (vk >= VK_F1 && vk <= VK_F24)
        return Qt::Key_F1 + static_cast<int>(vk - VK_F1);
    // Keypad digits share the Qt keys of the main row, so `keypad` is all that tells them apart:
    // 0x65 gives Key_5 with the flag set.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        keypad = true;
        return Qt::Key_0 + static_cast<int>(vk - VK_NUMPAD0);
    }
    switch (vk) {
    case VK_BACK: return Qt::Key_Backspace;
    case VK_INSERT: return Qt::Key_Insert;
    case VK_DELETE: return Qt::Key_Delete;
    case VK_MULTIPLY: keypad = true; return Qt::Key_Asterisk;
    case VK_ADD: keypad = true; return Qt::Key_Plus;
    case VK_SUBTRACT: keypad = true; return Qt::Key_Minus;
    case VK_DECIMAL: keypad = true; return Qt::Key_Period;
    case VK_DIVIDE: keypad = true; return Qt::Key_Slash;
    case VK_OEM_PLUS: return Qt::Key_Plus;
    case VK_OEM_COMMA: return Qt::Key_Comma;
    case VK_OEM_MINUS: return Qt::Key_Minus;
    case VK_OEM_PERIOD: return Qt::Key_Period;
    default: return 0;
    }
}

}  // namespace

uint8_t ModifiersToAccelFlags(uint32_t modifiers)
{
    // Set whatever the modifiers are, because ReadAccelerators passes over entries without it.
    uint8_t flags = kAccelVirtKey;
    if (modifiers & kHotShift)
        flags |= kAccelShift;
    if (modifiers & kHotCtrl)
        flags |= kAccelControl;
    if (modifiers & kHotAlt)
        flags |= kAccelAlt;
    // The Win key has no flag of the platform's accelerators; ours keeps it, or a declared
    // Win+K would fire on every K.
    if (modifiers & kHotWin)
        flags |= kAccelWin;
    return flags;
}

// The inverse of ModifiersToAccelFlags; kAccelVirtKey has no modifier bit and is dropped.
uint32_t AccelFlagsToModifiers(uint8_t flags)
{
    uint32_t modifiers = 0;
    if (flags & kAccelAlt)
        modifiers |= kHotAlt;
    if (flags & kAccelControl)
        modifiers |= kHotCtrl;
    if (flags & kAccelShift)
        modifiers |= kHotShift;
    if (flags & kAccelWin)
        modifiers |= kHotWin;
    return modifiers;
}

// Asks the same mapping as HotKeySequence, so a key accepted here is one that gets a sequence
// there.
bool IsShortcutKey(uint32_t vk)
{
    bool keypad = false;
    return QtKeyOf(vk, keypad) != 0;
}

QKeySequence HotKeySequence(uint32_t modifiers, uint32_t vk)
{
    bool keypad = false;
    const int key = QtKeyOf(vk, keypad);
    // An unmapped key gives an empty sequence, which SetTable takes as the sign to make no
    // shortcut.
    if (!key)
        return {};
    Qt::KeyboardModifiers m;
    if (modifiers & kHotCtrl)
        m |= Qt::ControlModifier;
    if (modifiers & kHotAlt)
        m |= Qt::AltModifier;
    if (modifiers & kHotShift)
        m |= Qt::ShiftModifier;
    if (modifiers & kHotWin)
        m |= Qt::MetaModifier;
    // Without this, Ctrl with keypad 5 and Ctrl with the main 5 would become the same sequence.
    if (keypad)
        m |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(m, static_cast<Qt::Key>(key)));
}

// The way back from QtKeyOf, for a key press reported by Qt; 0 means the key cannot be used in a
// shortcut here.
uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers)
{
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Key_0 to Key_9 have the values of the ASCII digits, so the main row passes unchanged, while
    // keypad 7 becomes 0x60 + 7 = 0x67.
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return keypad ? VK_NUMPAD0 + static_cast<uint32_t>(qtKey - Qt::Key_0) : static_cast<uint32_t>(qtKey);
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return static_cast<uint32_t>(qtKey);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return VK_F1 + static_cast<uint32_t>(qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    // The asterisk and the slash have a virtual key here for the keypad alone; typed on the main
    // keyboard they give 0.
    case Qt::Key_Asterisk: return keypad ? VK_MULTIPLY : 0;
    case Qt::Key_Slash: return keypad ? VK_DIVIDE : 0;
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    // The plus key unshifted.
    case Qt::Key_Equal: return keypad ? 0 : VK_OEM_PLUS;
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Period: return keypad ? VK_DECIMAL : VK_OEM_PERIOD;
    case Qt::Key_Comma: return keypad ? 0 : VK_OEM_COMMA;
    default: return 0;
    }
}

// The text is for display and does not identify a key: 0x65 and '5' with Ctrl both read Ctrl+5. A
// key without a name leaves just the modifiers, ending in a plus.
std::string HotKeyName(uint32_t modifiers, uint32_t vk)
{
    std::string name;
    if (modifiers & kHotWin)
        name += "Win+";
    if (modifiers & kHotCtrl)
        name += "Ctrl+";
    if (modifiers & kHotAlt)
        name += "Alt+";
    if (modifiers & kHotShift)
        name += "Shift+";
    // The quotes keep a sign apart from the joining plus: Ctrl with VK_ADD reads Ctrl+"+".
    const auto quoted = [&name](char sign) {
        name += '"';
        name += sign;
        name += '"';
    };
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        name += static_cast<char>(vk);
    else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9)
        name += static_cast<char>('0' + (vk - VK_NUMPAD0));
    else if (vk == VK_BACK)
        name += "Back";
    else if (vk == VK_INSERT)
        name += "Insert";
    else if (vk == VK_DELETE)
        name += "Delete";
    else if (vk >= VK_F1 && vk <= VK_F24)
        name += "F" + std::to_string(vk - VK_F1 + 1);
    else if (vk == VK_MULTIPLY)
        quoted('*');
    else if (vk == VK_ADD || vk == VK_OEM_PLUS)
        quoted('+');
    else if (vk == VK_SUBTRACT || vk == VK_OEM_MINUS)
        quoted('-');
    else if (vk == VK_DECIMAL || vk == VK_OEM_PERIOD)
        quoted('.');
    else if (vk == VK_DIVIDE)
        quoted('/');
    else if (vk == VK_OEM_COMMA)
        quoted(',');
    return name;
}

// Each record is a kind, then a zero-terminated Windows-1251 function key (kind 1) or a numeric id
// (any other kind), then modifiers and virtual key. Data that ends inside a record stops the
// reading, and the records before it are kept.
std::vector<StoredHotKey> ParseHotKeyItem(const uint8_t* data, size_t size)
{
    std::vector<StoredHotKey> records;
    if (!data)
        return records;
    ByteReader r(data, size);
    uint32_t count = 0;
    if (!r.Read(count))
        return records;
    // The count sizes nothing: records are read while they fit.
    for (uint32_t i = 0; i < count && r.Remaining() > 0; ++i) {
        StoredHotKey h;
        if (!r.Read(h.kind))
            break;
        if (h.kind == 1) {
            const uint8_t* at = r.Data() + r.Position();
            // The search is bounded by the bytes left; a text without its terminator ends the
            // parse.
            const void* zero = std::memchr(at, 0, r.Remaining());
            if (!zero)
                break;
            const size_t n = static_cast<size_t>(static_cast<const uint8_t*>(zero) - at);
            h.key = Cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(at), n));
            // Steps over the terminator too: a key of 3 bytes moves the reader by 4.
            r.Skip(n + 1);
        } else if (!r.Read(h.id)) {
            break;
        }
        if (!r.Read(h.modifiers) || !r.Read(h.vk))
            break;
        // Values are judged after the whole record has been read, so a bad one is passed over and
        // the next still starts at the right byte.
        if (h.kind > 1 || h.vk < 1 || h.vk > 255)
            continue;
        if (h.kind == 0 && (h.id < 1 || h.id > 65535))
            continue;
        records.push_back(std::move(h));
    }
    return records;
}

// Must keep the field order that ParseHotKeyItem reads. An empty list still gives the count, 0.
std::vector<uint8_t> WriteHotKeyItem(const std::vector<StoredHotKey>& records)
{
    std::vector<uint8_t> out;
    ByteWriter w(out);
    w.Write(static_cast<uint32_t>(records.size()));
    for (const StoredHotKey& h : records) {
        w.Write(h.kind);
        if (h.kind == 1) {
            const std::string key = Utf8ToCp1251(h.key);
            w.WriteBytes(key.data(), key.size());
            w.Write(uint8_t(0));
        } else {
            w.Write(h.id);
        }
        w.Write(h.modifiers);
        w.Write(h.vk);
    }
    return out;
}

// ---------------------------------------------------------------- accelerator table

FrameAccelerators::FrameAccelerators(QWidget* window, std::function<void(unsigned int)> run)
    : m_window(window)
    , m_run(std::move(run))
{
}

FrameAccelerators::~FrameAccelerators()
{
    DestroyTable();
}

void FrameAccelerators::SetTable(std::vector<Accelerator> entries)
{
    DestroyTable();
    m_entries = std::move(entries);
    // Set before the window is looked at: without a window the entries are kept and the table
    // counts as present, though no shortcut is made.
    m_hasTable = true;
    if (!m_window)
        return;
    // Repeats are skipped for shortcuts but stay in m_entries, so Save still stores them.
    std::set<std::pair<uint32_t, uint32_t>> taken;
    for (const Accelerator& a : m_entries) {
        const uint32_t modifiers = AccelFlagsToModifiers(a.flags);
        // Two entries of one key: the first runs, as the platform's accelerators do; Qt would
        // call both ambiguous and run neither.
        if (!taken.insert({modifiers, a.key}).second)
            continue;
        const QKeySequence sequence = HotKeySequence(modifiers, a.key);
        if (sequence.isEmpty())
            continue;
        auto* shortcut = new QShortcut(sequence, m_window);
        shortcut->setContext(Qt::WindowShortcut);
        const unsigned int id = a.cmd;
        // The id is captured by value because `a` refers into m_entries, which the next SetTable
        // replaces. `this` as the context object ends the connection when the accelerators are
        // destroyed.
        QObject::connect(shortcut, &QShortcut::activated, this, [this, id] {
            if (m_run)
                m_run(id);
        });
        m_shortcuts.push_back(shortcut);
    }
}

void FrameAccelerators::DestroyTable()
{
    for (QShortcut* shortcut : m_shortcuts)
        delete shortcut;
    m_shortcuts.clear();
    m_entries.clear();
    m_hasTable = false;
}

}  // namespace ov

// ---------------------------------------------------------------- hot-key table

const char* CHotKeyTable::ItemName()
{
    // Load and Save both find the stored item by this text; with another text, shortcuts saved
    // earlier would no longer be found.
    return "Клавиатурные сокращения";
}

CHotKeyTable::CHotKeyTable(ov::FrameAccelerators* frame, CFunctionsList* functions, Ckor_Attributes* settings)
    : m_frame(frame)
    , m_functions(functions)
    , m_settings(settings)
{
}

CHotKeyTable::~CHotKeyTable() = default;

const std::vector<OV_HOT_KEY>& CHotKeyTable::DefaultTable()
{
    using namespace ov;
    // A command may have several keys, and order matters: FindById returns the first, so for 57634
    // KeyText gives Ctrl+C and not Ctrl+Insert.
    static const std::vector<OV_HOT_KEY> table = {
        {57634, kHotCtrl, 'C'},
        {57634, kHotCtrl, 0x2D},
        {112, kHotCtrl | kHotShift, 'C'},
        {112, kHotCtrl | kHotShift, 0x2D},
        {57635, kHotCtrl, 'X'},
        {57635, kHotShift, 0x2E},
        {57637, kHotCtrl, 'V'},
        {57637, kHotShift, 0x2D},
        {57644, kHotCtrl, 'Y'},
        {57643, kHotCtrl, 'Z'},
        {57643, kHotAlt, 0x08},
        {57600, kHotCtrl, 'N'},
        {57601, kHotCtrl, 'O'},
        {57607, kHotCtrl, 'P'},
        {57603, kHotCtrl, 'S'},
        {57604, kHotCtrl | kHotShift, 'S'},
        {57670, 0, 0x70},
        {57669, kHotShift, 0x70},
        {57680, 0, 0x75},
        {57681, kHotShift, 0x75},
        {115, kHotCtrl | kHotAlt | kHotShift, 'K'},
    };
    return table;
}

void CHotKeyTable::Clear()
{
    m_list.clear();
}

int CHotKeyTable::Add(uint32_t id, uint32_t modifiers, uint32_t key)
{
    try {
        // Each entry is allocated on its own, so a pointer from Get stays valid when the list
        // grows; Remove, Clear and the calls that clear the list end it.
        m_list.push_back(std::make_unique<OV_HOT_KEY>(OV_HOT_KEY{id, modifiers, key}));
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return GetCount() - 1;
}

void CHotKeyTable::Remove(int index)
{
    if (index >= 0 && index < GetCount())
        m_list.erase(m_list.begin() + index);
}

OV_HOT_KEY* CHotKeyTable::Get(int index)
{
    return index >= 0 && index < GetCount() ? m_list[static_cast<size_t>(index)].get() : nullptr;
}

int CHotKeyTable::FindById(uint32_t id) const
{
    return FindNextById(id, -1);
}

// Looks strictly behind `after`, so passing the last hit walks through all keys of a command: in
// the order of DefaultTable, 57637 is found at 6, then at 7, then -1.
int CHotKeyTable::FindNextById(uint32_t id, int after) const
{
    for (int i = after + 1; i < GetCount(); ++i)
        if (m_list[static_cast<size_t>(i)]->id == id)
            return i;
    return -1;
}

// Modifiers must match exactly: Ctrl+Shift+S is not found when asking for Ctrl+S.
int CHotKeyTable::FindByKey(uint32_t modifiers, uint32_t key) const
{
    for (int i = 0; i < GetCount(); ++i)
        if (m_list[static_cast<size_t>(i)]->modifiers == modifiers && m_list[static_cast<size_t>(i)]->key == key)
            return i;
    return -1;
}

std::string CHotKeyTable::KeyText(uint32_t id) const
{
    const int i = FindById(id);
    return i < 0 ? std::string() : ov::HotKeyName(m_list[static_cast<size_t>(i)]->modifiers, m_list[static_cast<size_t>(i)]->key);
}

void CHotKeyTable::Backup()
{
    m_backup.clear();
    // Copies the values, not the pointers, so later edits made through Get do not reach the
    // backup.
    for (const auto& h : m_list)
        m_backup.push_back(*h);
}

// The backup itself is left as it is and can be restored again.
void CHotKeyTable::Restore()
{
    Clear();
    for (const OV_HOT_KEY& h : m_backup)
        Add(h.id, h.modifiers, h.key);
}

// Replaces the list; a null table leaves it empty. Entries not marked kAccelVirtKey are left out,
// since the list holds virtual keys.
void CHotKeyTable::ReadAccelerators(const std::vector<ov::Accelerator>* table)
{
    Clear();
    if (!table)
        return;
    for (const ov::Accelerator& a : *table)
        if (a.flags & ov::kAccelVirtKey)
            Add(a.cmd, ov::AccelFlagsToModifiers(a.flags), a.key);
}

// Without a table in the frame the list stays as it was, even when `read` is set.
void CHotKeyTable::TakeFromFrame(int read)
{
    if (!m_frame || !m_frame->HasTable())
        return;
    // Has to precede DestroyTable, which clears the entries being read.
    if (read)
        ReadAccelerators(&m_frame->Entries());
    m_frame->DestroyTable();
}

void CHotKeyTable::ApplyToFrame()
{
    // Passes 0 so that the list about to be applied is not overwritten by the old table. The old
    // table is gone from here on, so an empty list leaves the frame without shortcuts.
    TakeFromFrame(0);
    if (m_list.empty())
        return;
    std::vector<ov::Accelerator> entries;
    try {
        entries.reserve(m_list.size());
        // Key and id are narrowed to 16 bits here; Load and SetDefaults therefore turn away wider
        // command ids before calling Add.
        for (const auto& h : m_list)
            entries.push_back(ov::Accelerator{ov::ModifiersToAccelFlags(h->modifiers), static_cast<uint16_t>(h->key),
                                              static_cast<uint16_t>(h->id)});
        if (m_frame)
            m_frame->SetTable(std::move(entries));
    } catch (const std::bad_alloc&) {
        // When memory runs out, the frame is left with no table instead of part of one.
        if (m_frame)
            m_frame->DestroyTable();
    }
    // From now on the frame has the table; Get and the Find methods see nothing until
    // TakeFromFrame or another fill.
    Clear();
}

int CHotKeyTable::Load()
{
    Ckor_AttributeValue* item = m_settings ? m_settings->Item(kSection, ItemName()) : nullptr;
    // Nothing stored: 0 is returned with list and frame untouched. Past this point the result is
    // 1, even if no record proves usable and the frame ends up without shortcuts.
    if (!item || item->GetSize() == 0 || item->IsEmpty())
        return 0;
    Clear();
    for (const ov::StoredHotKey& h : ov::ParseHotKeyItem(static_cast<const uint8_t*>(item->GetData()), item->GetSize())) {
        uint32_t id = h.id;
        if (h.kind == 1) {
            // A function is stored by its key text and looked up anew, so the shortcut follows it
            // to the id it has now. One that is not in the list gets id 0 and is dropped below.
            const int index = m_functions ? m_functions->GetFuncIndexByName(h.key.c_str()) : -1;
            const SDllFunctionsInfo* e = index >= 0 ? m_functions->GetEntry(index) : nullptr;
            id = e ? e->id : 0;
        }
        // The accelerator table keeps 16-bit command ids; a wider one would run another command.
        if (id == 0 || id > 65535)
            continue;
        Add(id, h.modifiers, h.vk);
    }
    ApplyToFrame();
    return 1;
}

int CHotKeyTable::Save()
{
    if (!m_settings)
        return 0;
    // Rebuilds the list from the frame, discarding what it held; with no table in the frame, a
    // record without shortcuts is stored.
    ReadAccelerators(m_frame && m_frame->HasTable() ? &m_frame->Entries() : nullptr);
    std::vector<ov::StoredHotKey> records;
    for (const auto& h : m_list) {
        ov::StoredHotKey s;
        // The mirror of Load: an id the functions list knows is stored by its key text, another
        // one by its number.
        const int index = m_functions ? m_functions->GetFuncIndexByID(h->id) : -1;
        const SDllFunctionsInfo* e = index >= 0 ? m_functions->GetEntry(index) : nullptr;
        if (e) {
            s.kind = 1;
            s.key = e->key;
        } else {
            s.id = h->id;
        }
        s.modifiers = h->modifiers;
        s.vk = h->key;
        records.push_back(std::move(s));
    }
    Clear();
    const std::vector<uint8_t> bytes = ov::WriteHotKeyItem(records);
    const auto size = static_cast<uint32_t>(bytes.size());
    Ckor_AttributeValue* item = m_settings->Item(kSection, ItemName());
    // An item too small for the record is removed and added again at the new size, say 40 bytes
    // when 52 are needed. A larger one is reused: ParseHotKeyItem stops at the count, so leftover
    // bytes behind the records are not read.
    if (item && item->GetSize() < size) {
        m_settings->Remove(kSection, ItemName());
        item = nullptr;
    }
    if (!item)
        item = m_settings->Add(kSection, ItemName(), 0, size, OV_ATTR_OPTION_HIDDEN);
    if (!item || item->GetSize() < size)
        return 0;
    item->SetData(bytes.data(), size, 0);
    return 1;
}

void CHotKeyTable::SetDefaults(int apply)
{
    Clear();
    for (const OV_HOT_KEY& h : DefaultTable())
        Add(h.id, h.modifiers, h.key);
    if (m_functions)
        for (int i = 0; i < m_functions->GetCount(); ++i) {
            const SDllFunctionsInfo* e = m_functions->GetEntry(i);
            if (!e || e->hotKey == 0 || e->id == 0 || e->id > 65535)
                continue;
            // Keys already taken win: a function that declares Ctrl+S gets no shortcut, as 57603
            // in the default table holds it, and of two functions with one key the earlier keeps
            // it.
            if (FindByKey(e->hotKeyModifiers, e->hotKey) < 0)
                Add(e->id, e->hotKeyModifiers, e->hotKey);
        }
    // Without `apply` the defaults stay in the list for editing and the frame's table is
    // unchanged.
    if (apply)
        ApplyToFrame();
}

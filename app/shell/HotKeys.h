#pragma once
// Keyboard shortcuts of the program. The live shortcuts are the main frame's accelerator table
// (a QShortcut per entry on the main window); the hot-key table loads them from the settings
// item "Клавиатурные сокращения" of "Общие" (or builds the defaults), stores them back, and is
// the working list of the dialog that edits them.
//
// Keys are Windows virtual-key codes, as the stored item keeps them; one table maps them to Qt.

#include <QKeySequence>
#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Ckor_Attributes;
class CFunctionsList;
class QShortcut;
class QWidget;

// One shortcut: the command it runs, the modifiers (1 Alt, 2 Ctrl, 4 Shift, 8 Win), the key.
struct OV_HOT_KEY {
    uint32_t id;
    uint32_t modifiers;
    uint32_t key;
};

namespace ov {

enum : uint32_t { kHotAlt = 1, kHotCtrl = 2, kHotShift = 4, kHotWin = 8 };

// An accelerator entry: flags, key and command as the accelerator table holds them.
struct Accelerator {
    uint8_t flags;
    uint16_t key;
    uint16_t cmd;
};
enum : uint8_t { kAccelVirtKey = 0x01, kAccelShift = 0x04, kAccelControl = 0x08, kAccelAlt = 0x10,
                 kAccelWin = 0x20 };

uint8_t ModifiersToAccelFlags(uint32_t modifiers);
uint32_t AccelFlagsToModifiers(uint8_t flags);

// Whether a virtual key may be a shortcut's key.
bool IsShortcutKey(uint32_t vk);
// The Qt sequence of a virtual key with modifiers; an empty sequence for a key Qt cannot take.
QKeySequence HotKeySequence(uint32_t modifiers, uint32_t vk);
// The virtual key of a Qt key (keypad keys with Qt::KeypadModifier); 0 when none.
uint32_t VirtualKeyFromQt(int qtKey, Qt::KeyboardModifiers modifiers);
// The name shown for a shortcut: "Win+", "Ctrl+", "Alt+", "Shift+", then the key's name.
std::string HotKeyName(uint32_t modifiers, uint32_t vk);

// One record of the stored item: kind 1 names the command by key, kind 0 by id.
struct StoredHotKey {
    uint32_t kind = 0;
    std::string key;     // UTF-8
    uint32_t id = 0;
    uint32_t modifiers = 0;
    uint32_t vk = 0;
};
// The records of a stored item of `size` bytes, read only within it: reading stops at the first
// record that does not fit, a key is taken only up to a zero byte inside the item, and records
// of another kind, with an id outside 1 … 65535 or a key outside 1 … 255 are skipped.
std::vector<StoredHotKey> ParseHotKeyItem(const uint8_t* data, size_t size);
// The stored form of the records.
std::vector<uint8_t> WriteHotKeyItem(const std::vector<StoredHotKey>& records);

// The main frame's accelerator table: entries in order, each a QShortcut on the window that
// runs its command; the first of two entries with one key pair wins.
class FrameAccelerators : public QObject {
public:
    FrameAccelerators(QWidget* window, std::function<void(unsigned int)> run);
    ~FrameAccelerators() override;

    bool HasTable() const { return m_hasTable; }
    const std::vector<Accelerator>& Entries() const { return m_entries; }
    void SetTable(std::vector<Accelerator> entries);
    void DestroyTable();
    const std::vector<QShortcut*>& Shortcuts() const { return m_shortcuts; }

private:
    QWidget* m_window;
    std::function<void(unsigned int)> m_run;
    bool m_hasTable = false;
    std::vector<Accelerator> m_entries;
    std::vector<QShortcut*> m_shortcuts;
};

}  // namespace ov

// The hot-key table: the working list between the accelerator table and the settings item.
class CHotKeyTable {
public:
    // The section and item of the stored shortcuts.
    static constexpr const char* kSection = "Общие";
    static const char* ItemName();

    CHotKeyTable(ov::FrameAccelerators* frame, CFunctionsList* functions, Ckor_Attributes* settings);
    ~CHotKeyTable();
    void SetFunctions(CFunctionsList* functions) { m_functions = functions; }

    void Clear();
    int Add(uint32_t id, uint32_t modifiers, uint32_t key);
    void Remove(int index);
    OV_HOT_KEY* Get(int index);
    int GetCount() const { return static_cast<int>(m_list.size()); }
    int FindById(uint32_t id) const;
    int FindNextById(uint32_t id, int after) const;
    int FindByKey(uint32_t modifiers, uint32_t key) const;
    std::string KeyText(uint32_t id) const;
    void Backup();
    void Restore();
    void ReadAccelerators(const std::vector<ov::Accelerator>* table);
    void TakeFromFrame(int read);
    void ApplyToFrame();
    int Load();
    int Save();
    void SetDefaults(int apply);

    // The default shortcuts, in their order.
    static const std::vector<OV_HOT_KEY>& DefaultTable();

private:
    ov::FrameAccelerators* m_frame;
    CFunctionsList* m_functions;
    Ckor_Attributes* m_settings;
    std::vector<OV_HOT_KEY> m_backup;
    std::vector<std::unique_ptr<OV_HOT_KEY>> m_list;
};

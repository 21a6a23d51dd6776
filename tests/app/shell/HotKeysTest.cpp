// The hot keys: the default table against Qt's own names of the sequences, the shortcuts it
// makes on a window (Qt's key clicks and, under xvfb-run, xdotool through a real X server), the
// stored item byte for byte and under zzuf's damage, and the dialog that edits the shortcuts.

#include <gtest/gtest.h>

#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cstring>
#include <map>
#include <memory>

#include "BarsTestSupport.h"
#include "FrameTestSupport.h"
#include "core/AttributesCollection.h"
#include "platform/ByteIO.h"
#include "registry/FunctionsList.h"
#include "shell/HotKeys.h"
#include "shell/HotKeysDialog.h"
#include "RequirePeers.h"

namespace {

// A registry with persistent ids of its own and commands that declare hot keys.
class KeysApp : public FrameApp {
public:
    unsigned int GetID(const char*, int) override { return next++; }
    uint32_t Register(const char* key, uint32_t modifiers, uint32_t hotKey)
    {
        OV_FUNCTION_IDENTIFY r;
        std::memset(&r, 0, sizeof(r));
        std::strcpy(r.name, key);
        r.hotKeyModifiers = modifiers;
        r.hotKey = hotKey;
        r.execute = [](CKOR*, OV_PARAM*) { return true; };
        return functions->RegisterFunction(nullptr, &r, 0);
    }
    unsigned int next = 20000;
};

// A shown, active window whose shortcuts count the commands they run.
struct CountingWindow {
    CountingWindow()
        : accelerators(&window, [this](unsigned int id) { ++runs[id]; })
    {
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    void Press(const QKeySequence& sequence, QWidget* target = nullptr)
    {
        const QKeyCombination c = sequence[0];
        QTest::keyClick(target ? target : &window, c.key(), c.keyboardModifiers());
    }
    QMainWindow window;
    std::map<unsigned int, int> runs;
    ov::FrameAccelerators accelerators;
};

std::vector<uint8_t> GoldenItem()
{
    std::vector<uint8_t> bytes;
    const char* hex = "02000000" "01000000" "4d656e7550726f62654465657000" "08000000" "4b000000"
                      "00000000" "00e10000" "02000000" "4e000000";
    for (size_t i = 0; hex[i]; i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
    return bytes;
}

void StoreItem(CAttributesCollection& settings, const std::vector<uint8_t>& bytes)
{
    settings.Remove(CHotKeyTable::kSection, CHotKeyTable::ItemName());
    Ckor_AttributeValue* item = settings.Add(CHotKeyTable::kSection, CHotKeyTable::ItemName(), 0,
                                             static_cast<uint32_t>(bytes.size()), OV_ATTR_OPTION_HIDDEN);
    ASSERT_NE(item, nullptr);
    item->SetData(bytes.data(), static_cast<uint32_t>(bytes.size()), 0);
}

QTreeWidgetItem* FindTreeItem(QTreeWidget* tree, const QString& text, int kind)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if ((*it)->text(0) == text && (*it)->data(0, CHotKeysDialog::kKindRole).toInt() == kind)
            return *it;
    return nullptr;
}

QStringList Children(QTreeWidgetItem* item)
{
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i)
        out << item->child(i)->text(0);
    return out;
}

}  // namespace

// The 21 default shortcuts as Qt names their sequences, and each runs its command once when
// pressed on the window.
TEST(HotKeys, DefaultsMapToQtSequencesAndRunOnce)
{
    FrameTestApp();
    CountingWindow w;
    CHotKeyTable table(&w.accelerators, nullptr, nullptr);
    table.SetDefaults(0);
    QStringList names;
    for (int i = 0; i < table.GetCount(); ++i)
        names << ov::HotKeySequence(table.Get(i)->modifiers, table.Get(i)->key).toString(QKeySequence::PortableText);
    EXPECT_EQ(names, (QStringList{"Ctrl+C", "Ctrl+Ins", "Ctrl+Shift+C", "Ctrl+Shift+Ins", "Ctrl+X", "Shift+Del",
                                  "Ctrl+V", "Shift+Ins", "Ctrl+Y", "Ctrl+Z", "Alt+Backspace", "Ctrl+N", "Ctrl+O",
                                  "Ctrl+P", "Ctrl+S", "Ctrl+Shift+S", "F1", "Shift+F1", "F6", "Shift+F6",
                                  "Ctrl+Alt+Shift+K"}));
    std::vector<OV_HOT_KEY> defaults = CHotKeyTable::DefaultTable();
    table.ApplyToFrame();
    EXPECT_EQ(table.GetCount(), 0);
    ASSERT_EQ(w.accelerators.Shortcuts().size(), 21u);
    std::map<unsigned int, int> expected;
    for (const OV_HOT_KEY& h : defaults) {
        w.Press(ov::HotKeySequence(h.modifiers, h.key));
        ++expected[h.id];
    }
    EXPECT_EQ(w.runs, expected);
}

// Names of keys in the tree and the edit field.
TEST(HotKeys, KeyNames)
{
    const struct {
        uint32_t modifiers;
        uint32_t key;
        const char* name;
    } cases[] = {
        {ov::kHotCtrl | ov::kHotShift, 0x74, "Ctrl+Shift+F5"}, {ov::kHotWin | ov::kHotAlt, 'K', "Win+Alt+K"},
        {0, 0x08, "Back"}, {ov::kHotShift, 0x2D, "Shift+Insert"}, {0, 0x2E, "Delete"}, {0, 0x87, "F24"},
        {0, 0x63, "3"}, {0, 0x6A, "\"*\""}, {0, 0x6B, "\"+\""}, {0, 0xBB, "\"+\""}, {0, 0x6D, "\"-\""},
        {0, 0xBE, "\".\""}, {0, 0x6F, "\"/\""}, {0, 0xBC, "\",\""}, {ov::kHotCtrl, 0x20, "Ctrl+"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ov::HotKeyName(c.modifiers, c.key), c.name) << c.key;
    // Keypad keys keep the keypad in the sequence and come back from it.
    const QKeySequence pad = ov::HotKeySequence(0, 0x61);
    EXPECT_EQ(pad[0].keyboardModifiers(), Qt::KeypadModifier);
    EXPECT_EQ(ov::VirtualKeyFromQt(pad[0].key(), pad[0].keyboardModifiers()), 0x61u);
    EXPECT_EQ(ov::VirtualKeyFromQt(Qt::Key_Space, {}), 0u);
    EXPECT_TRUE(ov::HotKeySequence(0, 0x20).isEmpty());
}

// A command that declares Win+K gets Meta+K, not a bare K: a K typed into a pane's edit field or
// onto the window runs nothing. A command that declares Ctrl+C does not get it: copy has it.
TEST(HotKeys, DeclaredWinKeyKeepsMeta)
{
    KeysApp app;
    const uint32_t deep = app.Register("Deep", ov::kHotWin, 'K');
    const uint32_t copy = app.Register("Cpy", ov::kHotCtrl, 'C');
    CountingWindow w;
    auto* dock = new QDockWidget(&w.window);
    auto* edit = new QLineEdit(dock);
    dock->setWidget(edit);
    w.window.addDockWidget(Qt::LeftDockWidgetArea, dock);
    dock->show();
    CHotKeyTable table(&w.accelerators, app.functions.get(), &app.settings);
    table.SetDefaults(0);
    EXPECT_LT(table.FindById(copy), 0);
    const int at = table.FindById(deep);
    ASSERT_GE(at, 0);
    EXPECT_EQ(ov::HotKeySequence(table.Get(at)->modifiers, table.Get(at)->key).toString(QKeySequence::PortableText),
              QStringLiteral("Meta+K"));
    table.ApplyToFrame();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_K);
    QTest::keyClick(&w.window, Qt::Key_K);
    EXPECT_EQ(w.runs[deep], 0);
    EXPECT_EQ(edit->text(), QStringLiteral("k"));
    QTest::keyClick(&w.window, Qt::Key_K, Qt::MetaModifier);
    EXPECT_EQ(w.runs[deep], 1);
    // Saved and loaded again the Win bit is still 8.
    ASSERT_EQ(table.Save(), 1);
    ASSERT_EQ(table.Load(), 1);
    table.TakeFromFrame(1);
    const int again = table.FindById(deep);
    ASSERT_GE(again, 0);
    EXPECT_EQ(table.Get(again)->modifiers, static_cast<uint32_t>(ov::kHotWin));
}

// The stored item of one kind-1 and one kind-0 record against bytes written by hand (xxd of the
// saved item); loaded back, the same two shortcuts; a key found without regard to case; kind-0
// records without a registry.
TEST(HotKeys, StoredItemBytes)
{
    KeysApp app;
    const uint32_t deep = app.Register("MenuProbeDeep", 0, 0);
    FrameTestApp();
    QWidget window;
    ov::FrameAccelerators frame(&window, nullptr);
    frame.SetTable({ov::Accelerator{ov::ModifiersToAccelFlags(ov::kHotWin), 'K', static_cast<uint16_t>(deep)},
                    ov::Accelerator{ov::ModifiersToAccelFlags(ov::kHotCtrl), 'N', 57600}});
    CHotKeyTable table(&frame, app.functions.get(), &app.settings);
    ASSERT_EQ(table.Save(), 1);
    Ckor_AttributeValue* item = app.settings.Item(CHotKeyTable::kSection, CHotKeyTable::ItemName());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->GetOptions() & OV_ATTR_OPTION_HIDDEN, static_cast<uint32_t>(OV_ATTR_OPTION_HIDDEN));
    QTemporaryDir dir;
    QFile file(dir.path() + "/item.bin");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(static_cast<const char*>(item->GetData()), item->GetSize());
    file.close();
    QProcess xxd;
    xxd.start(QStringLiteral("xxd"), {QStringLiteral("-p"), QStringLiteral("-c"), QStringLiteral("256"), file.fileName()});
    ASSERT_TRUE(xxd.waitForFinished(10000));
    const std::vector<uint8_t> golden = GoldenItem();
    EXPECT_EQ(QString::fromLatin1(xxd.readAllStandardOutput()).trimmed().toStdString(),
              QByteArray(reinterpret_cast<const char*>(golden.data()), static_cast<int>(golden.size())).toHex().toStdString());

    // A smaller list reuses the item; the bytes behind it are ignored.
    frame.SetTable({ov::Accelerator{ov::ModifiersToAccelFlags(ov::kHotCtrl), 'N', 57600}});
    ASSERT_EQ(table.Save(), 1);
    EXPECT_EQ(app.settings.Item(CHotKeyTable::kSection, CHotKeyTable::ItemName())->GetSize(), golden.size());
    ASSERT_EQ(table.Load(), 1);
    ASSERT_EQ(frame.Entries().size(), 1u);

    // The key in other letters' case still names the command.
    std::vector<uint8_t> folded = golden;
    std::memcpy(folded.data() + 8, "menuprobedeep", 13);
    StoreItem(app.settings, folded);
    ASSERT_EQ(table.Load(), 1);
    ASSERT_EQ(frame.Entries().size(), 2u);
    EXPECT_EQ(frame.Entries()[0].cmd, deep);
    EXPECT_EQ(frame.Entries()[0].flags & ov::kAccelWin, ov::kAccelWin);
    EXPECT_EQ(frame.Entries()[1].cmd, 57600);
    // Without the registry only the kind-0 record stays.
    CHotKeyTable bare(&frame, nullptr, &app.settings);
    ASSERT_EQ(bare.Load(), 1);
    ASSERT_EQ(frame.Entries().size(), 1u);
    EXPECT_EQ(frame.Entries()[0].cmd, 57600);
    // A missing or empty item leaves the defaults to the frame.
    app.settings.Remove(CHotKeyTable::kSection, CHotKeyTable::ItemName());
    EXPECT_EQ(bare.Load(), 0);
}

// The item is read only within its bytes: reading stops at the first record that does not fit,
// and records of another kind, an id outside 1 … 65535 or a key outside 1 … 255 are skipped.
TEST(HotKeys, DamagedItemsKeepWholeRecords)
{
    const auto record0 = [](ov::ByteWriter& w, uint32_t kind, uint32_t id, uint32_t modifiers, uint32_t key) {
        w.Write(kind);
        w.Write(id);
        w.Write(modifiers);
        w.Write(key);
    };
    struct Case {
        const char* what;
        std::function<void(ov::ByteWriter&)> write;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {"count above the records", [&](ov::ByteWriter& w) { w.Write(uint32_t(5)); record0(w, 0, 57600, 2, 'N'); record0(w, 0, 57601, 2, 'O'); w.Write(uint32_t(0)); }, {57600, 57601}},
        {"huge count", [&](ov::ByteWriter& w) { w.Write(uint32_t(0xFFFFFFFF)); record0(w, 0, 57600, 2, 'N'); }, {57600}},
        {"key without zero", [&](ov::ByteWriter& w) { w.Write(uint32_t(2)); record0(w, 0, 57600, 2, 'N'); w.Write(uint32_t(1)); w.WriteBytes("Deep", 4); }, {57600}},
        {"other kind", [&](ov::ByteWriter& w) { w.Write(uint32_t(2)); record0(w, 7, 57600, 2, 'N'); record0(w, 0, 57601, 2, 'O'); }, {57601}},
        {"ids out of range", [&](ov::ByteWriter& w) { w.Write(uint32_t(3)); record0(w, 0, 0, 2, 'N'); record0(w, 0, 65536 + 57600, 2, 'N'); record0(w, 0, 65535, 2, 'N'); }, {65535}},
        {"keys out of range", [&](ov::ByteWriter& w) { w.Write(uint32_t(3)); record0(w, 0, 57600, 2, 0); record0(w, 0, 57601, 2, 256); record0(w, 0, 57602, 2, 255); }, {57602}},
        {"short count", [&](ov::ByteWriter& w) { w.Write(uint16_t(1)); }, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        ov::ByteWriter w(bytes);
        c.write(w);
        std::vector<uint32_t> ids;
        for (const ov::StoredHotKey& h : ov::ParseHotKeyItem(bytes.data(), bytes.size()))
            ids.push_back(h.id);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
}

// 10 000 items damaged by zzuf (2 % of the bits) go through Load: nothing reads outside the item
// (the sanitizers watch) and every shortcut kept is a whole, valid record.
TEST(HotKeys, ZzufDamagedItemsLoadSafely)
{
    if (QStandardPaths::findExecutable(QStringLiteral("zzuf")).isEmpty())
        OV_PEER_MISSING() << "zzuf is not installed";
    const std::vector<uint8_t> blob = GoldenItem();
    constexpr int kCount = 10000;
    QTemporaryDir dir;
    QFile big(dir.path() + "/items.bin");
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    for (int i = 0; i < kCount; ++i)
        big.write(reinterpret_cast<const char*>(blob.data()), static_cast<qint64>(blob.size()));
    big.close();
    // One run over the items back to back: zzuf damages each copy differently.
    QProcess zzuf;
    zzuf.start(QStringLiteral("zzuf"), {QStringLiteral("-r"), QStringLiteral("0.02"), QStringLiteral("-s"), QStringLiteral("0"),
                                        QStringLiteral("cat"), big.fileName()});
    ASSERT_TRUE(zzuf.waitForFinished(60000));
    const QByteArray damaged = zzuf.readAllStandardOutput();
    ASSERT_EQ(damaged.size(), static_cast<qsizetype>(blob.size()) * kCount);

    KeysApp app;
    app.Register("MenuProbeDeep", 0, 0);
    FrameTestApp();
    QWidget window;
    ov::FrameAccelerators frame(&window, nullptr);
    CHotKeyTable table(&frame, app.functions.get(), &app.settings);
    int changed = 0;
    for (int i = 0; i < kCount; ++i) {
        std::vector<uint8_t> item(damaged.begin() + static_cast<qsizetype>(i * blob.size()),
                                  damaged.begin() + static_cast<qsizetype>((i + 1) * blob.size()));
        changed += item != blob;
        StoreItem(app.settings, item);
        table.Load();
        ASSERT_LE(frame.Entries().size(), (blob.size() - 4) / 16 + 1);
        for (const ov::Accelerator& a : frame.Entries()) {
            ASSERT_GE(a.key, 1);
            ASSERT_LE(a.key, 255);
            ASSERT_GE(a.cmd, 1);
        }
    }
    EXPECT_GT(changed, kCount / 2);
}

// Under a real X server, xdotool's Ctrl+Z reaches undo.
TEST(HotKeys, XdotoolCtrlZReachesUndo)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty())
        OV_PEER_MISSING() << "xdotool or xvfb-run is not installed";
    const QString script = QStringLiteral(
        "QT_QPA_PLATFORM=xcb \"$0\" > \"$1\" & pid=$!; "
        "for i in $(seq 100); do grep -q ready \"$1\" && break; sleep 0.1; done; "
        "xdotool mousemove 100 100; xdotool key ctrl+z; wait $pid");
    QTemporaryDir dir;
    QProcess run;
    run.start(QStringLiteral("xvfb-run"), {QStringLiteral("-a"), QStringLiteral("sh"), QStringLiteral("-c"), script,
                                           QStringLiteral(OV_HOTKEYS_HARNESS), dir.path() + "/out.txt"});
    ASSERT_TRUE(run.waitForFinished(60000));
    QFile out(dir.path() + "/out.txt");
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromLatin1(out.readAll()), QStringLiteral("ready\n57643\n"));
}

// The dialog on the started program's menu: assigning Ctrl+C to another command moves the key;
// Shift alone does nothing, Ctrl+Shift+F5 is taken with its name; refused keys say why; an
// added shortcut without a key goes; Cancel brings back exactly what was live.
TEST(HotKeysDialog, EditsMoveRefuseAndCancel)
{
    BarsEnvironment env;
    BarsApp s;
    ASSERT_TRUE(s.started);
    CMainFrame* frame = s.Frame();
    const std::vector<ov::Accelerator> live = frame->GetAccelerators()->Entries();
    ASSERT_EQ(live.size(), 21u);
    const auto pairs = [](const std::vector<ov::Accelerator>& v) {
        std::vector<std::tuple<int, int, int>> out;
        for (const ov::Accelerator& a : v)
            out.emplace_back(a.flags, a.key, a.cmd);
        return out;
    };
    {
        CHotKeysDialog dialog(frame, frame->GetHotKeys());
        dialog.SetQuestion([](const QString&) { return 1; });
        // No shortcut is live while the dialog is open.
        EXPECT_FALSE(frame->GetAccelerators()->HasTable());
        QTreeWidget* tree = dialog.Tree();
        QTreeWidgetItem* copy = FindTreeItem(tree, QStringLiteral("Копировать"), 0);
        QTreeWidgetItem* fresh = FindTreeItem(tree, QStringLiteral("Новый"), 0);
        ASSERT_NE(copy, nullptr);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(Children(copy), (QStringList{"Ctrl+C", "Ctrl+Insert"}));
        EXPECT_TRUE(copy->isExpanded());
        EXPECT_EQ(FindTreeItem(tree, QStringLiteral("Панели"), 0), nullptr);

        // Ctrl+C onto "Новый": a warning names the command that loses it.
        tree->setCurrentItem(fresh);
        dialog.OnAdd();
        ASSERT_NE(dialog.Editor(), nullptr);
        EXPECT_FALSE(dialog.Button(1045)->isEnabled());
        QTest::keyClick(dialog.Editor(), Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(dialog.Info()->text(),
                  QString::fromStdString(ov::ProgramString(422)) + QStringLiteral(" Редактировать > Копировать!"));
        QTest::keyClick(dialog.Editor(), Qt::Key_Return);
        EXPECT_EQ(dialog.Editor(), nullptr);
        EXPECT_TRUE(dialog.Button(1045)->isEnabled());
        EXPECT_EQ(Children(fresh), (QStringList{"Ctrl+N", "Ctrl+C"}));
        EXPECT_EQ(Children(copy), (QStringList{"Ctrl+Insert"}));

        // A key the same command has already is refused; a key that cannot be a shortcut too.
        tree->setCurrentItem(fresh);
        dialog.OnAdd();
        QTest::keyClick(dialog.Editor(), Qt::Key_N, Qt::ControlModifier);
        EXPECT_EQ(dialog.Info()->text(),
                  QString::fromStdString(ov::ProgramString(423)) + QStringLiteral(" Файл > Новый!"));
        EXPECT_TRUE(dialog.Editor()->text().isEmpty());
        QTest::keyClick(dialog.Editor(), Qt::Key_Space);
        EXPECT_EQ(dialog.Info()->text(), QString::fromStdString(ov::ProgramString(421)));
        // Shift alone passes; Ctrl+Shift+F5 is taken.
        QTest::keyClick(dialog.Editor(), Qt::Key_Shift, Qt::ShiftModifier);
        EXPECT_TRUE(dialog.Editor()->text().isEmpty());
        QTest::keyClick(dialog.Editor(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_EQ(dialog.Editor()->text(), QStringLiteral("Ctrl+Shift+F5"));
        QTest::keyClick(dialog.Editor(), Qt::Key_Return);
        EXPECT_EQ(Children(fresh), (QStringList{"Ctrl+N", "Ctrl+C", "Ctrl+Shift+F5"}));

        // Added and left without a key: the empty item goes.
        tree->setCurrentItem(copy);
        dialog.OnAdd();
        QTest::keyClick(dialog.Editor(), Qt::Key_Escape);
        EXPECT_EQ(Children(copy), (QStringList{"Ctrl+Insert"}));

        dialog.accept();
    }
    std::vector<ov::Accelerator> now = frame->GetAccelerators()->Entries();
    bool ctrlCRunsNew = false;
    bool copyHasCtrlC = false;
    for (const ov::Accelerator& a : now) {
        if (a.key == 'C' && a.flags == ov::ModifiersToAccelFlags(ov::kHotCtrl)) {
            ctrlCRunsNew = a.cmd == 57600;
        }
        copyHasCtrlC = copyHasCtrlC || (a.cmd == 57634 && a.key == 'C' && a.flags == ov::ModifiersToAccelFlags(ov::kHotCtrl));
    }
    EXPECT_TRUE(ctrlCRunsNew);
    EXPECT_FALSE(copyHasCtrlC);
    EXPECT_EQ(now.size(), 22u);

    // Cancel after a delete and an addition: the list that was live.
    const std::vector<ov::Accelerator> before = frame->GetAccelerators()->Entries();
    {
        CHotKeysDialog dialog(frame, frame->GetHotKeys());
        dialog.SetQuestion([](const QString&) { return 1; });
        QTreeWidgetItem* shortcut = FindTreeItem(dialog.Tree(), QStringLiteral("Ctrl+Insert"), 1);
        ASSERT_NE(shortcut, nullptr);
        dialog.Tree()->setCurrentItem(shortcut);
        dialog.OnDelete();
        EXPECT_EQ(FindTreeItem(dialog.Tree(), QStringLiteral("Ctrl+Insert"), 1), nullptr);
        dialog.Tree()->setCurrentItem(FindTreeItem(dialog.Tree(), QStringLiteral("Вставить"), 0));
        dialog.OnAdd();
        QTest::keyClick(dialog.Editor(), Qt::Key_F7);
        QTest::keyClick(dialog.Editor(), Qt::Key_Return);
        dialog.OnDefaults();
        EXPECT_NE(FindTreeItem(dialog.Tree(), QStringLiteral("Ctrl+Insert"), 1), nullptr);
        dialog.reject();
    }
    EXPECT_EQ(pairs(frame->GetAccelerators()->Entries()), pairs(before));
}

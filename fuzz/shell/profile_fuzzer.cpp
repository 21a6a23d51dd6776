// The settings profile that the user may edit or damage by hand: the named command ids
// ("Settings/StaticID"), the main menu's saved buttons ("MainMenu"), a toolbar's saved state
// ("ToolBar/Keys", "/Ids", "/Data") and the hot keys are read without a fault, a read past a
// value or a hang, whatever values the profile holds.
//
// The input is a tree of values, not profile text: Qt's own reading of a damaged "@Variant(...)"
// takes the lengths it states at their word (a 26 GB allocation from a 1 KB file), which is not
// what these readers are tested for here. Each value is one kind byte (its low two bits) and
// then: 0 a string (a length byte, that many UTF-8 bytes), 1 a list (a count byte, at most 8
// values, 16 lists deep), 2 bytes (a length word, that many bytes), 3 a 32-bit number. The input
// holds, in order: the StaticID count and data, the main menu, the toolbar's keys, ids and data,
// and the rest is the hot keys' stored item.

#include <QApplication>
#include <QSettings>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzFiles.h"
#include "controls/ToolBar.h"
#include "core/AttributesCollection.h"
#include "shell/HotKeys.h"
#include "shell/MainMenu.h"
#include "shell/StaticIDMap.h"

namespace {

class Values {
public:
    Values(const uint8_t* data, size_t size)
        : m_at(data)
        , m_end(data + size)
    {
    }
    const uint8_t* At() const { return m_at; }
    size_t Left() const { return size_t(m_end - m_at); }

    QVariant Next(int depth = 0)
    {
        if (!Left())
            return {};
        const uint8_t kind = *m_at++ & 3;
        switch (kind) {
        case 0: {
            const size_t n = std::min<size_t>(Byte(), Left());
            const QString text = QString::fromUtf8(reinterpret_cast<const char*>(m_at), qsizetype(n));
            m_at += n;
            return text;
        }
        case 1: {
            const int count = Byte() % 9;
            QVariantList list;
            for (int i = 0; i < count && Left(); ++i)
                list << (depth < 16 ? Next(depth + 1) : QVariant());
            return list;
        }
        case 2: {
            size_t n = Byte();
            n |= size_t(Byte()) << 8;
            n = std::min(n, Left());
            const QByteArray bytes(reinterpret_cast<const char*>(m_at), qsizetype(n));
            m_at += n;
            return bytes;
        }
        default: {
            uint32_t v = 0;
            for (int i = 0; i < 4; ++i)
                v |= uint32_t(Byte()) << (8 * i);
            return static_cast<int>(v);
        }
        }
    }

private:
    uint8_t Byte() { return Left() ? *m_at++ : 0; }

    const uint8_t* m_at;
    const uint8_t* m_end;
};

void EnsureApplication()
{
    if (QCoreApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // What the readers write back on their way out goes to the process's own folder.
    const QString folder = QString::fromStdString(FuzzInputFolder());
    ::setenv("XDG_CONFIG_HOME", FuzzInputFolder().c_str(), 1);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
    static int argc = 1;
    static char name[] = "fuzz_profile";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureApplication();
    FuzzInputScope scope;
    Values values(data, size);
    {
        QSettings profile(QString::fromStdString(FuzzInputPath("profile", ".ini")), QSettings::IniFormat);
        profile.setValue(QStringLiteral("Settings/StaticID/Count"), values.Next());
        profile.setValue(QStringLiteral("Settings/StaticID/Data"), values.Next());
        profile.setValue(QStringLiteral("MainMenu"), values.Next());
        profile.setValue(QStringLiteral("ToolBar/Keys"), values.Next());
        profile.setValue(QStringLiteral("ToolBar/Ids"), values.Next());
        profile.setValue(QStringLiteral("ToolBar/Data"), values.Next());
        CStaticIDMap ids;
        ids.Load(profile);
        CMainMenu menu(nullptr);
        menu.LoadState(profile, QStringLiteral("MainMenu"));
        COV_ToolBar bar;
        bar.LoadState(profile, QStringLiteral("ToolBar"));
    }
    const size_t rest = values.Left();
    CAttributesCollection settings;
    if (Ckor_AttributeValue* item = settings.Add(CHotKeyTable::kSection, CHotKeyTable::ItemName(), 0,
                                                  static_cast<uint32_t>(rest), OV_ATTR_OPTION_HIDDEN)) {
        if (rest)
            item->SetData(values.At(), static_cast<uint32_t>(rest), 0);
        CHotKeyTable keys(nullptr, nullptr, &settings);
        keys.Load();
    }
    return 0;
}

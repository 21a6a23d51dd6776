/*
 * Hands out command ids, remembers which are in use and carries the named ones from run to run
 * through a QSettings profile. GetID reuses a known name's id or picks a fresh one from the
 * released ids and then the counter; ReleaseID feeds both sources again. Load should run before
 * new names are asked for, since it skips names and ids already taken. DataBytes and Load must
 * agree on one record layout, as Save writes what Load later parses.
 */
#include "shell/StaticIDMap.h"

#include <QCoreApplication>
#include <QSettings>

#include <algorithm>
#include <cstring>

#include "platform/ByteIO.h"
#include "shell/Profile.h"

namespace {

const QString kCountKey = QStringLiteral("Settings/StaticID/Count");
const QString kDataKey = QStringLiteral("Settings/StaticID/Data");
constexpr unsigned int kIdRange = CStaticIDMap::kEndId - CStaticIDMap::kFirstId;   // 47344

}  // namespace

CStaticIDMap::~CStaticIDMap()
{
    // With no named ids the profile is left untouched, and without an application object nothing
    // is saved.
    if (QCoreApplication::instance() && !m_names.empty())
        SaveToProfile();
}

unsigned int CStaticIDMap::GetKind(unsigned int id) const
{
    auto it = m_inUse.find(id);
    return it == m_inUse.end() ? 0 : it->second;
}

unsigned int CStaticIDMap::GetID(const char* name, int lookupOnly)
{
    if (name) {
        auto it = m_names.find(name);
        if (it != m_names.end())
            return it->second;
    }
    if (lookupOnly)
        return kNotFound;
    unsigned int id = 0;
    unsigned int attempts = 0;
    do {
        // Released ids go first, the latest one released before the others; the counter moves on
        // only when none is left. Load can have taken an id that either source still offers, so
        // the loop tests each candidate against m_inUse.
        if (!m_freeIds.empty()) {
            id = m_freeIds.back();
            m_freeIds.pop_back();
        } else {
            id = m_counter++;
        }
        // Past the end the search starts over: a counter of 57344 gives candidate 10000 and leaves
        // the counter at 10001. Ids still in use are then stepped over one by one.
        if (id >= kEndId) {
            id = kFirstId;
            m_counter = kFirstId + 1;
        }
        ++attempts;
        // When every id is taken, the last one tried is handed out although it is in use.
    } while (m_inUse.count(id) && attempts < kIdRange);
    if (name && *name) {
        m_names[name] = id;
        m_inUse[id] = KindNamed;
    } else {
        m_inUse[id] = KindUnnamed;
    }
    return id;
}

void CStaticIDMap::ReleaseID(unsigned int id, const char* name)
{
    auto named = name ? m_names.find(name) : m_names.end();
    if (named != m_names.end()) {
        m_names.erase(named);
    } else if (GetKind(id) == KindNamed) {
        return;   // a named id goes back only with its name
    }
    if (id < kFirstId || id >= kEndId)
        return;
    // The id handed out last from the counter just moves the counter back; others wait in the free
    // list, at most once each. With the counter at 10003, releasing 10002 makes it 10002, while
    // releasing 10000 puts 10000 in the list.
    if (id == m_counter - 1)
        --m_counter;
    else if (std::find(m_freeIds.begin(), m_freeIds.end(), id) == m_freeIds.end())
        m_freeIds.push_back(id);
    m_inUse.erase(id);
}

void CStaticIDMap::Load(QSettings& profile)
{
    const int count = profile.value(kCountKey, 0).toInt();
    if (count <= 0)
        return;
    const QVariant value = profile.value(kDataKey);
    if (!value.isValid())
        return;
    const QByteArray data = value.toByteArray();
    // The profile can be edited by hand: read only within the value, stop at the first record
    // that is not whole, and skip ids outside the range or already taken.
    ov::ByteReader r(data.constData(), static_cast<size_t>(data.size()));
    for (int i = 0; i < count && r.Remaining() > 0; ++i) {
        const char* start = reinterpret_cast<const char*>(r.Data() + r.Position());
        const void* zero = std::memchr(start, 0, r.Remaining());
        if (!zero)
            break;
        const size_t length = static_cast<size_t>(static_cast<const char*>(zero) - start);
        std::string name(start, length);
        r.Skip(length + 1);
        const uint32_t id = r.U32();
        if (!r.Ok())
            break;
        // The first record with a given name or id wins, which keeps the name-to-id mapping one to
        // one.
        if (id < kFirstId || id >= kEndId || m_inUse.count(id) || m_names.count(name))
            continue;
        m_names[name] = id;
        m_inUse[id] = KindNamed;
        if (id == m_counter)
            m_counter = id + 1;
    }
}

QByteArray CStaticIDMap::DataBytes() const
{
    size_t size = 0;
    // Each record needs the name plus one zero byte and four id bytes, so a four-letter name takes
    // 9 bytes.
    for (const auto& [name, id] : m_names)
        size += name.size() + 5;
    std::vector<uint8_t> bytes;
    bytes.reserve(size);
    ov::ByteWriter w(bytes);
    for (const auto& [name, id] : m_names) {
        w.WriteBytes(name.data(), name.size());
        w.U8(0);
        w.U32(id);
    }
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

void CStaticIDMap::Save(QSettings& profile) const
{
    profile.setValue(kCountKey, static_cast<int>(m_names.size()));
    profile.setValue(kDataKey, DataBytes());
    profile.sync();
}

void CStaticIDMap::LoadFromProfile()
{
    auto profile = ov::OpenApplicationProfile();
    Load(*profile);
}

void CStaticIDMap::SaveToProfile() const
{
    auto profile = ov::OpenApplicationProfile();
    Save(*profile);
}

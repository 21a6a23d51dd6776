#pragma once
// The persistent command ids: window-command ids handed out from 10000 to 57343, remembered
// while in use, and tied to names so that a name gets the same id from one run to the next.
// Named ids are saved in the profile when the map is destroyed and loaded again at start-up;
// unnamed ids (those of registered functions) live for one run.
//
// Profile layout: "Settings/StaticID/Count" (number of named ids) and "Settings/StaticID/Data"
// (that many records of the name's bytes, a zero byte and the id as a u32 little-endian).

#include <QByteArray>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class QSettings;

class CStaticIDMap {
public:
    static constexpr unsigned int kFirstId = 10000;
    static constexpr unsigned int kEndId = 57344;   // never handed out
    static constexpr unsigned int kNotFound = 0xFFFFFFFFu;
    enum : unsigned int { KindNamed = 1, KindUnnamed = 2 };

    CStaticIDMap() = default;
    // Saves the named ids to the application's profile while an application exists.
    ~CStaticIDMap();
    CStaticIDMap(const CStaticIDMap&) = delete;
    CStaticIDMap& operator=(const CStaticIDMap&) = delete;

    // The id of `name`, or a new one (named when `name` is not empty); with `lookupOnly` an
    // unknown name gives 0xFFFFFFFF and records nothing.
    unsigned int GetID(const char* name, int lookupOnly);
    // Gives an id back; a named id only together with its name.
    void ReleaseID(unsigned int id, const char* name);

    // Reads the named ids of a profile; a damaged "Data" value loads only its whole records.
    void Load(QSettings& profile);
    void Save(QSettings& profile) const;
    // The same with the application's own profile.
    void LoadFromProfile();
    void SaveToProfile() const;

    // The "Data" bytes for the names recorded now.
    QByteArray DataBytes() const;

    int GetNameCount() const { return static_cast<int>(m_names.size()); }
    unsigned int GetCounter() const { return m_counter; }
    // 0 when not in use, else its kind.
    unsigned int GetKind(unsigned int id) const;

private:
    std::vector<unsigned int> m_freeIds;
    unsigned int m_counter = kFirstId;
    std::unordered_map<unsigned int, unsigned int> m_inUse;
    std::map<std::string, unsigned int> m_names;
};

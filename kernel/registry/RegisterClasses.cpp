/*
 * Keeps the registry of named classes and answers how they derive from one another. The Ckor_
 * types are the outward face and reach their data by casting to the CRegister types. RegisterClass
 * stores a record with its base names as text, and Relink turns those names into pointers in both
 * directions. Once Relink has run, each newly added class triggers it again. The registry's main
 * list owns the records; the root list and the links only point into it.
 */
#include "registry/RegisterClasses.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace {

// Throws instead of answering null: a list of 3 accepts 0 to 2, while -1 and 3 raise
// std::out_of_range with `what` as the message.
template <class T>
T* At(const std::vector<T*>& list, int index, const char* what)
{
    if (index < 0 || static_cast<size_t>(index) >= list.size())
        throw std::out_of_range(what);
    return list[static_cast<size_t>(index)];
}

// Walks one direction of the links. The visited set keeps a cycle of classes, which plug-ins
// can declare, from recursing forever.
bool Reaches(const CRegisterClass* from, const Ckor_RegisterClass* target,
             const std::vector<CRegisterClass*>& (*next)(const CRegisterClass*),
             std::unordered_set<const CRegisterClass*>& visited)
{
    // A failed insert means this class was already expanded, by a cycle or by a second path to a
    // shared base. With A and B deriving from each other, the walk goes A, B, A and stops there.
    // The starting class is not compared with the target, so callers rule that case out first.
    if (!visited.insert(from).second)
        return false;
    for (const CRegisterClass* c : next(from)) {
        if (c == target)
            return true;
        if (Reaches(c, target, next, visited))
            return true;
    }
    return false;
}

}  // namespace

// --- Ckor_RegisterClass -------------------------------------------------------------------

const CRegisterClass* Ckor_RegisterClass::Impl() const
{
    // An unchecked downcast: each Ckor_RegisterClass must really be a CRegisterClass, as the
    // records made by RegisterClass are.
    return static_cast<const CRegisterClass*>(this);
}

const char* Ckor_RegisterClass::GetNameClass() const
{
    return Impl()->m_name.c_str();
}

int Ckor_RegisterClass::IsClass(const char* name) const
{
    return IsClass(this, name);
}

int Ckor_RegisterClass::IsClass(const Ckor_RegisterClass* record, const char* name)
{
    // The null test on the name must come first, because comparing a std::string with a null
    // pointer is undefined.
    if (!record || !name)
        return 0;
    return static_cast<const CRegisterClass*>(record)->m_name == name ? 1 : 0;
}

void* Ckor_RegisterClass::CreateObject() const
{
    const CRuntimeClass* rt = Impl()->m_runtimeClass;
    return rt ? rt->CreateObject() : nullptr;
}

int Ckor_RegisterClass::GetCountTOPBase() const
{
    return static_cast<int>(Impl()->m_bases.size());
}

Ckor_RegisterClass* Ckor_RegisterClass::GetTOPBase(int index) const
{
    return At(Impl()->m_bases, index, "Ckor_RegisterClass::GetTOPBase");
}

int Ckor_RegisterClass::GetCountDOWNChild() const
{
    return static_cast<int>(Impl()->m_derived.size());
}

Ckor_RegisterClass* Ckor_RegisterClass::GetDOWNChild(int index) const
{
    return At(Impl()->m_derived, index, "Ckor_RegisterClass::GetDOWNChild");
}

// Asks whether this class is a base of `other`, directly or through others, by walking down the
// derived links. With B derived from A and C from B, A reaches C through B and answers 1, while C
// asked about A answers 0. The links come from Relink; without them the answer is 0.
int Ckor_RegisterClass::ClassIsBase(const Ckor_RegisterClass* other) const
{
    // A class is not its own base, not even through a cycle of plug-in classes.
    if (!other || other == this)
        return 0;
    std::unordered_set<const CRegisterClass*> visited;
    // The spelled-out return type is needed: without it the lambda would return a copy of the
    // vector and would not convert to the function pointer Reaches takes.
    auto derived = [](const CRegisterClass* c) -> const std::vector<CRegisterClass*>& { return c->m_derived; };
    return Reaches(Impl(), other, derived, visited) ? 1 : 0;
}

int Ckor_RegisterClass::ClassIsDerivative(const Ckor_RegisterClass* other) const
{
    if (!other || other == this)
        return 0;
    std::unordered_set<const CRegisterClass*> visited;
    auto bases = [](const CRegisterClass* c) -> const std::vector<CRegisterClass*>& { return c->m_bases; };
    return Reaches(Impl(), other, bases, visited) ? 1 : 0;
}

// --- Ckor_RegisterClasses -----------------------------------------------------------------

const CRegisterClasses* Ckor_RegisterClasses::Impl() const
{
    return static_cast<const CRegisterClasses*>(this);
}

int Ckor_RegisterClasses::GetCount() const
{
    return static_cast<int>(Impl()->m_all.size());
}

Ckor_RegisterClass* Ckor_RegisterClasses::GetAt(int index) const
{
    const auto& all = Impl()->m_all;
    if (index < 0 || static_cast<size_t>(index) >= all.size())
        throw std::out_of_range("Ckor_RegisterClasses::GetAt");
    return all[static_cast<size_t>(index)].get();
}

// Null comes back only when "UNKNOWN" itself is not registered either. The pointer still belongs
// to the registry.
Ckor_RegisterClass* Ckor_RegisterClasses::GetClass(const char* name) const
{
    if (CRegisterClass* c = Impl()->Find(name))
        return c;
    return Impl()->Find("UNKNOWN");
}

// Unlike GetClass, this does not fall back to "UNKNOWN": an unregistered name gives null.
void* Ckor_RegisterClasses::CreateObject(const char* name) const
{
    const CRegisterClass* c = Impl()->Find(name);
    return c ? c->CreateObject() : nullptr;
}

int Ckor_RegisterClasses::GetCountTOPBases() const
{
    return static_cast<int>(Impl()->m_roots.size());
}

Ckor_RegisterClass* Ckor_RegisterClasses::GetClassTOPBase(int index) const
{
    return At(Impl()->m_roots, index, "Ckor_RegisterClasses::GetClassTOPBase");
}

// --- CRegisterClass -----------------------------------------------------------------------

CRegisterClass::CRegisterClass(CRegisterClasses* registry, const char* name, CRuntimeClass* runtimeClass,
                               std::vector<std::string> baseNames)
    : m_registry(registry)
    , m_name(name ? name : "")
    , m_runtimeClass(runtimeClass)
    , m_baseNames(std::move(baseNames))
{
}

CRegisterClass::~CRegisterClass() = default;

// --- CRegisterClasses ---------------------------------------------------------------------

CRegisterClasses::CRegisterClasses(Ckor_MainApp* app)
    : m_app(app)
{
}

CRegisterClasses::~CRegisterClasses() = default;

CRegisterClass* CRegisterClasses::Find(const char* name) const
{
    if (!name)
        return nullptr;
    for (auto it = m_all.rbegin(); it != m_all.rend(); ++it)
        if (*it && (*it)->m_name == name)
            return it->get();
    return nullptr;
}

// Answers 1 when the registry changed, by a new record or by a run-time class filled in, and 0
// otherwise.
int CRegisterClasses::RegisterClass(const char* name, CRuntimeClass* runtimeClass,
                                    const std::vector<std::string>& baseNames, bool withBases)
{
    if (!name)
        return 0;
    if (CRegisterClass* existing = Find(name)) {
        // An existing class may only be given the run-time class it lacks; base names given
        // again are ignored.
        if (!existing->m_runtimeClass && runtimeClass) {
            existing->m_runtimeClass = runtimeClass;
            return 1;
        }
        return 0;
    }
    auto record = std::make_unique<CRegisterClass>(this, name, runtimeClass, baseNames);
    // Taken before the move, which leaves `record` empty. The address stays valid when the list
    // grows, since the list holds pointers and not the records themselves.
    CRegisterClass* raw = record.get();
    m_all.push_back(std::move(record));
    // The flag alone decides whether a class is a root. The base names are not consulted, and
    // Relink does not revise the root list.
    if (!withBases)
        m_roots.push_back(raw);
    if (m_linked)
        Relink();
    return 1;
}

void CRegisterClasses::Relink()
{
    m_linked = 1;
    // All links are cleared before any is added. Linking a record also writes into its bases, so
    // clearing inside the loop below would wipe links just made.
    for (auto& c : m_all) {
        c->m_derived.clear();
        c->m_bases.clear();
    }
    // Both loops run backwards, so links end up in reverse order. If B and then C are registered
    // with base A, A lists C before B; base names {A, B} give the bases B, A.
    for (auto it = m_all.rbegin(); it != m_all.rend(); ++it) {
        CRegisterClass* record = it->get();
        for (auto b = record->m_baseNames.rbegin(); b != record->m_baseNames.rend(); ++b) {
            // A class naming itself as its base would become its own base (and its own
            // derived class); such a name is skipped.
            if (*b == record->m_name)
                continue;
            CRegisterClass* base = Find(b->c_str());
            // A base that is not registered yet is passed over. Its name stays in the record, so
            // the relink that follows its later registration makes the connection.
            if (!base)
                continue;
            // A base named twice, as in {A, A}, is linked once. Checking one side is enough,
            // because both sides are always added together.
            if (std::find(base->m_derived.begin(), base->m_derived.end(), record) != base->m_derived.end())
                continue;
            base->m_derived.push_back(record);
            record->m_bases.push_back(base);
        }
    }
}

/*
 * Keeps tables of strings by number and a process-wide registry of them by name. A module
 * registers itself when constructed and leaves when destroyed; LoadResourceString reads from the
 * module that a ResourceModuleScope has made current on the calling thread.
 */
#include "platform/StringTable.h"

#include <map>
#include <mutex>

namespace ov {

namespace {

// Built on first use, so a module that is itself a static object can register during start-up,
// whatever the order of initialization.
std::mutex& RegistryMutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, ResourceModule*>& Registry()
{
    static std::map<std::string, ResourceModule*> r;
    return r;
}

thread_local ResourceModule* t_current = nullptr;

}  // namespace

ResourceModule::ResourceModule(std::string name, std::initializer_list<StringEntry> strings)
    : ResourceModule(std::move(name), strings.begin(), strings.size())
{
}

ResourceModule::ResourceModule(std::string name, const StringEntry* strings, size_t count)
    : m_name(std::move(name))
{
    // A repeated id keeps its last text. Only the pointer is stored, so the text must outlive the
    // module.
    for (size_t i = 0; i < count; ++i)
        m_strings[strings[i].id] = strings[i].text;
    std::lock_guard lock(RegistryMutex());
    Registry()[m_name] = this;
}

ResourceModule::~ResourceModule()
{
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(m_name);
    // A later module of the same name may have taken the entry; that one must stay registered.
    if (it != Registry().end() && it->second == this)
        Registry().erase(it);
}

const char* ResourceModule::Find(int id) const
{
    auto it = m_strings.find(id);
    return it == m_strings.end() ? nullptr : it->second;
}

std::string ResourceModule::Load(int id) const
{
    const char* t = Find(id);
    return t ? std::string(t) : std::string();
}

ResourceModule* CurrentResourceModule()
{
    return t_current;
}

// Scopes nest: each restores the module it found, so they must end in reverse order on the same
// thread.
ResourceModuleScope::ResourceModuleScope(ResourceModule* module)
    : m_previous(t_current)
{
    t_current = module;
}

ResourceModuleScope::~ResourceModuleScope()
{
    t_current = m_previous;
}

std::string LoadResourceString(int id)
{
    return t_current ? t_current->Load(id) : std::string();
}

ResourceModule* FindResourceModule(const std::string& name)
{
    std::lock_guard lock(RegistryMutex());
    auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second;
}

}  // namespace ov

#pragma once
// Resources of a module (the program, the kernel, each plug-in): a table of texts by number.
// Code that loads a text asks the current resource module, which a facade member or a
// plug-in entry switches to its own for the length of the call with ResourceModuleScope.

#include <initializer_list>
#include <string>
#include <unordered_map>

namespace ov {

struct StringEntry {
    int id;
    const char* text;   // UTF-8
};

class ResourceModule {
public:
    ResourceModule(std::string name, std::initializer_list<StringEntry> strings);
    ResourceModule(std::string name, const StringEntry* strings, size_t count);
    ~ResourceModule();
    ResourceModule(const ResourceModule&) = delete;
    ResourceModule& operator=(const ResourceModule&) = delete;

    const std::string& Name() const { return m_name; }
    // The text, or nullptr when the table has none of that number.
    const char* Find(int id) const;
    // The text, or an empty string.
    std::string Load(int id) const;
    void Add(int id, const char* text) { m_strings[id] = text; }

private:
    std::string m_name;
    std::unordered_map<int, const char*> m_strings;
};

// The module whose resources this thread uses now (nullptr when none was set).
ResourceModule* CurrentResourceModule();

class ResourceModuleScope {
public:
    explicit ResourceModuleScope(ResourceModule* module);
    ~ResourceModuleScope();
    ResourceModuleScope(const ResourceModuleScope&) = delete;
    ResourceModuleScope& operator=(const ResourceModuleScope&) = delete;

private:
    ResourceModule* m_previous;
};

// A text of the current module; empty when there is no current module or no such text.
std::string LoadResourceString(int id);

// Modules register themselves by name for as long as they are loaded.
ResourceModule* FindResourceModule(const std::string& name);

}  // namespace ov

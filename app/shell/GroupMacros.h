#pragma once
// A group of macros: a folder under the user's "Macros" folder holding sub-groups (folders)
// and macros (".mcr" files). The root group is named "." and stands for the "Macros" folder
// itself. Folder operations go to the file system directly; macro files are written and read
// through the format registry.

#include <string>
#include <vector>

#include "registry/Macros.h"

class COV_Macros;
class COV_ManagerMacros;

namespace ov {

// A name that may become one component of a macro path: not empty, not "." or "..", and free
// of "/", "\" and control characters.
bool IsMacrosElementName(const std::string& name);

}  // namespace ov

class COV_GroupMacros : public Ckor_GroupMacros {
public:
    COV_GroupMacros(COV_ManagerMacros* manager, Ckor_GroupMacros* parent, const std::string& name);
    // No parent, empty name.
    explicit COV_GroupMacros(COV_ManagerMacros* manager);
    COV_GroupMacros(const COV_GroupMacros&) = delete;
    COV_GroupMacros& operator=(const COV_GroupMacros&) = delete;

    int GetType() override;
    // Deletes the child groups and macros (in memory only). A recording into a macro below is
    // stopped first.
    ~COV_GroupMacros() override;
    // Moves the folder to the new name beside it; an existing entry of that name is never
    // replaced. Macros below follow the move.
    void Rename(const std::string& name) override;
    std::string GetName() override;
    Ckor_GroupMacros* GetParent() override;
    int GetCount() override;
    Ckor_MacrosElement* GetAt(int index) override;
    // A new sub-folder with a free name for `name` and its child group; null on failure.
    Ckor_GroupMacros* CreateGroup(const std::string& name) override;
    // A new macro named `name` in a free file, saved at once; null when it could not be saved.
    Ckor_Macros* CreateMacros(const std::string& name) override;
    // 1 when this group's folder is the other group's folder or lies below it.
    int IsInside(Ckor_GroupMacros* other) override;
    // Puts the element right behind `after`, first when `after` is null, last when `after` is
    // not a child.
    void InsertElement(Ckor_MacrosElement* element, Ckor_MacrosElement* after) override;
    // Removes a child's folder (after its own children) or file; the child goes only when that
    // succeeded.
    void DeleteElement(Ckor_MacrosElement* element) override;
    // Rebuilds the children from the folder: sub-folders as unread groups, files through
    // LoadMacros.
    void Refresh() override;
    // LoadMacros (path, 1).
    Ckor_Macros* ImportMacros(const std::string& path) override;
    // Stores the macro at `path` through the format registry: written under a temporary name
    // in the same folder and renamed over `path` once it is complete. Non-zero when saved.
    int SaveMacros(Ckor_Macros* macro, const std::string& path) override;
    // A copy of the whole group inside the target; null when the target is this group or lies
    // inside it, or the copy's folder cannot be made.
    Ckor_GroupMacros* CopyTo(Ckor_GroupMacros* target) override;
    virtual void SetParent(Ckor_GroupMacros* parent);
    // Reads the macro file at `path` (taken as it is) into a new child macro, whose path is
    // `path` or, with copyIntoGroup, a free name in this group's folder. Null when no format
    // reads the file as a macro.
    virtual Ckor_Macros* LoadMacros(const std::string& path, int copyIntoGroup);
    // The folder: the user's "Macros" folder and the names of the groups from the top down to
    // this one. Empty when the application has no per-user folder.
    virtual std::string GetPath();

    COV_ManagerMacros* GetManager() const { return manager; }
    // Whether the macro is a child of this group or of a group below it.
    bool Holds(const Ckor_Macros* macro);

private:
    friend class COV_Macros;

    // A folder name that names no entry of the group's folder yet: the name, else "name(1)",
    // "name(2)" ...
    std::string GetFreeGroupName(const std::string& name);
    // A file title for which "<title>.mcr" names no entry of the group's folder yet.
    std::string GetFreeMacrosName(const std::string& name);
    std::string GetFreeName(const std::string& name, const std::string& suffix);
    // The macros below this group follow a move of their folder.
    void MoveFolder(const std::string& from, const std::string& to);
    // Stops the recording when it goes into the element or a macro below it.
    void StopRecordingIn(Ckor_MacrosElement* element);
    void DeleteChildren();

    std::vector<Ckor_MacrosElement*> children;
    Ckor_MainApp* app;
    Ckor_GroupMacros* parent;
    std::string name;
    COV_ManagerMacros* manager;
};

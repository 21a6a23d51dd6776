// The storage operations of macro groups and macros: folders and file names on disk, and the
// macro files written and read through the format registry as objects of the class "MACROS".

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "context/MainApp.h"
#include "raster/FileInfo.h"
#include "registry/MacrosItem.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "services/AppVariables.h"
#include "services/FileManager.h"
#include "shell/GroupMacros.h"
#include "shell/Macros.h"
#include "shell/ManagerMacros.h"

namespace {

constexpr const char* kMacrosClass = "MACROS";
constexpr const char* kMacrosExtension = ".mcr";
// Temporary files of saves begin with it; a rescan passes them by.
constexpr const char* kTemporaryPrefix = "~fn";

// An entry of that name exists (a file, a folder, even a dangling link).
bool EntryExists(const std::string& path)
{
    struct stat st {};
    return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

// The path up to and including its last "/"; empty when there is none.
std::string DirectoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The path after its last "/". A name on this file system may hold a backslash.
std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension; the whole name when it has none.
std::string FileTitle(const std::string& path)
{
    const std::string file = FileNameOf(path);
    const size_t dot = file.rfind('.');
    return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

// The plug-in reported the file written: it must be there, and on the disk before it replaces
// the old one.
bool FlushFile(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Moves a folder without ever replacing an entry at the target.
bool MoveFolderNoReplace(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: the test and the move are not one step there.
    return !EntryExists(to) && ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

// --- Folders and names -------------------------------------------------------------------------

std::string COV_GroupMacros::GetPath()
{
    Ckor_AppVariables* variables = app ? app->GetAppVariables() : nullptr;
    std::string user;
    if (variables)
        variables->GetPathCurrentUser(user);
    // Without a per-user folder there is no place for macros: an empty base would put the
    // folders at the root of the file system.
    if (user.empty())
        return {};
    const std::string base = user + "/Macros";
    ::mkdir(base.c_str(), 0777);   // mostly there already
    std::string below;
    for (Ckor_GroupMacros* group = this; group; group = group->GetParent()) {
        const std::string groupName = group->GetName();
        if (groupName == ".")
            break;
        below = "/" + groupName + below;
    }
    return base + below;
}

std::string COV_GroupMacros::GetFreeName(const std::string& wanted, const std::string& suffix)
{
    const std::string base = GetPath();
    if (base.empty())
        return wanted;
    const std::string folder = base + "/";
    std::string candidate = wanted;
    for (int counter = 1; EntryExists(folder + candidate + suffix); ++counter)
        candidate = wanted + "(" + std::to_string(counter) + ")";
    return candidate;
}

std::string COV_GroupMacros::GetFreeGroupName(const std::string& wanted)
{
    return GetFreeName(wanted, "");
}

std::string COV_GroupMacros::GetFreeMacrosName(const std::string& wanted)
{
    return GetFreeName(wanted, kMacrosExtension);
}

// --- Creating, saving and loading ------------------------------------------------------------

Ckor_GroupMacros* COV_GroupMacros::CreateGroup(const std::string& wanted)
{
    if (!ov::IsMacrosElementName(wanted))
        return nullptr;
    const std::string folder = GetPath();
    if (folder.empty())
        return nullptr;
    const std::string free = GetFreeGroupName(wanted);
    if (::mkdir((folder + "/" + free).c_str(), 0777) != 0)
        return nullptr;
    auto* group = new COV_GroupMacros(manager, this, free);
    children.push_back(group);
    return group;
}

Ckor_Macros* COV_GroupMacros::CreateMacros(const std::string& wanted)
{
    if (!ov::IsMacrosElementName(wanted))
        return nullptr;
    const std::string folder = GetPath();
    if (folder.empty())
        return nullptr;
    const std::string path = folder + "/" + GetFreeMacrosName(wanted) + kMacrosExtension;
    auto* macro = new COV_Macros(this, wanted, path);
    if (!SaveMacros(macro, path)) {
        delete macro;
        return nullptr;
    }
    children.push_back(macro);
    return macro;
}

int COV_GroupMacros::SaveMacros(Ckor_Macros* macro, const std::string& path)
{
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!macro || !files || path.empty())
        return 0;
    COV_FileInfo file(app);
    // The description points at the macro and does not own it.
    file.AddPtrItem(new COV_ObjectInfoCustom(app, kMacrosClass, static_cast<void*>(macro)));
    // The old file stays until the new one is complete: the plug-in writes beside it (the same
    // extension picks the same format) and the finished file replaces it in one step.
    const std::string temporary = DirectoryPart(path) + kTemporaryPrefix + FileNameOf(path);
    int result = files->Save(&file, nullptr, temporary.c_str(), -1, 0, 1);
    files->Close(&file);
    if (result && (!FlushFile(temporary) || ::rename(temporary.c_str(), path.c_str()) != 0))
        result = 0;
    if (!result)
        ::unlink(temporary.c_str());
    return result;
}

Ckor_Macros* COV_GroupMacros::LoadMacros(const std::string& path, int copyIntoGroup)
{
    // The path is taken as it is: no pattern is expanded.
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return nullptr;
    Ckor_FileManager* files = app ? app->GetFileManager() : nullptr;
    if (!files)
        return nullptr;
    COV_FileInfo* file = files->Open(path.c_str());
    if (!file)
        return nullptr;
    // Only a macro description may be handed a macro: any format opens what it accepts, and an
    // image's description or reader must never be given one.
    auto* description = dynamic_cast<COV_ObjectInfoCustom*>(file->GetItem(0));
    if (!description || !Ckor_RegisterClass::IsClass(description->GetRegisterClass(), kMacrosClass)) {
        files->Close(file);
        return nullptr;
    }
    std::string target = path;
    if (copyIntoGroup) {
        const std::string folder = GetPath();
        if (folder.empty()) {
            files->Close(file);
            return nullptr;
        }
        target = folder + "/" + GetFreeMacrosName(FileTitle(path)) + kMacrosExtension;
    }
    auto* macro = new COV_Macros(this, std::string(), target);
    void* previous = description->GetObjectPtr();
    description->SetObjectPtr(static_cast<Ckor_Macros*>(macro));
    macro->ResetRecordRead();
    const int read = files->Read(file, 0, nullptr);
    description->SetObjectPtr(previous);
    // The registry reports only that the plug-in was called; the macro knows whether a whole
    // record arrived. A refused record must not leave an empty macro that saves over the file.
    if (!read || !macro->RecordRead()) {
        delete macro;
        files->Close(file);
        return nullptr;
    }
    children.push_back(macro);
    files->Close(file);
    return macro;
}

Ckor_Macros* COV_GroupMacros::ImportMacros(const std::string& path)
{
    return LoadMacros(path, 1);
}

bool COV_Macros::Save()
{
    return parent && parent->SaveMacros(this, path) != 0;
}

// --- Rescanning and deleting -----------------------------------------------------------------

void COV_GroupMacros::Refresh()
{
    // A recording into a macro of this group saves before the group is read again.
    if (manager && manager->IsRecording() && Holds(manager->GetCurrentMacros()))
        manager->StopRecord();
    const std::string folder = GetPath();
    std::vector<std::string> names;
    std::error_code error;
    if (!folder.empty()) {
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
    }
    // Byte order, so the children's order does not depend on the directory's.
    std::sort(names.begin(), names.end());
    DeleteChildren();
    for (const std::string& entry : names) {
        if (entry == "." || entry == ".." || entry.rfind(kTemporaryPrefix, 0) == 0)
            continue;
        const std::string full = folder + "/" + entry;
        struct stat st {};
        if (::stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            children.push_back(new COV_GroupMacros(manager, this, entry));
        else
            LoadMacros(full, 0);
    }
}

void COV_GroupMacros::DeleteElement(Ckor_MacrosElement* element)
{
    if (!element || std::find(children.begin(), children.end(), element) == children.end())
        return;
    // A recording into the element, or into a macro below it, ends (and saves) before its
    // file goes.
    StopRecordingIn(element);
    bool removed = false;
    switch (element->GetType()) {
    case TypeGroup:
        if (auto* group = dynamic_cast<COV_GroupMacros*>(element)) {
            for (size_t i = group->children.size(); i-- > 0;)
                if (i < group->children.size())
                    group->DeleteElement(group->children[i]);
            // Never recursive: a folder that keeps anything stays, and so does its group.
            const std::string folder = group->GetPath();
            removed = !folder.empty() && ::rmdir(folder.c_str()) == 0;
        }
        break;
    case TypeMacros:
        if (auto* macro = dynamic_cast<COV_Macros*>(element)) {
            const std::string file = macro->GetPath();
            removed = !file.empty() && ::unlink(file.c_str()) == 0;
        }
        break;
    default:
        break;
    }
    if (!removed)
        return;
    auto it = std::find(children.begin(), children.end(), element);
    if (it != children.end())
        children.erase(it);
    delete element;
}

// --- Renaming --------------------------------------------------------------------------------

void COV_GroupMacros::Rename(const std::string& newName)
{
    // The root stands for the "Macros" folder itself, which keeps its name.
    if (!ov::IsMacrosElementName(newName) || (!parent && name == "."))
        return;
    const std::string from = GetPath();
    if (from.empty())
        return;
    const std::string to = DirectoryPart(from) + newName;
    if (!MoveFolderNoReplace(from, to))
        return;
    name = newName;
    // Macros below save to their new folder from now on.
    MoveFolder(from, to);
}

void COV_GroupMacros::MoveFolder(const std::string& from, const std::string& to)
{
    for (Ckor_MacrosElement* child : children) {
        if (child->GetType() == TypeMacros) {
            if (auto* macro = dynamic_cast<COV_Macros*>(child))
                macro->MoveFolder(from, to);
        } else if (child->GetType() == TypeGroup) {
            if (auto* group = dynamic_cast<COV_GroupMacros*>(child))
                group->MoveFolder(from, to);
        }
    }
}

void COV_Macros::Rename(const std::string& newName)
{
    auto* group = dynamic_cast<COV_GroupMacros*>(parent);
    if (group && ov::IsMacrosElementName(newName) && !path.empty()) {
        const std::string target = DirectoryPart(path) + group->GetFreeMacrosName(newName) + kMacrosExtension;
        if (::rename(path.c_str(), target.c_str()) == 0) {
            path = target;
            name = newName;
        }
    }
    // Saved in either case.
    Save();
}

// --- Copying ---------------------------------------------------------------------------------

Ckor_Macros* COV_Macros::CopyTo(Ckor_GroupMacros* target)
{
    if (!target)
        return nullptr;
    Ckor_Macros* copy = target->CreateMacros(name);
    if (!copy)
        return nullptr;
    // From the last to the first, each to the front: the copy keeps the order.
    for (size_t i = items.size(); i-- > 0;)
        if (auto* item = dynamic_cast<COV_MacrosItem*>(items[i]))
            item->Clone(copy, nullptr);
    copy->Save();
    return copy;
}

Ckor_GroupMacros* COV_GroupMacros::CopyTo(Ckor_GroupMacros* target)
{
    // Into itself or below itself the walk would meet the copies it makes.
    if (!target || target == this || target->IsInside(this))
        return nullptr;
    Ckor_GroupMacros* copy = target->CreateGroup(name);
    if (!copy)
        return nullptr;
    const std::vector<Ckor_MacrosElement*> list = children;
    for (Ckor_MacrosElement* child : list) {
        if (child->GetType() == TypeMacros) {
            if (auto* macro = dynamic_cast<Ckor_Macros*>(child))
                macro->CopyTo(copy);
        } else if (child->GetType() == TypeGroup) {
            if (auto* group = dynamic_cast<Ckor_GroupMacros*>(child))
                group->CopyTo(copy);
        }
    }
    return copy;
}

/*
 * Keeps a group's place in the macro tree in memory: its ordered child list, lookups in it and its
 * teardown. IsInside compares folder paths, while Holds walks the child pointers down through the
 * sub-groups. The manager's recording is state shared with the whole tree, so DeleteChildren and
 * StopRecordingIn both use Holds to learn whether the recorded macro lies below, and stop the
 * recording if it does.
 */
#include "shell/GroupMacros.h"

#include <algorithm>

#include "shell/Macros.h"
#include "shell/ManagerMacros.h"

namespace ov {

bool IsMacrosElementName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (const char c : name) {
        // Taken as unsigned so that the bytes of non-ASCII UTF-8 text, 0x80 and up, pass; a signed
        // char would make them negative and below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

}  // namespace ov

COV_GroupMacros::COV_GroupMacros(COV_ManagerMacros* owner, Ckor_GroupMacros* parentGroup, const std::string& groupName)
    : app(owner ? owner->GetApp() : nullptr)
    , parent(parentGroup)
    , name(groupName)
    , manager(owner)
{
}

COV_GroupMacros::COV_GroupMacros(COV_ManagerMacros* owner)
    : COV_GroupMacros(owner, nullptr, std::string())
{
}

COV_GroupMacros::~COV_GroupMacros()
{
    DeleteChildren();
}

void COV_GroupMacros::DeleteChildren()
{
    // Must come before the swap: Holds searches `children`, and on an emptied list it would miss
    // the macro being recorded, which is then deleted under the recorder.
    if (manager && manager->IsRecording() && Holds(manager->GetCurrentMacros()))
        manager->StopRecord();
    // The group's list is empty before the first child is deleted, so anything a child's
    // destructor asks of this group meets no freed pointer.
    std::vector<Ckor_MacrosElement*> list;
    list.swap(children);
    // The group owns its groups and macros; whatever else was put in its list belongs to
    // someone else.
    for (Ckor_MacrosElement* child : list) {
        const int type = child->GetType();
        if (type == TypeMacros || type == TypeGroup)
            delete child;
    }
}

int COV_GroupMacros::GetType()
{
    return TypeGroup;
}

std::string COV_GroupMacros::GetName()
{
    return name;
}

Ckor_GroupMacros* COV_GroupMacros::GetParent()
{
    return parent;
}

void COV_GroupMacros::SetParent(Ckor_GroupMacros* group)
{
    parent = group;
}

int COV_GroupMacros::GetCount()
{
    return static_cast<int>(children.size());
}

Ckor_MacrosElement* COV_GroupMacros::GetAt(int index)
{
    if (index < 0 || index >= GetCount())
        return nullptr;
    return children[static_cast<size_t>(index)];
}

void COV_GroupMacros::InsertElement(Ckor_MacrosElement* element, Ckor_MacrosElement* after)
{
    if (!element)
        return;
    if (!after) {
        children.insert(children.begin(), element);
        return;
    }
    auto it = std::find(children.begin(), children.end(), after);
    children.insert(it == children.end() ? children.end() : it + 1, element);
}

int COV_GroupMacros::IsInside(Ckor_GroupMacros* other)
{
    auto* group = dynamic_cast<COV_GroupMacros*>(other);
    if (!group)
        return 0;
    const std::string mine = GetPath();
    const std::string theirs = group->GetPath();
    // Two groups without a folder would otherwise compare equal and count as inside each other.
    if (mine.empty() || theirs.empty())
        return 0;
    if (mine == theirs)
        return 1;
    // Whole components only: "Macros/AB" is not inside "Macros/A".
    return mine.size() > theirs.size() && mine.compare(0, theirs.size(), theirs) == 0 && mine[theirs.size()] == '/'
               ? 1
               : 0;
}

bool COV_GroupMacros::Holds(const Ckor_Macros* macro)
{
    if (!macro)
        return false;
    for (Ckor_MacrosElement* child : children) {
        // Identity decides, not the name; the search then goes depth first through the sub-groups.
        if (child == static_cast<const Ckor_MacrosElement*>(macro))
            return true;
        if (child->GetType() == TypeGroup)
            if (auto* group = dynamic_cast<COV_GroupMacros*>(child); group && group->Holds(macro))
                return true;
    }
    return false;
}

void COV_GroupMacros::StopRecordingIn(Ckor_MacrosElement* element)
{
    if (!manager || !manager->IsRecording() || !element)
        return;
    Ckor_Macros* current = manager->GetCurrentMacros();
    if (element == static_cast<Ckor_MacrosElement*>(current)) {
        manager->StopRecord();
        return;
    }
    // Reached for a macro that is not the recorded one as well; the cast then gives null and the
    // recording goes on.
    if (auto* group = dynamic_cast<COV_GroupMacros*>(element); group && group->Holds(current))
        manager->StopRecord();
}

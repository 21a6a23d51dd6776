// A small program that the macro tests run under strace, so that only its own system calls are
// traced:
//
//   macros_harness rename-group <user folder> <from> <to>
//       reads the groups of <user folder>/Macros, renames group <from> to <to> and prints the
//       group's name afterwards

#include <cstdio>
#include <string>

#include "ShellFakeApp.h"
#include "services/AppVariables.h"
#include "shell/ManagerMacros.h"

namespace {

class HarnessApp : public ShellFakeApp {
public:
    Ckor_AppVariables* GetAppVariables() override { return &variables; }
    Ckor_AppVariables variables;
};

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 5 || std::string(argv[1]) != "rename-group")
        return 2;
    HarnessApp app;
    app.variables.SetPathCurrentUser(argv[2]);
    Ckor_GroupMacros* root = app.GetManagerMacros()->GetRootGroup();
    root->Refresh();
    for (int i = 0; i < root->GetCount(); ++i) {
        auto* group = dynamic_cast<Ckor_GroupMacros*>(root->GetAt(i));
        if (group && group->GetName() == argv[3]) {
            group->Rename(argv[4]);
            std::printf("%s\n", group->GetName().c_str());
            return 0;
        }
    }
    return 1;
}

// The filter manager and the filter dialog base.

#include <gtest/gtest.h>

#include <QApplication>

#include "shell/ManagerFilters.h"
#include "TestApplication.h"

namespace {

// Qt needs the application object before the first widget is constructed, so both tests call this
// before they make a dialog.
QApplication* App()
{
    return ov_test::WidgetApp();
}

TEST(Filters, ManagerKeepsOrderAndClosesGaps)
{
    App();
    CManagerFilters manager;
    EXPECT_EQ(manager.GetCount(), 0);
    EXPECT_EQ(manager.Get(0), nullptr);
    COV_FilterBaseDialog a(nullptr, nullptr, 100);
    COV_FilterBaseDialog b(nullptr, nullptr, 101);
    EXPECT_EQ(manager.Add(&a), 0);
    EXPECT_EQ(manager.Add(&b), 1);
    EXPECT_EQ(manager.Get(-1), nullptr);
    EXPECT_EQ(manager.Get(2), nullptr);
    // With two dialogs the valid indices are 0 and 1, so both calls must leave the count at 2.
    manager.Remove(2);
    manager.Remove(-1);
    EXPECT_EQ(manager.GetCount(), 2);
    // Removing index 0 moves the second dialog down from 1 to 0.
    manager.Remove(0);
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_EQ(manager.Get(0), &b);
    // Deleting the manager through its own destructor leaves the dialogs alone.
    auto* owned = new CManagerFilters;
    owned->Add(&a);
    delete owned;
    EXPECT_EQ(a.GetDialogID(), 100u);
}

TEST(Filters, NewDialogDefaults)
{
    App();
    ov::ResourceModule plugin("px-filter", {});
    COV_FilterBaseDialog dialog(nullptr, &plugin, 300);
    std::string name;
    dialog.GetName(name);
    EXPECT_EQ(name, "Unknown");
    EXPECT_EQ(dialog.GetTransparencyColor(), 0xC0C0C0u);
    EXPECT_EQ(dialog.GetMask(nullptr, nullptr), nullptr);
    EXPECT_EQ(dialog.GetIcon(), nullptr);
    EXPECT_EQ(dialog.GetDialogID(), 300u);
    EXPECT_EQ(dialog.GetModuleState(), &plugin);
    EXPECT_EQ(dialog.parentWidget(), nullptr);
    QWidget parent;
    EXPECT_TRUE(dialog.Create(301, &parent));
    EXPECT_EQ(dialog.parentWidget(), &parent);
    EXPECT_EQ(dialog.GetDialogID(), 301u);
    // The parent is declared after the dialog, so it is destroyed first, and a QWidget deletes its
    // children. The dialog lives on the stack and must be detached before that.
    dialog.setParent(nullptr);
}

}  // namespace

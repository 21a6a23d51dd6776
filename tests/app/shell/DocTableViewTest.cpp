// The attribute table of a vector layer in a document window: the framework's message without
// an active document window, one window per layer, and the open one brought to the front.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <string>
#include <vector>

#include "FrameTestSupport.h"
#include "ServicesApp.h"
#include "context/KernelMessage.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "registry/ObjectInfo.h"
#include "shell/DocTableView.h"
#include "vector/TableView.h"
#include "vector/VectorLayer.h"
#include "view/ViewDoc.h"

namespace {

// Global so that the message sink, a lambda that captures nothing, can append to it; the test
// clears it before installing the sink.
std::vector<std::string> g_tableViewMessages;

}  // namespace

TEST(DocTableView, OneWindowPerLayerAndOnlyBesideAnActiveWindow)
{
    FrameTestApp();
    ServicesApp app;
    auto* doc = new CViewDoc(app.GetKor());
    doc->OnNewDocument();
    COV_ObjectInfo info(&app, "VECTOR", -1);
    const int index = doc->GetLayers()->AddLayer(&info, 0);
    // The "VECTOR" object info must yield a CVectorLayer here, as every later call is about this
    // one layer.
    auto* layer = dynamic_cast<CVectorLayer*>(doc->GetLayers()->GetLayer(index)->GetObjectA());
    ASSERT_NE(layer, nullptr);
    g_tableViewMessages.clear();
    const ov::KernelMessageSink old =
        ov::SetKernelMessageSink([](const std::string& text) { g_tableViewMessages.push_back(text); });
    {
        // The area has its own block because its destructor deletes the subwindows and the table
        // view in them, which takes the document's count of views from 1 to 0.
        QMdiArea area;
        area.resize(800, 600);
        area.show();
        // The area is shown but still empty, so it has no active subwindow: the call returns null,
        // sends one message and adds no window.
        EXPECT_EQ(ov::ShowTableViewInArea(doc, layer, app.GetKor(), &area), nullptr);
        EXPECT_EQ(g_tableViewMessages, std::vector<std::string>{"Command failed."});
        EXPECT_EQ(area.subWindowList().size(), 0);

        // A plain QWidget is enough to stand as the active window.
        QMdiSubWindow* map = area.addSubWindow(new QWidget);
        map->show();
        area.setActiveSubWindow(map);
        CTableView* view = ov::ShowTableViewInArea(doc, layer, app.GetKor(), &area);
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetVectorLayer(), static_cast<CVectorTableLayer*>(layer));
        EXPECT_EQ(area.subWindowList().size(), 2);
        EXPECT_EQ(doc->GetNumViews(6), 1);
        QMdiSubWindow* table = area.activeSubWindow();
        ASSERT_NE(table, nullptr);
        EXPECT_TRUE(table->isAncestorOf(view));
        // Again, from the map window: the same view, brought to the front.
        area.setActiveSubWindow(map);
        EXPECT_EQ(ov::ShowTableViewInArea(doc, layer, app.GetKor(), &area), view);
        EXPECT_EQ(area.subWindowList().size(), 2);
        EXPECT_EQ(area.activeSubWindow(), table);
        // A null layer also gives null, but silently: the message count stays at the 1 from the
        // first call.
        EXPECT_EQ(ov::ShowTableViewInArea(doc, nullptr, app.GetKor(), &area), nullptr);
        EXPECT_EQ(g_tableViewMessages.size(), 1u);
    }
    ov::SetKernelMessageSink(old);
    EXPECT_EQ(doc->GetNumViews(6), 0);
    // The layers go only after the table view, which pointed at one of them, is gone.
    doc->GetLayers()->RemoveAll(0);
    doc->CloseDocument();
}

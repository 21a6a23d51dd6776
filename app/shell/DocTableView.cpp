/*
 * Brings up the attribute table of a vector layer. After the arguments are checked, the
 * framework's view function gets a callback that builds an MDI window on demand, and the subwindow
 * around the resulting view is then activated.
 */
#include "shell/DocTableView.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include "context/KernelMessage.h"
#include "shell/DocTemplate.h"
#include "vector/TableView.h"
#include "vector/VectorLayer.h"

namespace ov {

CTableView* ShowTableViewInArea(Ckor_Document* document, Ckor_Vector* layer, CKOR* kor, QMdiArea* area)
{
    // The cast gives null for a null layer as well as for one of another class, so a single test
    // covers both.
    auto* tableLayer = dynamic_cast<CVectorTableLayer*>(layer);
    if (!document || !tableLayer)
        return nullptr;
    CTableView* view = ov::ShowTableView(document, tableLayer, kor, [&]() -> QWidget* {
        if (!area || !area->activeSubWindow()) {
            ov::ShowKernelMessage("Command failed.");
            return nullptr;
        }
        // The window holds a plain client area whose layout takes the view.
        auto* window = new QMdiSubWindow;
        window->setAttribute(Qt::WA_DeleteOnClose);
        auto* client = new QWidget;
        auto* layout = new QVBoxLayout(client);
        layout->setContentsMargins(0, 0, 0, 0);
        window->setWidget(client);
        window->setWindowTitle(QString::fromStdString(document->GetTitle()));
        area->addSubWindow(window);
        window->show();
        return client;
    });
    if (!view || !area)
        return view;
    // The walk up the parents starts from the view, so it also raises the window of a table that
    // was already open.
    for (QWidget* w = view->parentWidget(); w; w = w->parentWidget())
        if (auto* window = qobject_cast<QMdiSubWindow*>(w)) {
            area->setActiveSubWindow(window);
            break;
        }
    return view;
}

}  // namespace ov

/*
 * Finds the button under a point and the two texts that belong to it. The hit test turns the point
 * into a button id, and the text lookup compares that id with those the panel reports and splits
 * the matching string at its line break. The panel must have been set first: without it no id has
 * a text.
 */
#include "LayersToolBar.h"

#include "LayersPanel.h"
#include "LayersStrings.h"
#include "platform/StringTable.h"

CLayersToolBar::CLayersToolBar(CKOR* kor)
    : COV_ToolBar(kor, 1)
{
    SetFrameworkLayout(true);
    setMovable(false);
    setFloatable(false);
    setIconSize(QSize(16, 16));
}

bool CLayersToolBar::ToolTipOf(unsigned int id, QString* tip, QString* description) const
{
    // The panel's ids start out as 0, so an id of 0 could otherwise match a command that has none
    // assigned yet. On false both outputs stay untouched.
    if (!m_panel || id == 0)
        return false;
    int text = 0;
    if (id == m_panel->SortOrderId())
        text = IDS_LAY_TIP_SORT_ORDER;
    else if (id == m_panel->SortGroupsId())
        text = IDS_LAY_TIP_SORT_GROUPS;
    else if (id == m_panel->SortTypeId())
        text = IDS_LAY_TIP_SORT_TYPE;
    else if (id == m_panel->NewLayerId())
        text = IDS_LAY_TIP_NEW;
    else if (id == m_panel->CommandIdOf("LayerFromFile"))
        text = IDS_LAY_TIP_FROM_FILE;
    else if (id == m_panel->CommandIdOf("DuplicateLayer"))
        text = IDS_LAY_TIP_DUPLICATE;
    else if (id == m_panel->CommandIdOf("PropertiesPanel"))
        text = IDS_LAY_TIP_PROPERTIES;
    else if (id == m_panel->CommandIdOf("BandsPanel"))
        text = IDS_LAY_TIP_BANDS;
    else if (id == m_panel->CommandIdOf("MoveLayer"))
        text = IDS_LAY_TIP_MOVE;
    else if (id == m_panel->CommandIdOf("DeleteLayer"))
        text = IDS_LAY_TIP_DELETE;
    if (!text)
        return false;
    const QString whole = QString::fromStdString(layersfx::Text(text));
    const int cut = whole.indexOf(QLatin1Char('\n'));
    // Both parts must be there: "Long\nShort" has its break at 4 and passes, while "Long\n" has
    // size 5, and 4 + 1 >= 5 counts as no tooltip.
    if (cut < 0 || cut + 1 >= whole.size())
        return false;
    if (description)
        *description = whole.left(cut);
    if (tip)
        *tip = whole.mid(cut + 1);
    return true;
}

int CLayersToolBar::OnToolHitTest(const QPoint& point, QString* tip, QString* description) const
{
    auto* button = qobject_cast<COV_ToolBarButton*>(actionAt(point));
    if (!button || button->IsSeparator())
        return -1;
    const int id = static_cast<int>(button->GetID());
    // Without output pointers only the position counts, so a button that has no text is still
    // reported; a drop on the bar asks this way.
    if (!tip && !description)
        return id == -1 ? 0 : id;
    if (!ToolTipOf(button->GetID(), tip, description))
        return -1;
    return id == -1 ? 0 : id;
}

/*
 * Supplies the default behaviour of a filter dialog, which is built without a parent and gets one,
 * together with its template id, in Create.
 */
#include "registry/FilterDialog.h"

COV_FilterBaseDialog::COV_FilterBaseDialog(CKOR* context, ov::ResourceModule* moduleState, unsigned int dialogId)
    : QDialog(nullptr)
    , m_context(context)
    , m_moduleState(moduleState)
    , m_dialogId(dialogId)
{
}

COV_FilterBaseDialog::~COV_FilterBaseDialog() = default;

Ckor_Raster* COV_FilterBaseDialog::GetMask(Ckor_Raster*, Ckor_Raster*)
{
    return nullptr;
}

void COV_FilterBaseDialog::GetName(std::string& name)
{
    name = m_name;
}

QImage* COV_FilterBaseDialog::GetIcon()
{
    return m_icon.get();
}

bool COV_FilterBaseDialog::Create(unsigned int templateId, QWidget* parent)
{
    // Our dialogs are built in code; the template id names which one.
    ov::ResourceModuleScope scope(m_moduleState);
    m_dialogId = templateId;
    // Qt::Dialog keeps it a window of its own under the parent; setParent also hides it, so
    // showing it is left to the caller.
    setParent(parent, windowFlags() | Qt::Dialog);
    setModal(false);
    return true;
}

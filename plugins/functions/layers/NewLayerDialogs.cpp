/*
 * Builds the small modal form that asks for a new layer's name, group and flags, starting from a
 * default name and both flags checked. The constructor fills the controls from the document's
 * layer list, and callers read the answers through the getters once the dialog has been accepted.
 * Name and flags are read live from the widgets, while the group is copied into a field at OK, so
 * it stays -1 after a cancel.
 */
#include "NewLayerDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdio>

#include "LayersCommon.h"
#include "LayersStrings.h"
#include "NewLayers.h"
#include "context/Document.h"
#include "context/Layers.h"

namespace {

const char* NewLayerCaption(int templateId)
{
    // An id outside the three listed ones, 1047 included, gets the vector caption.
    switch (templateId) {
    case 1041:
        return "Новый слой точек геопривязки";
    case 1045:
        return "Новый текстовый слой";
    case 1046:
        return "Новый  слой отметок";
    default:
        return "Новый векторный слой";
    }
}

}  // namespace

CNewLayerDlg::CNewLayerDlg(int templateId, Ckor_Document* document, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QString::number(templateId));
    setWindowTitle(QString::fromUtf8(NewLayerCaption(templateId)));
    Ckor_Layers* layers = layersfx::LayersOf(document);
    // A null document or one without layers counts as zero layers, so the form still opens with
    // only the first group entry.
    const int count = layers ? layers->GetNumberLayers() : 0;
    m_name = new QLineEdit(QString::fromStdString(layersfx::DefaultLayerName(count)));
    m_name->setObjectName(QStringLiteral("1000"));
    m_groups = new QComboBox;
    m_groups->setObjectName(QStringLiteral("1005"));
    m_groups->addItem(QString::fromStdString(layersfx::Text(IDS_LAY_NONE)));
    // List entry i + 1 stands for layer i, because entry 0 means no group.
    for (int i = 0; i < count; ++i)
        m_groups->addItem(QString::fromStdString(layersfx::LayerName(layers->GetLayer(i))));
    m_groups->setCurrentIndex(0);
    m_visible = new QCheckBox(QStringLiteral("Видимый"));
    m_visible->setObjectName(QStringLiteral("1001"));
    m_visible->setChecked(true);
    m_editable = new QCheckBox(QStringLiteral("Редактируемый"));
    m_editable->setObjectName(QStringLiteral("1002"));
    m_editable->setChecked(true);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("1"));
    QPushButton* cancel = buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("2"));
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        // Turns the list entry back into a layer index: entry 0 gives -1, entry 3 gives layer 2.
        m_groupIndex = m_groups->currentIndex() - 1;
        accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Название:"), m_name);
    form->addRow(QStringLiteral("Группировать:"), m_groups);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_visible);
    layout->addWidget(m_editable);
    layout->addWidget(buttons);
}

std::string CNewLayerDlg::Name() const
{
    return m_name->text().toStdString();
}

bool CNewLayerDlg::Visible() const
{
    return m_visible->isChecked();
}

bool CNewLayerDlg::Editable() const
{
    return m_editable->isChecked();
}

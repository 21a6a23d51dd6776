#pragma once
// The small dialog of the new vector, text, GCP and selection layer commands: the new layer's
// name, a layer to group it with, and its visible and editable flags.

#include <QDialog>

#include <string>

class Ckor_Document;
class QCheckBox;
class QComboBox;
class QLineEdit;

class CNewLayerDlg : public QDialog {
    Q_OBJECT
public:
    // `templateId` is 1041 (GCP), 1045 (text), 1046 (selection) or 1047 (vector); the caption
    // goes with it. The document's layers fill the group list.
    CNewLayerDlg(int templateId, Ckor_Document* document, QWidget* parent = nullptr);

    std::string Name() const;
    // The layer chosen in the group list; -1 for "Нет".
    int GroupIndex() const { return m_groupIndex; }
    bool Visible() const;
    bool Editable() const;

private:
    int m_groupIndex = -1;
    QLineEdit* m_name = nullptr;
    QComboBox* m_groups = nullptr;
    QCheckBox* m_visible = nullptr;
    QCheckBox* m_editable = nullptr;
};

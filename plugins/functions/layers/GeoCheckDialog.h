#pragma once
// The question asked when a layer's projection differs from its document's: transform the
// layer ("Да", 1059), keep it ("Нет", 1038) or stop ("Отмена"), with "Для всех" (1060) to ask
// no more in this run.

#include <QDialog>

#include <string>

class QCheckBox;

class CGeoCheckDialog : public QDialog {
    Q_OBJECT
public:
    enum : int { kYes = 1059, kNo = 1038, kCancel = 2, kForAll = 1060, kFileName = 1058 };

    explicit CGeoCheckDialog(const std::string& path, QWidget* parent = nullptr);

    // Through the plug-in's prompt: 2 for "Отмена" or a closed dialog, else 1059 or 1038.
    int DoModal();
    int ForAll() const { return m_forAll; }
    int Result() const { return m_result; }

private:
    void Press(int button);

    int m_result = kCancel;
    std::string m_path;
    int m_forAll = 0;
    QCheckBox* m_forAllButton = nullptr;
};

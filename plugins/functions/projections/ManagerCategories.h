#pragma once
// The category manager "Категории": picks the category of a coordinate system and maintains
// the classifier's categories (add, rename, delete an empty one), writing to the classifier at
// once after asking. On result 1 the current name (the name field's text) is the answer,
// whether or not the classifier holds it; Cancel ends with result 2 and an empty name.

#include <QDialog>

#include <string>

class CKOR;
class QLineEdit;
class QListWidget;
class QPushButton;

class CManagerCategories : public QDialog {
public:
    explicit CManagerCategories(CKOR* kor, QWidget* parent = nullptr);
    ~CManagerCategories() override;

    // The name shown as chosen when the dialog opens; after result 1, the answer.
    void SetCategory(const std::string& name) { m_current = name; }
    const std::string& GetCategory() const { return m_current; }

    int exec() override;
    void reject() override;

private:
    void OnInitDialog();
    void FillList();
    int FindItem(const std::string& name) const;
    void SelectByName(const std::string& name);
    void UpdateButtons();
    void OnNameChanged();
    void OnSelectionChanged();
    void OnAdd();
    void OnSave();
    void OnDelete();

    CKOR* m_kor;
    std::string m_current;
    std::string m_selected;
    QLineEdit* m_name;
    QListWidget* m_list;
    QPushButton* m_add;
    QPushButton* m_save;
    QPushButton* m_delete;
};

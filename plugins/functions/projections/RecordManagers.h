#pragma once
// The list managers of datums, spheroids and prime meridians: choose one catalogue record of a
// kind, build a new one or change one in its editor, and add, overwrite or delete catalogue
// records of that kind. The three share one design (CManagerRecords), differing only in the
// record type, the catalogue operations, the control ids and the texts.
//
// Opening: construct, replace the current record with a clone of the one the coordinate
// system holds now (SetCurrent), run; on result 1 the current record is the choice and the
// opener takes a clone. Cancel ends with result 2 and a fresh default record.

#include <QDialog>

#include <memory>
#include <string>

class CKOR;
class CDatum;
class CSpheroid;
class CPrimeMeridian;
class QIcon;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;

template <class T>
class CManagerRecords : public QDialog {
public:
    ~CManagerRecords() override;

    T* GetCurrent() const { return m_current.get(); }
    // Puts the record in place of the current one (before the dialog runs).
    void SetCurrent(std::unique_ptr<T> record);

    int exec() override;
    void reject() override;

protected:
    CManagerRecords(CKOR* kor, QWidget* parent);

private:
    void OnInitDialog();
    void FillList();
    void ShowCurrent();
    int FindCurrent() const;
    void UpdateButtons();
    void SelectItem(T* record);
    void SelectClamped(int index);
    std::string ListReferences();
    std::unique_ptr<T> DefaultRecord() const;
    void AppendItem(std::unique_ptr<T> record, const QIcon& icon);
    T* ItemRecord(int row) const;
    void OnItemSelected(QListWidgetItem* item);
    void OnChange();
    void OnNew();
    void OnAdd();
    void OnSave();
    void OnDelete();
    void OnSimilar();

    CKOR* m_kor;
    std::unique_ptr<T> m_current;
    std::string m_selectedName;
    QListWidget* m_list;
    QPlainTextEdit* m_currentBox;
    QPushButton* m_change;
    QPushButton* m_new;
    QPushButton* m_add;
    QPushButton* m_save;
    QPushButton* m_delete;
    QPushButton* m_similar;
};

extern template class CManagerRecords<CDatum>;
extern template class CManagerRecords<CSpheroid>;
extern template class CManagerRecords<CPrimeMeridian>;

class CManagerDatums : public CManagerRecords<CDatum> {
public:
    explicit CManagerDatums(CKOR* kor, QWidget* parent = nullptr);
};

class CManagerSpheroids : public CManagerRecords<CSpheroid> {
public:
    explicit CManagerSpheroids(CKOR* kor, QWidget* parent = nullptr);
};

class CManagerPrimeMeridian : public CManagerRecords<CPrimeMeridian> {
public:
    explicit CManagerPrimeMeridian(CKOR* kor, QWidget* parent = nullptr);
};

// The lines "(1) %.15lf\r\n" ... of a datum's shift parameters, at most seven.
std::string FormatParams(CDatum* datum, int count);

#pragma once
// The editors of one part of a coordinate system: a datum, a spheroid, a prime meridian. Each
// edits a working copy of its own and never touches the projections classifier; the opener
// replaces the working copy before running the dialog and takes a clone of it on result 1.
// Cancel (also Esc and the close box) ends with result 2 and a fresh default working copy.

#include <QDialog>

#include <memory>

class CKOR;
class CDatum;
class CSpheroid;
class CPrimeMeridian;
class QComboBox;
class QLineEdit;

class CEditDatum : public QDialog {
public:
    explicit CEditDatum(CKOR* kor, QWidget* parent = nullptr);
    ~CEditDatum() override;

    CDatum* GetDatum() const { return m_datum.get(); }
    // Puts the record in place of the working copy (before the dialog runs).
    void SetDatum(std::unique_ptr<CDatum> datum);

    int exec() override;
    void reject() override;

private:
    void OnInitDialog();
    void UpdateParamsEnabled();

    CKOR* m_kor;
    std::unique_ptr<CDatum> m_datum;
    QLineEdit* m_name;
    QComboBox* m_type;
    QLineEdit* m_params[7];
};

class CEditSpheroid : public QDialog {
public:
    explicit CEditSpheroid(CKOR* kor, QWidget* parent = nullptr);
    ~CEditSpheroid() override;

    CSpheroid* GetSpheroid() const { return m_spheroid.get(); }
    void SetSpheroid(std::unique_ptr<CSpheroid> spheroid);

    int exec() override;
    void reject() override;

private:
    void OnInitDialog();

    CKOR* m_kor;
    std::unique_ptr<CSpheroid> m_spheroid;
    QLineEdit* m_name;
    QLineEdit* m_semiMajor;
    QLineEdit* m_invFlattening;
    QComboBox* m_unit;
};

class CEditPrimeMeridian : public QDialog {
public:
    explicit CEditPrimeMeridian(CKOR* kor, QWidget* parent = nullptr);
    ~CEditPrimeMeridian() override;

    CPrimeMeridian* GetPrimeMeridian() const { return m_meridian.get(); }
    void SetPrimeMeridian(std::unique_ptr<CPrimeMeridian> meridian);

    int exec() override;
    void reject() override;

private:
    void OnInitDialog();

    CKOR* m_kor;
    std::unique_ptr<CPrimeMeridian> m_meridian;
    QLineEdit* m_name;
    QLineEdit* m_longitude;
    QComboBox* m_unit;
};

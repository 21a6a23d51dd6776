#pragma once
// The editors of a whole coordinate system of one model type: geographic (1), projected (2)
// and geocentric (3). Like the part editors they edit a working projection of their own and
// never write to the classifier; the category, datum, spheroid and prime meridian are chosen
// in the category manager and the list managers, which the "..." buttons open. The opener may
// replace the working projection before running the dialog and copies or clones it on result
// 1; Cancel ends with result 2 and a fresh default projection of the editor's model type.

#include <QDialog>

#include <cstdint>
#include <memory>

class CKOR;
class CGeoProjection;
class QComboBox;
class QLineEdit;

class CEditCoordinateSystem : public QDialog {
public:
    ~CEditCoordinateSystem() override;

    CGeoProjection* GetProjection() const { return m_projection.get(); }
    // Puts the system in place of the working projection (before the dialog runs).
    void SetProjection(std::unique_ptr<CGeoProjection> projection);
    int GetEditorModelType() const { return m_modelType; }

    int exec() override;
    void reject() override;

protected:
    // `commandData` is the projections manager's command buffer; the editors do not use it.
    CEditCoordinateSystem(CKOR* kor, QWidget* parent, void* commandData, int modelType, int captionId);
    virtual void OnInitDialog();
    void BuildCommonControls();
    void ShowParts();
    std::unique_ptr<CGeoProjection> DefaultProjection() const;

    void OnChooseCategory();
    void OnChooseDatum();
    void OnChooseSpheroid();
    void OnChoosePrimeMeridian();

    CKOR* m_kor;
    void* m_commandData;
    int m_modelType;
    std::unique_ptr<CGeoProjection> m_projection;
    QLineEdit* m_category = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_meridian = nullptr;
    QLineEdit* m_datum = nullptr;
    QLineEdit* m_spheroid = nullptr;
    QComboBox* m_unit = nullptr;
};

class CEditGeographic : public CEditCoordinateSystem {
public:
    explicit CEditGeographic(CKOR* kor, QWidget* parent = nullptr, void* commandData = nullptr);
};

class CEditGeocentric : public CEditCoordinateSystem {
public:
    explicit CEditGeocentric(CKOR* kor, QWidget* parent = nullptr, void* commandData = nullptr);
};

class CEditProjected : public CEditCoordinateSystem {
public:
    explicit CEditProjected(CKOR* kor, QWidget* parent = nullptr, void* commandData = nullptr);

    void accept() override;

private:
    void OnInitDialog() override;
    // The zone's data exchange: reads the text into m_zone; false (after the framework's
    // message) when it is not an unsigned decimal number.
    bool ReadZone();
    void OnZoneChanged();

    QComboBox* m_kind = nullptr;
    QLineEdit* m_zoneEdit = nullptr;
    QLineEdit* m_params[10] = {};
    uint32_t m_zone = 0;
    bool m_settingZone = false;
};

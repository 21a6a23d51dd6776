#pragma once
// Filter dialogs: a base class that plug-ins derive their filter dialogs from, and the
// interface of the application's registry of such dialogs (Ckor_MainApp::GetFilterManager).

#include <QDialog>
#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/StringTable.h"

class CKOR;
class Ckor_Raster;

class COV_FilterBaseDialog : public QDialog {
public:
    // The plug-in's context, its module state (whose resources the dialog uses) and the id of
    // the dialog's template; the dialog has no parent until Create.
    COV_FilterBaseDialog(CKOR* context, ov::ResourceModule* moduleState, unsigned int dialogId);
    ~COV_FilterBaseDialog() override;

    // The mask the filter works through; none in the base.
    virtual Ckor_Raster* GetMask(Ckor_Raster* source, Ckor_Raster* target);
    virtual void GetName(std::string& name);
    // The dialog's icon (owned by the dialog), or null.
    virtual QImage* GetIcon();
    // Creates the dialog modelessly from the template under `parent`.
    virtual bool Create(unsigned int templateId, QWidget* parent);

    unsigned int GetDialogID() const { return m_dialogId; }
    ov::ResourceModule* GetModuleState() const { return m_moduleState; }
    uint32_t GetTransparencyColor() const { return m_transparencyColor; }
    CKOR* GetContext() const { return m_context; }

protected:
    CKOR* m_context;
    ov::ResourceModule* m_moduleState;
    unsigned int m_dialogId;
    std::string m_name = "Unknown";
    std::unique_ptr<QImage> m_icon;
    uint32_t m_transparencyColor = 0xC0C0C0;   // COLORREF (192, 192, 192)
};

// The registry of filter dialogs; it does not own them.
class COV_ManagerFilters {
public:
    COV_ManagerFilters() = default;
    COV_ManagerFilters(const COV_ManagerFilters&) = default;
    COV_ManagerFilters& operator=(const COV_ManagerFilters&) = default;

    // Appends the filter; its index.
    virtual int Add(COV_FilterBaseDialog* filter) = 0;
    virtual int GetCount() = 0;
    // Null outside 0..count-1.
    virtual COV_FilterBaseDialog* Get(int index) = 0;
    // Closes the gap; an index outside 0..count-1 changes nothing.
    virtual void Remove(int index) = 0;

protected:
    ~COV_ManagerFilters() = default;
};

#pragma once
// The application's filter manager: the filter dialogs that plug-ins added, in the order of
// addition. It does not own them.

#include <vector>

#include "registry/FilterDialog.h"

class CManagerFilters : public COV_ManagerFilters {
public:
    CManagerFilters() = default;
    int Add(COV_FilterBaseDialog* filter) override;
    int GetCount() override;
    COV_FilterBaseDialog* Get(int index) override;
    void Remove(int index) override;
    virtual ~CManagerFilters();

private:
    std::vector<COV_FilterBaseDialog*> m_filters;
};

#pragma once
// A property meant for values with units of measure; it shows and edits its value as the
// grid's plain property does.

#include "controls/PropertyGridProperty.h"

class CKOR;

class COV_PropertyGridVUomProperty : public ov::PropertyGridProperty {
public:
    COV_PropertyGridVUomProperty(CKOR* kor, const QString& name, const QVariant& value, const char* description);

    CKOR* GetKor() const { return m_kor; }

private:
    CKOR* m_kor;
};

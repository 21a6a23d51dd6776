/*
 * Passes its value to the plain property and keeps the CKOR pointer without owning it.
 */
#include "controls/PropertyGridVUomProperty.h"

COV_PropertyGridVUomProperty::COV_PropertyGridVUomProperty(CKOR* kor, const QString& name, const QVariant& value,
    const char* description)
    : ov::PropertyGridProperty(name, value, description)
    , m_kor(kor)
{
}

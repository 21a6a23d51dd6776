/*
 * Holds one hit-test question and its answer in a single record, beside the search object used to
 * find it. A caller resets, sets the point and sizes, lets the view fill the record and then reads
 * it back, whole or field by field.
 */
#include "view/HitTestPoint.h"

#include "view/SearchVectorObject.h"

Ckor_HitTestPoint::Ckor_HitTestPoint()
    : m_search(std::make_unique<Ckor_SearchVectorObject>())
    , m_record(std::make_unique<OV_HIT_TEST_POINT>())
{
}

Ckor_HitTestPoint::Ckor_HitTestPoint(const Ckor_HitTestPoint& other)
    : m_search(std::make_unique<Ckor_SearchVectorObject>(*other.m_search))
    , m_record(std::make_unique<OV_HIT_TEST_POINT>(*other.m_record))
{
}

Ckor_HitTestPoint& Ckor_HitTestPoint::operator=(const Ckor_HitTestPoint& other)
{
    // Only the contents are assigned, so pointers already taken from GetSearch and GetRecord stay
    // valid.
    if (this != &other) {
        *m_search = *other.m_search;
        *m_record = *other.m_record;
    }
    return *this;
}

Ckor_HitTestPoint::~Ckor_HitTestPoint() = default;

void Ckor_HitTestPoint::Reset()
{
    m_search->Reset();
    // The layer index is zeroed here and not in ClearFound, so clearing between layers does not
    // lose it.
    m_record->layerIndex = 0;
    ClearFound();
}

void Ckor_HitTestPoint::ClearFound()
{
    m_record->id = 0;
    m_record->section = 0;
    m_record->node = 0;
    m_record->hit = tagOV_POINT3DD{0.0, 0.0, 0.0};
}

void Ckor_HitTestPoint::SetPoint(tagOV_POINT3DD* point, double tolerance)
{
    // A null point keeps the old one; the tolerance is still replaced.
    if (point)
        m_record->point = *point;
    m_record->tolerance = tolerance;
}

void Ckor_HitTestPoint::SetMinObjSize(double size)
{
    m_record->minObjSize = size;
}

int64_t Ckor_HitTestPoint::GetObjID()
{
    return m_record->id;
}

void Ckor_HitTestPoint::GetPoint(int* layerIndex, int64_t* id, int* section, int* node, COV_Point3DD* hit)
{
    *layerIndex = m_record->layerIndex;
    *id = m_record->id;
    *section = m_record->section;
    *node = m_record->node;
    *hit = m_record->hit;
}

void Ckor_HitTestPoint::GetPoint(OV_HIT_TEST_POINT* record)
{
    if (record)
        *record = *m_record;
}

void Ckor_HitTestPoint::SetPoint(OV_HIT_TEST_POINT* record)
{
    if (record)
        *m_record = *record;
}

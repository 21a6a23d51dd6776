#pragma once
// Helpers shared by the georeference and coordinate-system record tests.

#include <optional>
#include <string>

#include "geo/CatalogueNode.h"
#include "geo/XMLGeoProjection.h"

// A catalogue element stand-in that counts its references.
class FakeNode final : public ov::CatalogueNode {
public:
    explicit FakeNode(std::optional<std::string> id)
        : m_id(std::move(id))
    {
    }
    void AddRef() override { ++refs; }
    void Release() override { --refs; }
    bool GetId(std::string& id) const override
    {
        if (!m_id)
            return false;
        id = *m_id;
        return true;
    }

    int refs = 1;   // the catalogue's own

private:
    std::optional<std::string> m_id;
};

// A projection with every field set to something other than its default.
inline void FillProjection(CXMLGeoProjection& p)
{
    p.SetName("WGS 84 / UTM zone 32N");
    p.SetCategory("UTM");
    p.SetType(0);
    p.SetZone(32);
    p.SetModelType(2);
    p.SetUnit(9001);
    p.SetTag(0);
    for (int i = 0; i < 9; ++i)
        p.SetParam(i, 0.5 * i + 0.25);
    p.GetDatum()->SetName("WGS84");
    p.GetDatum()->SetMethod(0);
    for (int i = 0; i < 7; ++i)
        p.GetDatum()->SetParam(i, i == 6 ? 1.0 : 0.125 * i);
    p.GetSpheroid()->SetName("WGS 84");
    p.GetSpheroid()->SetUnit(9001);
    p.GetSpheroid()->SetSemiMajor(6378137.0);
    p.GetSpheroid()->SetInvFlattening(298.257223563);
    p.GetPrimeMeridian()->SetName("Greenwich");
    p.GetPrimeMeridian()->SetUnit(9102);
    p.GetPrimeMeridian()->SetLongitude(0.0);
}

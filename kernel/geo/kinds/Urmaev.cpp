// Urmaev flat-polar sinusoidal (kind 85): the flat-polar sinusoidal family with a stored n; Wagner
// I is its member with n = sqrt(3) / 2.

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjURMAEVFLATPOLARSINUSOIDAL final : public ov::FlatPolarSinusoidalFamily {
public:
    TransformerProjURMAEVFLATPOLARSINUSOIDAL(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : FlatPolarSinusoidalFamily(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        ov::ReadMeridianAndOrigin(p, 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        // n as stored, whatever it is, so that every stored record loads.
        SetN(p->GetParam(3));
    }
};

const ProjectionKindRegistrar kUrmaevRegistrar{
    {85, "TransformerProjURMAEVFLATPOLARSINUSOIDAL", &MakeProjectedKind<TransformerProjURMAEVFLATPOLARSINUSOIDAL>},
};

}  // namespace

// Mollweide (kind 48): the equal-area pseudocylindrical projection with elliptical meridians, the
// member of the Mollweide family whose band of true area reaches the poles (p = pi / 2).

#include <cmath>

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjMOLLWEIDE final : public ov::MollweideFamily {
public:
    TransformerProjMOLLWEIDE(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : MollweideFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        SetFromParallel(M_PI_2);
    }
};

const ProjectionKindRegistrar kMollweideRegistrar{
    {48, "TransformerProjMOLLWEIDE", &MakeProjectedKind<TransformerProjMOLLWEIDE>},
};

}  // namespace

// Quartic authalic (kind 80): the equal-area projection with quartic meridians, the member of the
// sine family with p = q = 2.

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjQUARTICAUTHALIC final : public ov::SineFamily {
public:
    TransformerProjQUARTICAUTHALIC(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SineFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        SetConstants(1.0, 2.0, 0.5, 2.0, 2.0);
    }
};

const ProjectionKindRegistrar kQuarticAuthalicRegistrar{
    {80, "TransformerProjQUARTICAUTHALIC", &MakeProjectedKind<TransformerProjQUARTICAUTHALIC>},
};

}  // namespace

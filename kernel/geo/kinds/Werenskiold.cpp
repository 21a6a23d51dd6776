// Werenskiold I (kind 64): Putnins P4' rescaled to the sphere's true area.

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

// Prepares the Putnins P4' family for one projection: the constructor reads the meridian and false
// origin, then passes two constants, the second being pi times the square root of 2. The
// projecting itself is left to the family.
class TransformerProjWERENSKIOLD_I final : public ov::PutninsP4PrimeFamily {
public:
    TransformerProjWERENSKIOLD_I(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : PutninsP4PrimeFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        SetConstants(1.0, 4.442882938);
    }
};

const ProjectionKindRegistrar kWerenskioldRegistrar{
    {64, "TransformerProjWERENSKIOLD_I", &MakeProjectedKind<TransformerProjWERENSKIOLD_I>},
};

}  // namespace

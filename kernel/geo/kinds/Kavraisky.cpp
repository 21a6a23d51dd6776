// Kavraisky V (kind 79), a member of the sine family with p = 1.50488 and q = 1.35439, and
// Kavraisky VII (kind 19), a member of the square-root family.

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjKAVRAISKY_V final : public ov::SineFamily {
public:
    TransformerProjKAVRAISKY_V(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SineFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        SetConstants(0.899998670990378, 1.50488, 0.7383397691949881, 1.50488, 1.35439);
    }
};

class TransformerProjKAVRAISKY_VII final : public ov::SquareRootFamily {
public:
    TransformerProjKAVRAISKY_VII(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SquareRootFamily(geoInfo, manager)
    {
        m_es = 0.0;
        ov::ReadMeridianAndOrigin(Projection(), 0, 1, m_centralMeridian, m_falseEasting, m_falseNorthing);
        SetConstants(0.8660254037844, 1.0, 0.0, 0.3039635509270133);
    }
};

const ProjectionKindRegistrar kKavraiskyRegistrar{
    {19, "TransformerProjKAVRAISKY_VII", &MakeProjectedKind<TransformerProjKAVRAISKY_VII>},
    {79, "TransformerProjKAVRAISKY_V", &MakeProjectedKind<TransformerProjKAVRAISKY_V>},
};

}  // namespace

// General sinusoidal series (kind 27): x = Cx lambda (m + cos psi), y = Cy psi with
// m psi + sin psi = n sin phi, for any stored n and m. n = 1 with m = 0 is the sinusoidal
// projection.

#include "geo/ProjectionKindTable.h"
#include "geo/kinds/PseudocylindricalFamilies.h"

namespace {

class TransformerProjGENERALSINUSOIDALSERIES final : public ov::SinusoidalSeriesFamily {
public:
    TransformerProjGENERALSINUSOIDALSERIES(CGeoInfo* geoInfo, CGeoTransformerManager* manager)
        : SinusoidalSeriesFamily(geoInfo, manager)
    {
        m_es = 0.0;
        CGeoProjection* p = Projection();
        // n and m are numbers as stored; nothing is refused, so that every stored record loads.
        SetSeries(p->GetParam(1), p->GetParam(0));
        m_centralMeridian = p->GetParam(2) * ov::kDegreesToRadians;
    }
};

const ProjectionKindRegistrar kGeneralSinusoidalSeriesRegistrar{
    {27, "TransformerProjGENERALSINUSOIDALSERIES", &MakeProjectedKind<TransformerProjGENERALSINUSOIDALSERIES>},
};

}  // namespace

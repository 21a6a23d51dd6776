// Blend loops: transparency-colour sources into 24-bit destinations.
#include "display/BlendInstances.h"

namespace ov::blit {

OV_BLEND_INSTANCES(, KeyedSource, 3, AlphaRule::Keep)

}  // namespace ov::blit

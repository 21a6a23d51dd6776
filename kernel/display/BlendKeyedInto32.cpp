// Blend loops: transparency-colour sources into 32-bit destinations.
#include "display/BlendInstances.h"

namespace ov::blit {

OV_BLEND_INSTANCES(, KeyedSource, 4, AlphaRule::Keep)

}  // namespace ov::blit

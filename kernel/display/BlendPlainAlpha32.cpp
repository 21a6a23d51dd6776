// Blend loops: sources with or without alpha into 32-bit destinations whose alpha is recomputed.
#include "display/BlendInstances.h"

namespace ov::blit {

OV_BLEND_INSTANCES(, PlainSource, 4, AlphaRule::Recompute)

}  // namespace ov::blit

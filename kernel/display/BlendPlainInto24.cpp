// Blend loops: sources with or without alpha into 24-bit destinations.
#include "display/BlendInstances.h"

namespace ov::blit {

OV_BLEND_INSTANCES(, PlainSource, 3, AlphaRule::Keep)

}  // namespace ov::blit

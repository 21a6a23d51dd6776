// Blend loops: sources with or without alpha into 32-bit destinations, fourth byte kept.
#include "display/BlendInstances.h"

namespace ov::blit {

OV_BLEND_INSTANCES(, PlainSource, 4, AlphaRule::Keep)

}  // namespace ov::blit

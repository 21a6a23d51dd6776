#pragma once
// The blend loops are instantiated in five files (by source kind and destination), so that
// they compile in parallel; the blitters' entry points only declare them.

#include "display/BlendDispatch.h"

namespace ov::blit {

#define OV_BLEND_INSTANCES(PREFIX, SOURCE, DB, AR)                                                            \
    PREFIX template void RunBlend<SOURCE<1>, DB, AR>(const Frame&, const SOURCE<1>&, uint32_t, uint8_t); \
    PREFIX template void RunBlend<SOURCE<2>, DB, AR>(const Frame&, const SOURCE<2>&, uint32_t, uint8_t); \
    PREFIX template void RunBlend<SOURCE<3>, DB, AR>(const Frame&, const SOURCE<3>&, uint32_t, uint8_t); \
    PREFIX template void RunBlend<SOURCE<4>, DB, AR>(const Frame&, const SOURCE<4>&, uint32_t, uint8_t);

OV_BLEND_INSTANCES(extern, PlainSource, 3, AlphaRule::Keep)
OV_BLEND_INSTANCES(extern, PlainSource, 4, AlphaRule::Keep)
OV_BLEND_INSTANCES(extern, PlainSource, 4, AlphaRule::Recompute)
OV_BLEND_INSTANCES(extern, KeyedSource, 3, AlphaRule::Keep)
OV_BLEND_INSTANCES(extern, KeyedSource, 4, AlphaRule::Keep)

}  // namespace ov::blit

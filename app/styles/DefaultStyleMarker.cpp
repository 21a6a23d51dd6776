// Built-in marker and text styles.

#include "DefaultStyleMarker.h"

// Constructs built-in marker and text styles and gives the program a way to put items into the
// marker ones. The constructors only pass their arguments to BuiltInStyle. The builders forward to
// the kernel marker class, fix the last two arguments at 0.0 and return the item the kernel made.
CDefaultStyleMarker::CDefaultStyleMarker(COV_StyleSet* set)
    : BuiltInStyle(set)
{
}

CDefaultStyleMarker::CDefaultStyleMarker(COV_StyleSet* set, const char* name)
    : BuiltInStyle(set, name)
{
}

CDefaultStyleMarker::CDefaultStyleMarker(COV_StyleSet* set, const CStyleMarker& other)
    : BuiltInStyle(set, other)
{
}

CDefaultStyleMarker::~CDefaultStyleMarker() = default;

// The kernel's own operations make exactly the items the builders want; they are called by
// name, past this class's refusals.
COV_StyleMarkerItemSimple* CDefaultStyleMarker::AppendSimple(uint32_t colour, double size, double angle,
                                                             uint32_t flags, int shape)
{
    // The class name in front of the call switches off virtual dispatch; without it the call could
    // end in this class's own override.
    return CStyleMarker::AddSimple(colour, size, angle, flags, shape, 0.0, 0.0);
}

COV_StyleMarkerItemArrow* CDefaultStyleMarker::AppendArrow(uint32_t colour, double size, double angle, uint32_t flags,
                                                           double ratio)
{
    return CStyleMarker::AddArrow(colour, size, angle, flags, ratio, 0.0, 0.0);
}

COV_StyleMarkerItemCharacter* CDefaultStyleMarker::AppendCharacter(int code, const char* face, uint32_t colour,
                                                                   double size, double angle, uint32_t flags)
{
    return CStyleMarker::AddCharacter(code, face, colour, size, angle, flags, 0.0, 0.0);
}

COV_StyleMarkerItem* CDefaultStyleMarker::CreateDefaultItem(int kind)
{
    // Checked while the value is still signed: as a uint32_t, -1 would turn into 4294967295. Kinds
    // 0 to 3 pass, and anything else gives null without reaching the kernel.
    if (kind < 0 || kind > 3)
        return nullptr;
    return CStyleMarker::CreateItem(static_cast<uint32_t>(kind));
}

CDefaultStyleText::CDefaultStyleText(COV_StyleSet* set)
    : BuiltInStyle(set)
{
}

CDefaultStyleText::CDefaultStyleText(COV_StyleSet* set, const char* name)
    : BuiltInStyle(set, name)
{
}

CDefaultStyleText::~CDefaultStyleText() = default;

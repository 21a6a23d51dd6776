// The text after the ENTITIES section of every written file: the OBJECTS section with the root
// dictionary and the objects that the header and the tables name by handle (the plot style
// placeholder "F" of layer "0", the materials "EC" and "EE", the visual styles "F5", "F6" and
// "F9"), the layouts of the three blocks, then the end of file. It is built into the plug-in, so it can never be missing or cut
// short; its lines are turned to CR LF when the plug-in is compiled.

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "DxfWriter.h"

namespace {

// Hand-written; the handles it takes are those of DxfTailHandles.
constexpr const char kTailText[] = R"(  0
SECTION
  2
OBJECTS
  0
DICTIONARY
  5
A
330
0
100
AcDbDictionary
281
     1
  3
ACAD_GROUP
350
7
  3
ACAD_LAYOUT
350
3
  3
ACAD_MATERIAL
350
12
  3
ACAD_PLOTSTYLENAME
350
15
  3
ACAD_VISUALSTYLE
350
1A
  0
DICTIONARY
  5
7
102
{ACAD_REACTORS
330
A
102
}
330
A
100
AcDbDictionary
281
     1
  0
DICTIONARY
  5
3
102
{ACAD_REACTORS
330
A
102
}
330
A
100
AcDbDictionary
281
     1
  3
Model
350
5
  3
Layout1
350
F0
  3
Layout2
350
F1
  0
DICTIONARY
  5
12
102
{ACAD_REACTORS
330
A
102
}
330
A
100
AcDbDictionary
281
     1
  3
ByLayer
350
EC
  3
Global
350
EE
  0
ACDBDICTIONARYWDFLT
  5
15
102
{ACAD_REACTORS
330
A
102
}
330
A
100
AcDbDictionary
281
     1
  3
Normal
350
F
100
AcDbDictionaryWithDefault
340
F
  0
DICTIONARY
  5
1A
102
{ACAD_REACTORS
330
A
102
}
330
A
100
AcDbDictionary
281
     1
  3
2dWireframe
350
F5
  3
Realistic
350
F6
  3
Conceptual
350
F9
  0
LAYOUT
  5
5
102
{ACAD_REACTORS
330
3
102
}
330
3
100
AcDbPlotSettings
  1

 70
   688
100
AcDbLayout
  1
Model
 70
     1
 71
     0
330
17
  0
LAYOUT
  5
F0
102
{ACAD_REACTORS
330
3
102
}
330
3
100
AcDbPlotSettings
  1

 70
   688
100
AcDbLayout
  1
Layout1
 70
     1
 71
     1
330
18
  0
LAYOUT
  5
F1
102
{ACAD_REACTORS
330
3
102
}
330
3
100
AcDbPlotSettings
  1

 70
   688
100
AcDbLayout
  1
Layout2
 70
     1
 71
     2
330
19
  0
ACDBPLACEHOLDER
  5
F
102
{ACAD_REACTORS
330
15
102
}
330
15
  0
MATERIAL
  5
EC
102
{ACAD_REACTORS
330
12
102
}
330
12
100
AcDbMaterial
  1
ByLayer
  0
MATERIAL
  5
EE
102
{ACAD_REACTORS
330
12
102
}
330
12
100
AcDbMaterial
  1
Global
  0
VISUALSTYLE
  5
F5
102
{ACAD_REACTORS
330
1A
102
}
330
1A
100
AcDbVisualStyle
  2
2dWireframe
 70
     4
291
0
  0
VISUALSTYLE
  5
F6
102
{ACAD_REACTORS
330
1A
102
}
330
1A
100
AcDbVisualStyle
  2
Realistic
 70
     8
291
0
  0
VISUALSTYLE
  5
F9
102
{ACAD_REACTORS
330
1A
102
}
330
1A
100
AcDbVisualStyle
  2
Conceptual
 70
     9
291
0
  0
ENDSEC
  0
EOF
)";

constexpr size_t kTailLf = sizeof kTailText - 1;
constexpr size_t kTailCrLf = kTailLf + static_cast<size_t>(std::count(kTailText, kTailText + kTailLf, '\n'));

constexpr std::array<char, kTailCrLf> kTail = [] {
    std::array<char, kTailCrLf> out{};
    size_t n = 0;
    for (size_t i = 0; i < kTailLf; ++i) {
        if (kTailText[i] == '\n')
            out[n++] = '\r';
        out[n++] = kTailText[i];
    }
    return out;
}();

}  // namespace

const std::string_view DXF_TAIL_BLOCK(kTail.data(), kTail.size());

const std::vector<uint32_t>& DxfTailHandles()
{
    // Sorted: entity handles are checked against it by binary search.
    static const std::vector<uint32_t> handles = {0x3,  0x5,  0x7,  0xA,  0xF,  0x12, 0x15,
                                                  0x1A, 0xEC, 0xEE, 0xF0, 0xF1, 0xF5, 0xF6, 0xF9};
    return handles;
}

uint32_t DxfTailLastHandle()
{
    return DxfTailHandles().back();
}

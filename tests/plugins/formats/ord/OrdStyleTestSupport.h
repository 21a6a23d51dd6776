#pragma once
// What the style-set tests share: an application whose style manager serves real kernel styles
// as its defaults, vector layers made in test code, and files holding one vector layer item whose
// children are "StyleSet" items, written and read with the container as the layer writer and
// reader do.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OrdStyles.h"
#include "OrdTestSupport.h"
#include "TextStyleSupport.h"
#include "styles/StyleLine.h"
#include "styles/StyleMarker.h"
#include "styles/StylePolygon.h"
#include "styles/StyleSet.h"
#include "styles/StyleText.h"
#include "vector/VectorLayer.h"

class StyleApp : public OrdApp {
public:
    COV_ManagerVectorStyle* GetStyleManager() override { return &manager; }
    texttest::TextStyleManager manager;
};

struct VectorLayerDeleter {
    void operator()(CVectorLayer* layer) const { layer->DeleteObject(); }
};
using VectorPtr = std::unique_ptr<CVectorLayer, VectorLayerDeleter>;

// A vector layer whose style set starts empty.
VectorPtr EmptyVectorLayer(StyleApp& app);

// A written file: one top-level vector layer item and its "StyleSet" children.
struct StyleFile {
    std::string path;
    uint64_t layerItem = 0;
    std::vector<uint64_t> styleSets;   // the item headers, in order
    std::vector<int> results;          // WriteStyleSet's answers
    bool finished = false;
};

// Writes the layers' style sets, in order, as children of one layer item.
StyleFile WriteStyleFile(StyleApp& app, const std::vector<Ckor_Vector*>& layers, const std::string& name);
// Reads the file's first vector layer item into the layer; ReadStyleSet's answer, -1 when the
// file itself cannot be opened.
int ReadStyleFile(StyleApp& app, const std::string& path, Ckor_Vector* layer);

// The directory entry of a kind (0 line ... 3 text) of a "StyleSet" item in the file's bytes.
ORD_DIRECTORY_ENTRY EntryAt(const std::vector<uint8_t>& bytes, uint64_t styleSet, int kind);

// A value of the file's bytes; T{} past their end.
template <class T>
T ValueAt(const std::vector<uint8_t>& bytes, uint64_t offset)
{
    T v{};
    if (offset + sizeof(T) <= bytes.size())
        std::memcpy(&v, bytes.data() + offset, sizeof(T));
    return v;
}

inline ov::GUID StyleGuid(COV_StyleObject* style)
{
    ov::GUID g;
    if (style)
        style->GetGuid(&g);
    return g;
}

// The GUID of a style handed out with a reference, dropping it; zeros for none.
inline ov::GUID HeldGuid(COV_StyleObject* style)
{
    const ov::GUID g = StyleGuid(style);
    if (style)
        style->Release();
    return g;
}

// Compares every value the file stores of two styles of the same kind, references by GUID.
void ExpectSameLine(COV_StyleLine* a, COV_StyleLine* b);
void ExpectSameMarker(COV_StyleMarker* a, COV_StyleMarker* b);
void ExpectSamePolygon(COV_StylePolygon* a, COV_StylePolygon* b);
void ExpectSameText(COV_StyleText* a, COV_StyleText* b);
// Every style of every kind, in order.
void ExpectSameSets(COV_StyleSet* a, COV_StyleSet* b);

// The styles of a layer holding one of every item: two line styles (the first with hash, marker,
// normal and simple items naming the second and both marker styles), two marker styles (arrow,
// character and simple items; effect maps with no group, the group of key 100 only, all five),
// one polygon style with each of the five fills, and text styles without a background, with a
// marker background and with a polygon background.
struct SampleStyles {
    COV_StyleLine* line[2] = {};
    COV_StyleMarker* marker[2] = {};
    COV_StylePolygon* polygon = nullptr;
    COV_StyleText* text[3] = {};
};
// `picture` goes to the picture fill (null: a fill without one).
SampleStyles FillSampleLayer(StyleApp& app, Ckor_Vector* layer, const QImage* picture);
// A small opaque picture that tells its pixels apart.
QImage SamplePicture(int width, int height);

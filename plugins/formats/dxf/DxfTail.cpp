// The text after the ENTITIES section of every written file: the OBJECTS section with the root
// dictionary and the objects that the header and the tables name by handle (the plot style
// placeholder "F" of layer "0", the materials "EC" and "EE", the visual styles "F5", "F6" and
// "F9"), the layouts of the three blocks, then the end of file. It is built when the plug-in is
// compiled, lines ended by CR LF, so it can never be missing or cut short.

#include <array>
#include <cstddef>
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "DxfWriter.h"

namespace {

// The tail's lines, each ended by CR LF, written into a buffer or, without one, only counted.
class TailText {
public:
    constexpr explicit TailText(char* out = nullptr) : m_out(out) {}

    // One group: its code line, then its value line.
    constexpr void Group(std::string_view code, std::string_view value)
    {
        Line(code);
        Line(value);
    }
    constexpr size_t Size() const { return m_size; }

private:
    constexpr void Line(std::string_view line)
    {
        for (const char c : line)
            Put(c);
        Put('\r');
        Put('\n');
    }
    constexpr void Put(char c)
    {
        if (m_out)
            m_out[m_size] = c;
        ++m_size;
    }

    char* m_out;
    size_t m_size = 0;
};

using Entries = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The start of an object that `owner` owns: its type and handle, the owner as its reactor and
// as its owner.
constexpr void Owned(TailText& t, std::string_view type, std::string_view handle, std::string_view owner)
{
    t.Group("  0", type);
    t.Group("  5", handle);
    t.Group("102", "{ACAD_REACTORS");
    t.Group("330", owner);
    t.Group("102", "}");
    t.Group("330", owner);
}

// A dictionary's class and its entries, each a name and the handle of the object it names.
constexpr void DictionaryBody(TailText& t, Entries entries)
{
    t.Group("100", "AcDbDictionary");
    t.Group("281", "     1");
    for (const auto& [name, handle] : entries) {
        t.Group("  3", name);
        t.Group("350", handle);
    }
}

// A dictionary that the root dictionary "A" owns.
constexpr void Dictionary(TailText& t, std::string_view type, std::string_view handle, Entries entries)
{
    Owned(t, type, handle, "A");
    DictionaryBody(t, entries);
}

// The layout of a block: its name, its tab and the block record it lays out.
constexpr void Layout(TailText& t, std::string_view handle, std::string_view name, std::string_view tab,
                      std::string_view block)
{
    Owned(t, "LAYOUT", handle, "3");
    t.Group("100", "AcDbPlotSettings");
    t.Group("  1", "");
    t.Group(" 70", "   688");
    t.Group("100", "AcDbLayout");
    t.Group("  1", name);
    t.Group(" 70", "     1");
    t.Group(" 71", tab);
    t.Group("330", block);
}

constexpr void Material(TailText& t, std::string_view handle, std::string_view name)
{
    Owned(t, "MATERIAL", handle, "12");
    t.Group("100", "AcDbMaterial");
    t.Group("  1", name);
}

constexpr void VisualStyle(TailText& t, std::string_view handle, std::string_view name, std::string_view type)
{
    Owned(t, "VISUALSTYLE", handle, "1A");
    t.Group("100", "AcDbVisualStyle");
    t.Group("  2", name);
    t.Group(" 70", type);
    t.Group("291", "0");
}

// The whole tail; the handles it takes are those of DxfTailHandles.
constexpr void WriteTail(TailText& t)
{
    t.Group("  0", "SECTION");
    t.Group("  2", "OBJECTS");
    t.Group("  0", "DICTIONARY");
    t.Group("  5", "A");
    t.Group("330", "0");
    DictionaryBody(t, {{"ACAD_GROUP", "7"},
                       {"ACAD_LAYOUT", "3"},
                       {"ACAD_MATERIAL", "12"},
                       {"ACAD_PLOTSTYLENAME", "15"},
                       {"ACAD_VISUALSTYLE", "1A"}});
    Dictionary(t, "DICTIONARY", "7", {});
    Dictionary(t, "DICTIONARY", "3", {{"Model", "5"}, {"Layout1", "F0"}, {"Layout2", "F1"}});
    Dictionary(t, "DICTIONARY", "12", {{"ByLayer", "EC"}, {"Global", "EE"}});
    Dictionary(t, "ACDBDICTIONARYWDFLT", "15", {{"Normal", "F"}});
    t.Group("100", "AcDbDictionaryWithDefault");
    t.Group("340", "F");
    Dictionary(t, "DICTIONARY", "1A", {{"2dWireframe", "F5"}, {"Realistic", "F6"}, {"Conceptual", "F9"}});
    Layout(t, "5", "Model", "     0", "17");
    Layout(t, "F0", "Layout1", "     1", "18");
    Layout(t, "F1", "Layout2", "     2", "19");
    Owned(t, "ACDBPLACEHOLDER", "F", "15");
    Material(t, "EC", "ByLayer");
    Material(t, "EE", "Global");
    VisualStyle(t, "F5", "2dWireframe", "     4");
    VisualStyle(t, "F6", "Realistic", "     8");
    VisualStyle(t, "F9", "Conceptual", "     9");
    t.Group("  0", "ENDSEC");
    t.Group("  0", "EOF");
}

constexpr size_t kTailSize = [] {
    TailText counted;
    WriteTail(counted);
    return counted.Size();
}();

constexpr std::array<char, kTailSize> kTail = [] {
    std::array<char, kTailSize> out{};
    TailText text(out.data());
    WriteTail(text);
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

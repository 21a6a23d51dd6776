/*
 * Ties the numeric type code of a MIF object to three things: its keyword, its record class and
 * the way its record is created and destroyed. A word from a file becomes a code, the code makes
 * an empty record, and the same code, kept in the record, later picks the class to delete. The
 * section helpers serve polylines and regions alike; they hold no state and work on the caller's
 * start and node arrays.
 */
#include "MapInfoRecords.h"

#include "platform/CaseFold.h"

namespace {

// Indexed by type code, so the order must follow MapInfoType: entry 3 is "Pline" because MIF_PLINE
// is 3.
const char* const kKeywords[] = {"None", "Point", "Line", "Pline", "Region", "Rect", "RoundRect",
                                 "Arc", "Ellipse", "Text", "MultiPoint", "Collection"};

// Both sides are folded, so "PLINE" equals "Pline". The casts keep bytes above 127 from turning
// negative where char is signed.
bool EqualAsciiNoCase(std::string_view word, std::string_view keyword)
{
    if (word.size() != keyword.size())
        return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (ov::FoldCp1251Byte(static_cast<uint8_t>(word[i])) != ov::FoldCp1251Byte(static_cast<uint8_t>(keyword[i])))
            return false;
    return true;
}

}  // namespace

int TypeFromKeyword(std::string_view word)
{
    // Keywords are 3 to 10 letters; most words of a data section are numbers.
    if (word.size() < 3 || word.size() > 10)
        return -1;
    // Turns away numbers such as "-12.5" before the table is searched.
    const char first = word[0];
    if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
        return -1;
    for (int t = MIF_NONE; t <= MIF_COLLECTION; ++t)
        if (EqualAsciiNoCase(word, kKeywords[t]))
            return t;
    return -1;
}

const char* KeywordOfType(int type)
{
    return type >= MIF_NONE && type <= MIF_COLLECTION ? kKeywords[type] : nullptr;
}

namespace mapinfo_sections {

int Add(std::vector<int>& starts, const std::vector<CNode>& nodes)
{
    // The start is the node count before the section's own nodes, so call this first and append
    // the nodes afterwards.
    const int start = static_cast<int>(nodes.size());
    starts.push_back(start);
    return start;
}

int Size(const std::vector<int>& starts, const std::vector<CNode>& nodes, int i)
{
    if (i < 0 || static_cast<size_t>(i) >= starts.size())
        return 0;
    // A section ends where the next one starts, the last at the end of the array: starts {0, 4}
    // with 7 nodes give sizes 4 and 3.
    const size_t next = static_cast<size_t>(i) + 1;
    const int end = next < starts.size() ? starts[next] : static_cast<int>(nodes.size());
    return end - starts[static_cast<size_t>(i)];
}

const CNode* Node(const std::vector<int>& starts, const std::vector<CNode>& nodes, int i, int j)
{
    if (i < 0 || static_cast<size_t>(i) >= starts.size() || j < 0)
        return nullptr;
    // Summed in 64 bits, so a large j cannot overflow int ahead of the bounds test.
    const int64_t index = static_cast<int64_t>(starts[static_cast<size_t>(i)]) + j;
    if (index >= static_cast<int64_t>(nodes.size()))
        return nullptr;
    return &nodes[static_cast<size_t>(index)];
}

}  // namespace mapinfo_sections

// The caller owns the result and releases it with DeleteMapInfoRecord or holds it in a
// MapInfoRecordPtr.
Cfmt_mapinfoObject* NewMapInfoRecord(int type)
{
    switch (type) {
    case MIF_NONE: return new Cfmt_mapinfoNone;
    case MIF_POINT: return new Cfmt_mapinfoPoint;
    case MIF_LINE: return new Cfmt_mapinfoLine;
    case MIF_PLINE: return new Cfmt_mapinfoPline;
    case MIF_REGION: return new Cfmt_mapinfoRegion;
    case MIF_RECT: return new Cfmt_mapinfoRect;
    case MIF_ROUNDRECT: return new Cfmt_mapinfoRoundRect;
    case MIF_ARC: return new Cfmt_mapinfoArc;
    case MIF_ELLIPSE: return new Cfmt_mapinfoEllipse;
    case MIF_TEXT: return new Cfmt_mapinfoText;
    case MIF_MULTIPOINT: return new Cfmt_mapinfoMultiPoint;
    case MIF_COLLECTION: return new Cfmt_mapinfoCollection;
    default: return nullptr;
    }
}

void DeleteMapInfoRecord(Cfmt_mapinfoObject* record)
{
    if (!record)
        return;
    // The base destructor is protected and not virtual, so the cast to the concrete class is what
    // frees its strings and vectors. A new type needs a case here and in NewMapInfoRecord.
    switch (record->type) {
    case MIF_NONE: delete static_cast<Cfmt_mapinfoNone*>(record); break;
    case MIF_POINT: delete static_cast<Cfmt_mapinfoPoint*>(record); break;
    case MIF_LINE: delete static_cast<Cfmt_mapinfoLine*>(record); break;
    case MIF_PLINE: delete static_cast<Cfmt_mapinfoPline*>(record); break;
    case MIF_REGION: delete static_cast<Cfmt_mapinfoRegion*>(record); break;
    case MIF_RECT: delete static_cast<Cfmt_mapinfoRect*>(record); break;
    case MIF_ROUNDRECT: delete static_cast<Cfmt_mapinfoRoundRect*>(record); break;
    case MIF_ARC: delete static_cast<Cfmt_mapinfoArc*>(record); break;
    case MIF_ELLIPSE: delete static_cast<Cfmt_mapinfoEllipse*>(record); break;
    case MIF_TEXT: delete static_cast<Cfmt_mapinfoText*>(record); break;
    case MIF_MULTIPOINT: delete static_cast<Cfmt_mapinfoMultiPoint*>(record); break;
    case MIF_COLLECTION: delete static_cast<Cfmt_mapinfoCollection*>(record); break;
    default: break;
    }
}

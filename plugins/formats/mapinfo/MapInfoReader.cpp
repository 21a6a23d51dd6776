// Parsing the current object of the data section into its record.
#include <algorithm>

#include "MapInfoFile.h"
#include "core/StringHelpers.h"
#include "platform/CaseFold.h"
#include "platform/Numbers.h"

namespace {

// Whether the word begins with the clause word, compared without case over the clause word's
// length: "Pen(1,2,0)" begins with "Pen".
bool BeginsWithNoCase(std::string_view word, std::string_view clause)
{
    return word.size() >= clause.size() && ov::EqualNoCaseCp1251(word.substr(0, clause.size()), clause);
}

// The text strictly between the first "(" and the first ")" after it; false when either is
// missing.
bool ClauseList(std::string_view line, std::string_view& list)
{
    // The result is a view into the caller's line, so it must not outlive that string; on failure
    // the list is left untouched. In "Pen (1,2,0)" the brackets stand at 4 and 10, so 10 - 4 - 1 =
    // 5 characters are taken: "1,2,0".
    const size_t open = line.find('(');
    if (open == std::string_view::npos)
        return false;
    const size_t close = line.find(')', open + 1);
    if (close == std::string_view::npos)
        return false;
    list = line.substr(open + 1, close - open - 1);
    return true;
}

// Rounds a coordinate to float, about seven significant digits. The label point's fields are
// doubles, so the value is widened again when stored, but the dropped digits stay lost.
float SinglePrecision(double v)
{
    return static_cast<float>(v);
}

}  // namespace

// Where the clause loop may store what it reads. The pointers are borrowed from the record being
// filled. A null one means that this object takes no such clause: its word is then passed over
// like an unknown word.
struct Cfmt_mapinfoFile::ClauseTargets {
    Cfmt_mapinfoPen* pen = nullptr;
    Cfmt_mapinfoBrush* brush = nullptr;
    int* smooth = nullptr;               // Pline: "Smooth"
    Cfmt_mapinfoRegion* centre = nullptr;  // Region: "Center x y"
    Cfmt_mapinfoText* text = nullptr;    // Text: "Font", "Angle", "Spacing", "Justify", "Label"
};

// ---------------------------------------------------------------------------------------------
// Records

void Cfmt_mapinfoFile::NewObject(int type)
{
    // Destroys whatever record is still held before the new one takes its place, so pointers into
    // the old record die here.
    currentObject.reset(NewMapInfoRecord(type));
}

void Cfmt_mapinfoFile::FreeObject()
{
    currentObject.reset();
}

// ---------------------------------------------------------------------------------------------
// Numbers and nodes

bool Cfmt_mapinfoFile::ReadNumberWord(double& value)
{
    // The word goes through the shared m_word, so whatever a caller had there is gone. At the end
    // of the file the value becomes 0.0 and the result is false, which lets a caller tell a
    // missing number from a real 0.
    const bool have = ReadWordInto(m_word);
    value = have ? ov::ParseLeadingDouble(m_word) : 0.0;
    return have;
}

double Cfmt_mapinfoFile::ReadNumber()
{
    // Needs no initial value, since ReadNumberWord assigns one on failure too. A missing number
    // therefore comes back as 0.0, and callers that must notice the end use ReadNumberWord
    // instead.
    double v;
    ReadNumberWord(v);
    return v;
}

void Cfmt_mapinfoFile::ReadPoint(CNode& point)
{
    // Two statements, because the file gives x before y and each call consumes one word.
    point.x = ReadNumber();
    point.y = ReadNumber();
    point.z = 0.0;
}

int64_t Cfmt_mapinfoFile::BytesLeft() const
{
    // Clamped at zero, so the callers that derive a reservation from it don't turn a negative
    // difference into a huge size_t.
    return std::max<int64_t>(0, GetSize() - Tell());
}

void Cfmt_mapinfoFile::ReadNodes(std::vector<CNode>& nodes, int count)
{
    // Also keeps a negative count away from the size_t cast below.
    if (count <= 0)
        return;
    // A pair takes at least four bytes ("0 0" and a separator): a count beyond what the rest
    // of the file can hold reserves no more than that.
    const size_t wanted = nodes.size() + static_cast<size_t>(std::min<int64_t>(count, BytesLeft() / 4));
    // At least doubling the capacity keeps the growth cheap when an object has many small
    // sections: reserving just the wanted size each time could copy all earlier nodes again for
    // every section. With 100 nodes in a full vector of capacity 100 and 3 more wanted, 200 are
    // reserved, not 103.
    if (wanted > nodes.capacity())
        nodes.reserve(std::max(wanted, nodes.capacity() * 2));
    for (int i = 0; i < count; ++i) {
        CNode node{};
        // Only a missing x ends the loop. If the file ends between x and y, the node is still
        // added, with y 0.
        if (!ReadNumberWord(node.x))
            break;   // the end of the file ends the body; what was read stays
        node.y = ReadNumber();
        nodes.push_back(node);
    }
}

// ---------------------------------------------------------------------------------------------
// Clauses

std::string Cfmt_mapinfoFile::ClauseLine()
{
    // Back to the start of the clause word; the clause takes the rest of its line.
    RestorePosition();
    std::string line;
    ReadLineInto(line);
    return line;
}

void Cfmt_mapinfoFile::ParsePen(std::string_view list, Cfmt_mapinfoPen& pen) const
{
    // Width, pattern and colour must all be there; with any other number of values the pen keeps
    // what it had. The width is converted to pixels here, so the record doesn't hold the file's
    // own number.
    const std::vector<int> values = ParseIntList(list);
    if (values.size() != 3)
        return;
    pen.width = PenWidthToPixels(values[0]);
    pen.pattern = values[1];
    pen.colour = SwapRedBlue(static_cast<uint32_t>(values[2]));
}

void Cfmt_mapinfoFile::ParseBrush(std::string_view list, Cfmt_mapinfoBrush& brush) const
{
    // The background colour is optional. With two values brush.backColour is not assigned and
    // keeps its earlier value.
    const std::vector<int> values = ParseIntList(list);
    if (values.size() != 2 && values.size() != 3)
        return;
    brush.pattern = values[0];
    brush.foreColour = SwapRedBlue(static_cast<uint32_t>(values[1]));
    if (values.size() == 3)
        brush.backColour = SwapRedBlue(static_cast<uint32_t>(values[2]));
}

void Cfmt_mapinfoFile::ParseSymbol(std::string_view list, Cfmt_mapinfoSymbol& symbol)
{
    // The number of parts alone decides the form: 3 is a shape (kind 0), 6 a shape with a font
    // (kind 1), 4 a picture file (kind 2). "35,0,12" gives kind 0, shape 35, colour 0 and size 12.
    // Any other number leaves the symbol unchanged.
    const std::vector<std::string> p = SplitQuoted(list, ',');
    auto colour = [](const std::string& s) { return SwapRedBlue(static_cast<uint32_t>(ov::ParseLeadingInt(s))); };
    if (p.size() == 3 || p.size() == 6) {
        symbol.kind = p.size() == 3 ? 0 : 1;
        symbol.shape = ov::ParseLeadingInt(p[0]);
        symbol.colour = colour(p[1]);
        symbol.size = ov::ParseLeadingInt(p[2]);
        if (p.size() == 6) {
            symbol.fontName = FromFileText(p[3]);
            symbol.style = ov::ParseLeadingInt(p[4]);
            symbol.rotation = ov::ParseLeadingDouble(p[5]);
        }
    } else if (p.size() == 4) {
        symbol.kind = 2;
        symbol.fileName = FromFileText(p[0]);
        symbol.colour = colour(p[1]);
        symbol.size = ov::ParseLeadingInt(p[2]);
        symbol.style = ov::ParseLeadingInt(p[3]);
    }
}

void Cfmt_mapinfoFile::ParseFont(std::string_view list, Cfmt_mapinfoFont& font)
{
    // Four parts, or five with a background colour; otherwise the font stays as it was.
    const std::vector<std::string> p = SplitQuoted(list, ',');
    if (p.size() != 4 && p.size() != 5)
        return;
    font.name = FromFileText(p[0]);
    font.style = ov::ParseLeadingInt(p[1]);
    font.size = ov::ParseLeadingInt(p[2]);
    font.foreColour = SwapRedBlue(static_cast<uint32_t>(ov::ParseLeadingInt(p[3])));
    if (p.size() == 5)
        font.backColour = SwapRedBlue(static_cast<uint32_t>(ov::ParseLeadingInt(p[4])));
}

void Cfmt_mapinfoFile::OneLineClause(Cfmt_mapinfoPen* pen, Cfmt_mapinfoSymbol* symbol)
{
    // For objects with at most one clause, on a line of its own. The line is read on trial: if it
    // isn't the expected clause it belongs to what follows, and the position is put back so that
    // the next read gets it again.
    std::string line;
    ReadLineInto(line);
    std::string_view list;
    if (pen && BeginsWithNoCase(line, "Pen")) {
        if (ClauseList(line, list))
            ParsePen(list, *pen);
    } else if (symbol && BeginsWithNoCase(line, "Symbol")) {
        if (ClauseList(line, list))
            ParseSymbol(list, *symbol);
    } else if (BeginsWithNoCase(line, pen ? "Pen" : "Symbol")) {
        // A MultiPoint without points: its clause line is read and dropped.
    } else {
        RestorePosition();
    }
}

void Cfmt_mapinfoFile::ClauseLoop(const ClauseTargets& t, bool haveWord)
{
    // With haveWord the caller has already read the first word into m_word, and an empty word
    // means there was none. Reading another here would lose that clause word.
    bool more = haveWord ? !m_word.empty() : ReadWordInto(m_word);
    while (more) {
        // A reference, not a copy: the branches below that read further words change it too. That
        // is harmless only because w isn't tested again after a branch has been chosen.
        const std::string& w = m_word;
        std::string_view list;
        // Tested before the clauses, since an object has no end mark: the next object's keyword is
        // what closes it. Putting the keyword back lets the next read, or the next part of a
        // collection, find it.
        if (TypeFromKeyword(w) >= 0) {
            RestorePosition();   // the next object
            return;
        }
        if (t.pen && BeginsWithNoCase(w, "Pen")) {
            // The list is a view into this local string, so it has to be parsed inside the branch.
            const std::string line = ClauseLine();
            if (ClauseList(line, list))
                ParsePen(list, *t.pen);
        } else if (t.brush && BeginsWithNoCase(w, "Brush")) {
            const std::string line = ClauseLine();
            if (ClauseList(line, list))
                ParseBrush(list, *t.brush);
        } else if (t.text && BeginsWithNoCase(w, "Font")) {
            const std::string line = ClauseLine();
            if (ClauseList(line, list))
                ParseFont(list, t.text->font);
        } else if (t.smooth && ov::EqualNoCaseCp1251(w, "Smooth")) {
            *t.smooth = 1;
        } else if (t.centre && ov::EqualNoCaseCp1251(w, "Center")) {
            // The flag tells a centre given in the file from the record's initial value.
            t.centre->hasCentre = 1;
            ReadPoint(t.centre->centre);
        } else if (t.text && ov::EqualNoCaseCp1251(w, "Angle")) {
            t.text->angle = ReadFloat();
        } else if (t.text && ov::EqualNoCaseCp1251(w, "Spacing")) {
            t.text->spacing = ReadFloat();
        } else if (t.text && ov::EqualNoCaseCp1251(w, "Justify")) {
            // Overwrites the clause word with its argument. An argument other than the three below
            // leaves justify as it was.
            ReadWordInto(m_word);
            if (ov::EqualNoCaseCp1251(m_word, "Left"))
                t.text->justify = 1;
            else if (ov::EqualNoCaseCp1251(m_word, "Center"))
                t.text->justify = 2;
            else if (ov::EqualNoCaseCp1251(m_word, "Right"))
                t.text->justify = 3;
        } else if (t.text && ov::EqualNoCaseCp1251(w, "Label")) {
            // Consumed here, because "Line" also names an object type and would end the loop at
            // the keyword test.
            ReadWordInto(m_word);   // "Line"
            ReadWordInto(m_word);
            // 2 for an arrow, 1 for any other kind of line; 0, set before the loop, means that no
            // label line was given.
            t.text->labelLine = ov::EqualNoCaseCp1251(m_word, "Arrow") ? 2 : 1;
            t.text->labelPoint.x = SinglePrecision(ReadNumber());
            t.text->labelPoint.y = SinglePrecision(ReadNumber());
            t.text->labelPoint.z = 0.0;
        }
        // Also reached by words that matched no branch, so unknown clauses are skipped word by
        // word up to the next object keyword or the end of the file.
        more = ReadWordInto(m_word);
    }
}

// ---------------------------------------------------------------------------------------------
// Bodies

void Cfmt_mapinfoFile::ReadPlineBody(Cfmt_mapinfoPline& pline)
{
    // A plain Pline starts with its node count; with "Multiple" a section count comes first. The
    // loop therefore expects m_word to hold a node count already. For "Multiple 2", then 3 and
    // three pairs, then 2 and two pairs, it runs twice, and the word after the last pair goes to
    // the clause loop.
    int sections = 1;
    bool have = ReadWordInto(m_word);
    if (have && ov::EqualNoCaseCp1251(m_word, "Multiple")) {
        ReadWordInto(m_word);
        sections = ov::ParseLeadingInt(m_word);
        have = ReadWordInto(m_word);
    }
    for (int s = 0; s < sections && have; ++s) {
        const int count = ov::ParseLeadingInt(m_word);
        // The sections share one node list, so each section is opened before its own nodes are
        // appended.
        pline.AddSection();
        ReadNodes(pline.nodes, count);
        // The next section's node count, or after the last section the first clause word.
        have = ReadWordInto(m_word);
    }
    ClauseTargets t;
    t.pen = &pline.pen;
    t.smooth = &pline.smooth;
    // The word after the last section has been read already, hence true.
    ClauseLoop(t, true);
}

void Cfmt_mapinfoFile::ReadRegionBody(Cfmt_mapinfoRegion& region)
{
    // Unlike a Pline, each count is read at the top of its own pass, so nothing has been read
    // ahead when the loop ends and the clause loop is called with false.
    if (ReadWordInto(m_word)) {
        const int polygons = ov::ParseLeadingInt(m_word);
        for (int p = 0; p < polygons; ++p) {
            if (!ReadWordInto(m_word))
                break;
            const int count = ov::ParseLeadingInt(m_word);
            region.AddSection();
            ReadNodes(region.nodes, count);
        }
    }
    ClauseTargets t;
    t.pen = &region.pen;
    t.brush = &region.brush;
    t.centre = &region;
    ClauseLoop(t, false);
}

void Cfmt_mapinfoFile::ReadMultiPointBody(Cfmt_mapinfoMultiPoint& multiPoint)
{
    ReadWordInto(m_word);
    const int count = ov::ParseLeadingInt(m_word);
    if (count > 0) {
        // Limited by what the rest of the file can hold, as in ReadNodes, so that a wrong count
        // can't ask for a huge block.
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(count, BytesLeft() / 4));
        multiPoint.points.reserve(wanted);
        for (int i = 0; i < count; ++i) {
            Cfmt_mapinfoPoint point;
            if (!ReadNumberWord(point.point.x))
                break;
            point.point.y = ReadNumber();
            multiPoint.points.push_back(std::move(point));
        }
    }
    // The symbol goes to the first point; without points the clause line is still consumed.
    OneLineClause(nullptr, multiPoint.points.empty() ? nullptr : &multiPoint.points.front().symbol);
}

void Cfmt_mapinfoFile::ReadTextBody(Cfmt_mapinfoText& text)
{
    // The string stands on the keyword's line or on the next one.
    std::string line;
    ReadLineInto(line);
    text.text = FromFileText(StripQuotes(fncString::ConvertStringToSequences(line)));
    ReadPoint(text.corner1);
    ReadPoint(text.corner2);
    // Set before the clause loop, which changes only the values whose clauses are present. The
    // label point gets no default here and has meaning only while labelLine is not 0.
    text.justify = 0;
    text.angle = 0.0f;
    text.labelLine = 0;
    text.spacing = 1.0f;
    ClauseTargets t;
    t.text = &text;
    ClauseLoop(t, false);
}

void Cfmt_mapinfoFile::ReadCollectionBody(Cfmt_mapinfoCollection& collection)
{
    // The parts are read straight into the collection by the body readers, not through ReadObject,
    // which would replace the current record and transform each part separately. Each body leaves
    // the following keyword unread for the next test. The part count is tested first, so with 1
    // part no second keyword is consumed and the next object stays intact. A part that wasn't read
    // stays null.
    ReadWordInto(m_word);
    const int parts = ov::ParseLeadingInt(m_word);
    // The parts come in the order Region, Pline, MultiPoint; a part out of its place is not read.
    if (parts >= 1 && ReadTypeKeyword() == MIF_REGION) {
        collection.region = std::make_unique<Cfmt_mapinfoRegion>();
        ReadRegionBody(*collection.region);
    }
    if (parts >= 2 && ReadTypeKeyword() == MIF_PLINE) {
        collection.pline = std::make_unique<Cfmt_mapinfoPline>();
        ReadPlineBody(*collection.pline);
    }
    if (parts >= 3 && ReadTypeKeyword() == MIF_MULTIPOINT) {
        collection.multiPoint = std::make_unique<Cfmt_mapinfoMultiPoint>();
        ReadMultiPointBody(*collection.multiPoint);
    }
}

// ---------------------------------------------------------------------------------------------
// Transform

void Cfmt_mapinfoFile::TransformPoint(CNode& p) const
{
    // Scaling comes before the offset, and z is not touched. With (2, 0, 10, -5) the point (3, 4)
    // becomes x = 3 * 2 + 10 = 16 and y = 4 - 5 = -1.
    const double mx = transform[0], my = transform[1], dx = transform[2], dy = transform[3];
    // A zero multiplier leaves the coordinate unscaled.
    if (mx != 0.0)
        p.x *= mx;
    if (my != 0.0)
        p.y *= my;
    if (dx != 0.0)
        p.x += dx;
    if (dy != 0.0)
        p.y += dy;
}

void Cfmt_mapinfoFile::ApplyTransform(Cfmt_mapinfoObject& record) const
{
    // These helpers serve both the single objects and the parts of a collection, so that both are
    // transformed alike.
    auto nodes = [this](std::vector<CNode>& list) {
        for (CNode& n : list)
            TransformPoint(n);
    };
    auto region = [&](Cfmt_mapinfoRegion& r) {
        nodes(r.nodes);
        TransformPoint(r.centre);
    };
    auto multiPoint = [this](Cfmt_mapinfoMultiPoint& m) {
        for (Cfmt_mapinfoPoint& p : m.points)
            TransformPoint(p.point);
    };
    // The casts rely on the record's type matching the class it was created as. A new record type
    // with coordinates needs a case here, or it stays untransformed.
    switch (record.type) {
    case MIF_POINT: TransformPoint(static_cast<Cfmt_mapinfoPoint&>(record).point); break;
    case MIF_LINE: {
        auto& r = static_cast<Cfmt_mapinfoLine&>(record);
        TransformPoint(r.point1);
        TransformPoint(r.point2);
        break;
    }
    case MIF_PLINE: nodes(static_cast<Cfmt_mapinfoPline&>(record).nodes); break;
    case MIF_REGION: region(static_cast<Cfmt_mapinfoRegion&>(record)); break;
    case MIF_RECT: {
        auto& r = static_cast<Cfmt_mapinfoRect&>(record);
        TransformPoint(r.corner1);
        TransformPoint(r.corner2);
        break;
    }
    case MIF_ROUNDRECT: {
        auto& r = static_cast<Cfmt_mapinfoRoundRect&>(record);
        TransformPoint(r.corner1);
        TransformPoint(r.corner2);
        break;
    }
    case MIF_ARC: {
        auto& r = static_cast<Cfmt_mapinfoArc&>(record);
        TransformPoint(r.corner1);
        TransformPoint(r.corner2);
        break;
    }
    case MIF_ELLIPSE: {
        auto& r = static_cast<Cfmt_mapinfoEllipse&>(record);
        TransformPoint(r.corner1);
        TransformPoint(r.corner2);
        break;
    }
    case MIF_TEXT: {
        auto& r = static_cast<Cfmt_mapinfoText&>(record);
        TransformPoint(r.corner1);
        TransformPoint(r.corner2);
        // Without a label line the point was not read from the file.
        if (r.labelLine != 0)
            TransformPoint(r.labelPoint);
        break;
    }
    case MIF_MULTIPOINT: multiPoint(static_cast<Cfmt_mapinfoMultiPoint&>(record)); break;
    case MIF_COLLECTION: {
        // The parts lie in the same coordinates as every other object of the file.
        auto& r = static_cast<Cfmt_mapinfoCollection&>(record);
        // Each part may be null when the collection lacks it.
        if (r.region)
            region(*r.region);
        if (r.pline)
            nodes(r.pline->nodes);
        if (r.multiPoint)
            multiPoint(*r.multiPoint);
        break;
    }
    default: break;
    }
}

// ---------------------------------------------------------------------------------------------
// ReadObject

void* Cfmt_mapinfoFile::ReadObject()
{
    // A negative type means there is no current object. The old record is released as well, so
    // nothing stale stays behind.
    if (currentType < 0) {
        FreeObject();
        return nullptr;
    }
    NewObject(currentType);
    Cfmt_mapinfoObject* record = currentObject.get();
    // No record was made for this type; nothing of the object's body has been consumed at this
    // point.
    if (!record)
        return nullptr;
    switch (record->type) {
    case MIF_NONE: break;
    case MIF_POINT: {
        auto& r = static_cast<Cfmt_mapinfoPoint&>(*record);
        ReadPoint(r.point);
        OneLineClause(nullptr, &r.symbol);
        break;
    }
    case MIF_LINE: {
        auto& r = static_cast<Cfmt_mapinfoLine&>(*record);
        ReadPoint(r.point1);
        ReadPoint(r.point2);
        OneLineClause(&r.pen, nullptr);
        break;
    }
    case MIF_PLINE: ReadPlineBody(static_cast<Cfmt_mapinfoPline&>(*record)); break;
    case MIF_REGION: ReadRegionBody(static_cast<Cfmt_mapinfoRegion&>(*record)); break;
    case MIF_RECT: {
        auto& r = static_cast<Cfmt_mapinfoRect&>(*record);
        ReadPoint(r.corner1);
        ReadPoint(r.corner2);
        ClauseTargets t;
        t.pen = &r.pen;
        t.brush = &r.brush;
        ClauseLoop(t, false);
        break;
    }
    case MIF_ROUNDRECT: {
        auto& r = static_cast<Cfmt_mapinfoRoundRect&>(*record);
        ReadPoint(r.corner1);
        ReadPoint(r.corner2);
        // The radius stands between the corners and the clauses, so it must be read before the
        // clause loop, which would skip it as an unknown word.
        r.radius = ReadFloat();
        ClauseTargets t;
        t.pen = &r.pen;
        t.brush = &r.brush;
        ClauseLoop(t, false);
        break;
    }
    case MIF_ARC: {
        auto& r = static_cast<Cfmt_mapinfoArc&>(*record);
        ReadPoint(r.corner1);
        ReadPoint(r.corner2);
        // Both angles precede the pen clause, and OneLineClause looks at one line only, so they
        // have to be consumed first.
        r.startAngle = ReadFloat();
        r.endAngle = ReadFloat();
        OneLineClause(&r.pen, nullptr);
        break;
    }
    case MIF_ELLIPSE: {
        auto& r = static_cast<Cfmt_mapinfoEllipse&>(*record);
        ReadPoint(r.corner1);
        ReadPoint(r.corner2);
        ClauseTargets t;
        t.pen = &r.pen;
        t.brush = &r.brush;
        ClauseLoop(t, false);
        break;
    }
    case MIF_TEXT: ReadTextBody(static_cast<Cfmt_mapinfoText&>(*record)); break;
    case MIF_MULTIPOINT: ReadMultiPointBody(static_cast<Cfmt_mapinfoMultiPoint&>(*record)); break;
    case MIF_COLLECTION: ReadCollectionBody(static_cast<Cfmt_mapinfoCollection&>(*record)); break;
    default: break;
    }
    // Done last, once the clauses have supplied the region's centre and the text's label point,
    // and once per record. TransformPoint indexes four entries without checking, hence the size
    // test.
    if (hasTransform && transform.size() == 4)
        ApplyTransform(*record);
    // The record still belongs to currentObject: the caller must not delete it, and it is valid
    // until the next NewObject or FreeObject. The pointer was a Cfmt_mapinfoObject*, so it should
    // be cast back to that type first.
    return static_cast<void*>(record);
}

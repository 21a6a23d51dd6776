/*
 * Edits and stores one line of styled text, held as a list of runs with one font apiece. Character
 * edits walk the runs with a running start offset, turn the line position into an offset inside a
 * run, then extend, split or drop runs. RemoveRange and SetAttributes build a new list and move it
 * in, while single symbol edits change the list in place. Reading fills local values and assigns
 * them at the end, so a record that fails leaves the old content as it was.
 */
#include "vector/text/TextPart.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

// --- font helpers --------------------------------------------------------------------------

bool SameFont(const tagOV_FONT_ATTRIBUTES& a, const tagOV_FONT_ATTRIBUTES& b)
{
    // The bytes are compared raw, so the colour counts, and so do face name bytes behind the
    // terminator. The record has no padding (4 + 60 + 4 = 68), so no undefined bytes take part.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Folding several fonts into one is cumulative: a cleared field stays zero for the rest of the
// pass, since zero either equals the next value or is set to zero again. The colour of into is
// left alone.
void MergeFontAttributes(tagOV_FONT_ATTRIBUTES& into, const tagOV_FONT_ATTRIBUTES& other)
{
    if (into.size != other.size || into.lf.lfHeight != other.lf.lfHeight || into.lf.lfWidth != other.lf.lfWidth) {
        into.size = 0;
        into.lf.lfHeight = 0;
        into.lf.lfWidth = 0;
    }
    // strncmp stops at the terminator, so unlike in SameFont, leftover bytes behind equal names do
    // not count as a difference.
    if (std::strncmp(into.lf.lfFaceName, other.lf.lfFaceName, sizeof into.lf.lfFaceName) != 0)
        std::memset(into.lf.lfFaceName, 0, sizeof into.lf.lfFaceName);
    if (into.lf.lfItalic != other.lf.lfItalic)
        into.lf.lfItalic = 0;
    if (into.lf.lfUnderline != other.lf.lfUnderline)
        into.lf.lfUnderline = 0;
    if (into.lf.lfWeight != other.lf.lfWeight)
        into.lf.lfWeight = 0;
}

// --- CText ---------------------------------------------------------------------------------

CText::CText() = default;

CText::CText(const CText& other)
    : Ckor_PartItem(other)
    , m_text(other.m_text)
    , m_has(other.m_has)
    , m_attributes(other.m_attributes)
{
}

// The target keeps its own m_width and m_height, which go on describing the text measured before
// the assignment.
CText& CText::operator=(const CText& other)
{
    if (this != &other) {
        m_text = other.m_text;
        m_has = other.m_has;
        m_attributes = other.m_attributes;
    }
    return *this;
}

// Null leaves the part without a string and returns 0. An empty text returns 1 and gives a string
// of length 0, for which IsEmptyPart answers 0.
int CText::SetString(const char* text)
{
    EmptyPart();
    if (!text)
        return 0;
    m_text = text;
    m_has = true;
    return 1;
}

// A negative count takes the whole text; a larger one is cut to the text's length. A part without
// a string goes through SetString, where count and pos play no role.
int CText::InsertString(const char* text, int count, int pos)
{
    if (!m_has)
        return SetString(text);
    if (!text)
        return 0;
    size_t n = std::strlen(text);
    if (count >= 0 && static_cast<size_t>(count) < n)
        n = static_cast<size_t>(count);
    // Nothing put into an empty string is reported as no change.
    if (n + m_text.size() == 0)
        return 0;
    // A position outside the string appends: callers computing it from stale carets must not
    // write outside the characters.
    if (pos < 0 || static_cast<size_t>(pos) > m_text.size())
        m_text.append(text, n);
    else
        m_text.insert(static_cast<size_t>(pos), text, n);
    return 1;
}

// A negative count removes everything from pos on. With "abcdef", pos 4 and count 5, n is min(2,
// 5) = 2 and "abcd" remains. Removing the last character keeps m_has set, so the part still has a
// string.
int CText::RemoveString(int pos, int count)
{
    if (!m_has || pos < 0)
        return 0;
    const size_t p = std::min(static_cast<size_t>(pos), m_text.size());
    size_t n = m_text.size() - p;
    if (count >= 0)
        n = std::min(n, static_cast<size_t>(count));
    if (n == 0)
        return 0;
    m_text.erase(p, n);
    return 1;
}

void CText::EmptyPart()
{
    m_text.clear();
    m_has = false;
}

// The length, font and extent take 4 + 68 + 4 + 4 = 80 bytes beside the characters, which
// RecordSize and the count check in CLineText::Read rely on.
void CText::Write(ov::ByteWriter& out) const
{
    out.I32(Length());
    out.WriteBytes(m_text.data(), static_cast<size_t>(Length()));
    out.Write(m_attributes);
    out.I32(m_width);
    out.I32(m_height);
}

bool CText::Read(ov::ByteReader& in)
{
    const int32_t n = in.I32();
    // The sign is tested before the cast, because a negative count would turn into a huge size_t.
    if (!in.Ok() || n < 0 || !in.Has(static_cast<size_t>(n)))
        return false;
    const uint8_t* p = in.Take(static_cast<size_t>(n));
    std::string text(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
    // The live string is zero-terminated: a stored zero ends it.
    text.resize(std::strlen(text.c_str()));
    tagOV_FONT_ATTRIBUTES a{};
    in.Read(a);
    const int32_t w = in.I32();
    const int32_t h = in.I32();
    if (!in.Ok())
        return false;
    m_text = std::move(text);
    // A part stored without a string has length 0 too, so it comes back as one with an empty
    // string.
    m_has = true;
    m_attributes = a;
    m_width = w;
    m_height = h;
    return true;
}

// --- CLineText -----------------------------------------------------------------------------

CLineText::CLineText(const CLineText& other)
    : Ckor_LineItem(other)
    , m_parts(other.m_parts)
{
}

CLineText& CLineText::operator=(const CLineText& other)
{
    if (this != &other)
        m_parts = other.m_parts;
    return *this;
}

// The pointer leads into m_parts, so inserting or removing parts can leave it dangling.
Ckor_PartItem* CLineText::GetPart(int i)
{
    if (i < 0 || i >= GetPartsCount())
        throw std::out_of_range("part index");
    return &m_parts[static_cast<size_t>(i)];
}

void CLineText::SetPart(int i, Ckor_PartItem* part)
{
    if (i < 0 || i >= GetPartsCount() || !part)
        throw std::out_of_range("part index");
    CText& target = m_parts[static_cast<size_t>(i)];
    // SetString empties its target before copying, so a part set onto itself would lose its text.
    if (&target == part)
        return;
    target.SetString(part->GetString());
    target.SetAttributes(*part->GetAttributes());
}

// A negative index appends. An index past the end is first padded with empty parts so that the new
// one lands on it: with 2 parts and i = 5 the list grows to 5, then the new part becomes number 5.
Ckor_PartItem* CLineText::InsertPart(int i)
{
    if (i < 0 || i >= GetPartsCount()) {
        if (i > GetPartsCount())
            m_parts.resize(static_cast<size_t>(i));
        m_parts.emplace_back();
        return &m_parts.back();
    }
    return &*m_parts.emplace(m_parts.begin() + i);
}

void CLineText::RemovePart(int i)
{
    if (i < 0 || i >= GetPartsCount())
        throw std::out_of_range("part index");
    m_parts.erase(m_parts.begin() + i);
}

int CLineText::Length() const
{
    int n = 0;
    for (const CText& p : m_parts)
        n += p.Length();
    return n;
}

// The first part whose end reaches pos takes the symbol, so at a boundary the left part decides.
// If its font equals a, the symbol joins it; otherwise a one-character part goes before it, after
// it or into a split. A position beyond the line returns 0.
int CLineText::InsertSymbol(int pos, char c, const tagOV_FONT_ATTRIBUTES& a)
{
    if (m_parts.empty() || pos < 0)
        return 0;
    int start = 0;
    for (size_t j = 0; j < m_parts.size(); ++j) {
        CText& part = m_parts[j];
        const int end = start + part.Length();
        if (end >= pos) {
            if (SameFont(part.Attributes(), a)) {
                std::string s = part.Text();
                if (part.IsEmptyPart())
                    s.clear();
                s.insert(static_cast<size_t>(pos - start), 1, c);
                part.SetChars(std::move(s));
                return 1;
            }
            CText single;
            single.SetChars(std::string(1, c));
            single.SetAttributes(a);
            if (pos == start) {
                m_parts.insert(m_parts.begin() + static_cast<long>(j), single);
            } else if (pos == end) {
                m_parts.insert(m_parts.begin() + static_cast<long>(j) + 1, single);
            } else {
                // With "abcd" and offset 1 this leaves "a", the new symbol and "bcd" at j, j + 1
                // and j + 2. The old part is trimmed and its font copied before the inserts, which
                // may move the vector's storage and invalidate part.
                const std::string old = part.Text();
                const size_t cut = static_cast<size_t>(pos - start);
                CText rest;
                rest.SetChars(old.substr(cut));
                rest.SetAttributes(part.Attributes());
                part.SetChars(old.substr(0, cut));
                m_parts.insert(m_parts.begin() + static_cast<long>(j) + 1, single);
                m_parts.insert(m_parts.begin() + static_cast<long>(j) + 2, rest);
            }
            return 1;
        }
        start = end;
    }
    return 0;
}

// A nonzero forward removes the symbol at pos, zero the one before it.
int CLineText::DeleteSymbol(int pos, int forward)
{
    if (m_parts.empty())
        return 0;
    const int q = forward ? pos : pos - 1;
    if (q < 0)
        return 0;
    int start = 0;
    for (size_t j = 0; j < m_parts.size(); ++j) {
        CText& part = m_parts[j];
        const int end = start + part.Length();
        if (q >= start && q < end) {
            // Copied now, because the erase below ends the life of part.
            const tagOV_FONT_ATTRIBUTES removed = part.Attributes();
            if (part.Length() < 2) {
                m_parts.erase(m_parts.begin() + static_cast<long>(j));
            } else {
                std::string s = part.Text();
                s.erase(static_cast<size_t>(q - start), 1);
                part.SetChars(std::move(s));
            }
            // InsertSymbol refuses a line without parts, so one empty part stays behind and keeps
            // the font for the next symbol typed.
            if (m_parts.empty()) {
                m_parts.emplace_back();
                m_parts.back().SetAttributes(removed);
            }
            return 1;
        }
        start = end;
    }
    return 0;
}

// The range is half open and clamped to each part in turn. For "abc", "def" and 2 to 4 the first
// part loses offsets 2 to 3, the second 0 to 1, leaving "ab" and "ef". Parts that become empty are
// dropped.
int CLineText::RemoveRange(int from, int to)
{
    if (to - from <= 0 || m_parts.empty())
        return 0;
    bool removed = false;
    tagOV_FONT_ATTRIBUTES last{};
    std::vector<CText> out;
    out.reserve(m_parts.size());
    int start = 0;
    for (CText& part : m_parts) {
        const int len = part.Length();
        const int end = start + len;
        const int a = std::clamp(from - start, 0, len);
        const int b = std::clamp(to - start, 0, len);
        if (b > a) {
            removed = true;
            last = part.Attributes();
            std::string s = part.Text();
            s.erase(static_cast<size_t>(a), static_cast<size_t>(b - a));
            if (!s.empty()) {
                part.SetChars(std::move(s));
                out.push_back(part);
            }
        } else {
            out.push_back(part);
        }
        start = end;
    }
    m_parts = std::move(out);
    // An empty list means that every part lost characters, so last has been set.
    if (m_parts.empty()) {
        m_parts.emplace_back();
        m_parts.back().SetAttributes(last);
    }
    return removed ? 1 : 0;
}

// An empty range asks about a caret and gets the first part ending at or after it: between "ab"
// and "cd", position 2 answers with "ab". The range 2 to 3 skips "ab" and answers with "cd". If no
// part is reached, a stays untouched and 0 is returned.
int CLineText::GetAttributes(int from, int to, tagOV_FONT_ATTRIBUTES& a)
{
    const bool empty = to <= from;
    bool taken = false;
    int start = 0;
    for (CText& part : m_parts) {
        const int end = start + part.Length();
        start = end;
        if (end < from || (end == from && !empty))
            continue;
        if (!taken)
            a = part.Attributes();
        else
            MergeFontAttributes(a, part.Attributes());
        taken = true;
        if (empty || end >= to)
            break;
    }
    return taken ? 1 : 0;
}

// The characters of the range are gathered from their parts into one new part with font a, and
// what lies outside keeps its own font. For "abc", "def" and 2 to 4, out becomes "ab", "ef",
// insertAt is 1, and "cd" goes between them.
int CLineText::SetAttributes(int from, int to, const tagOV_FONT_ATTRIBUTES& a)
{
    if (to < from || m_parts.empty())
        return 0;
    std::vector<CText> out;
    // A range inside a single part turns it into three, which is the largest growth.
    out.reserve(m_parts.size() + 2);
    std::string gathered;
    long insertAt = -1;
    int start = 0;
    for (const CText& part : m_parts) {
        const int len = part.Length();
        const int end = start + len;
        const int lo = std::clamp(from - start, 0, len);
        const int hi = std::clamp(to - start, 0, len);
        auto piece = [&](int p, int q) {
            CText t;
            t.SetChars(part.Text().substr(static_cast<size_t>(p), static_cast<size_t>(q - p)));
            t.SetAttributes(part.Attributes());
            out.push_back(std::move(t));
        };
        if (hi > lo) {
            if (lo > 0)
                piece(0, lo);
            if (insertAt < 0)
                insertAt = static_cast<long>(out.size());
            gathered += part.Text().substr(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
            if (hi < len)
                piece(hi, len);
        } else if (lo > 0 && lo < len) {
            // The range begins inside this part without taking anything from it.
            piece(0, lo);
            if (insertAt < 0)
                insertAt = static_cast<long>(out.size());
            piece(lo, len);
        } else {
            if (insertAt < 0 && start >= from && len > 0 && lo == 0 && start > 0)
                insertAt = static_cast<long>(out.size());
            out.push_back(part);
        }
        start = end;
    }
    // A line without characters is reduced to one empty part that remembers the font. Otherwise
    // the text is unchanged and the result is 0, though an empty range inside a part has split it
    // there.
    if (gathered.empty()) {
        if (Length() == 0) {
            m_parts.clear();
            m_parts.emplace_back();
            m_parts.back().SetAttributes(a);
            return 1;
        }
        m_parts = std::move(out);
        return 0;
    }
    CText made;
    made.SetChars(std::move(gathered));
    made.SetAttributes(a);
    out.insert(out.begin() + (insertAt < 0 ? static_cast<long>(out.size()) : insertAt), std::move(made));
    m_parts = std::move(out);
    return 1;
}

int64_t CLineText::RecordSize() const
{
    // Width, height and part count, 4 bytes each.
    int64_t n = 12;
    for (const CText& p : m_parts)
        n += p.RecordSize();
    return n;
}

void CLineText::Write(ov::ByteWriter& out) const
{
    out.I32(m_width);
    out.I32(m_height);
    out.I32(static_cast<int32_t>(m_parts.size()));
    for (const CText& p : m_parts)
        p.Write(out);
}

bool CLineText::Read(ov::ByteReader& in)
{
    const int32_t w = in.I32();
    const int32_t h = in.I32();
    const int32_t n = in.I32();
    // Every part record takes at least 80 bytes: a count beyond what is left is a bad record.
    if (!in.Ok() || n < 0 || static_cast<uint64_t>(n) * 80 > in.Remaining())
        return false;
    std::vector<CText> parts(static_cast<size_t>(n));
    for (CText& p : parts)
        if (!p.Read(in))
            return false;
    m_parts = std::move(parts);
    m_width = w;
    m_height = h;
    return true;
}

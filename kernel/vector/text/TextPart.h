#pragma once
// The content of a text item: a part is a run of Windows-1251 characters in one font, a line
// an ordered list of parts. Positions within a line count characters across its parts.
//
// Ckor_PartItem and Ckor_LineItem are what plug-ins see; every one is a CText or a CLineText.

#include <cstdint>
#include <string>
#include <vector>

#include "core/Object.h"
#include "platform/ByteIO.h"
#include "vector/text/TextRecords.h"

class Ckor_PartItem : public COV_Object {
public:
    virtual int SetString(const char* text) = 0;
    virtual int InsertString(const char* text, int count, int pos) = 0;
    virtual int RemoveString(int pos, int count) = 0;
    virtual int IsEmptyPart() = 0;
    virtual void EmptyPart() = 0;
    virtual char* GetString() = 0;
    virtual tagOV_FONT_ATTRIBUTES* GetAttributes() = 0;
    virtual void SetAttributes(const tagOV_FONT_ATTRIBUTES& attributes) = 0;

protected:
    Ckor_PartItem() = default;
    Ckor_PartItem(const Ckor_PartItem&) = default;
    Ckor_PartItem& operator=(const Ckor_PartItem&) = default;
};

class CText : public Ckor_PartItem {
public:
    CText();
    // Copies the string and the attributes; the measured extent is not copied.
    CText(const CText& other);
    CText& operator=(const CText& other);

    int SetString(const char* text) override;
    int InsertString(const char* text, int count, int pos) override;
    int RemoveString(int pos, int count) override;
    int IsEmptyPart() override { return m_has ? 0 : 1; }
    void EmptyPart() override;
    char* GetString() override { return m_has ? m_text.data() : nullptr; }
    tagOV_FONT_ATTRIBUTES* GetAttributes() override { return &m_attributes; }
    void SetAttributes(const tagOV_FONT_ATTRIBUTES& attributes) override { m_attributes = attributes; }

    int Length() const { return m_has ? static_cast<int>(m_text.size()) : 0; }
    const char* Chars() const { return m_text.c_str(); }
    const tagOV_FONT_ATTRIBUTES& Attributes() const { return m_attributes; }
    void SetChars(std::string text)
    {
        m_text = std::move(text);
        m_has = true;
    }
    const std::string& Text() const { return m_text; }

    int m_width = 0;
    int m_height = 0;

    // Part record: i32 n, n characters, the attributes, i32 width, i32 height.
    int64_t RecordSize() const { return 80 + Length(); }
    void Write(ov::ByteWriter& out) const;
    bool Read(ov::ByteReader& in);

private:
    std::string m_text;
    bool m_has = false;
    tagOV_FONT_ATTRIBUTES m_attributes{};
};

class Ckor_LineItem : public COV_Object {
public:
    virtual int GetPartsCount() = 0;
    virtual Ckor_PartItem* GetPart(int i) = 0;
    virtual void SetPart(int i, Ckor_PartItem* part) = 0;
    virtual Ckor_PartItem* InsertPart(int i) = 0;
    virtual void RemovePart(int i) = 0;
    virtual uint32_t GetCountSymbol() = 0;
    virtual int GetAttributes(int from, int to, tagOV_FONT_ATTRIBUTES& attributes) = 0;
    virtual int SetAttributes(int from, int to, const tagOV_FONT_ATTRIBUTES& attributes) = 0;

protected:
    Ckor_LineItem() = default;
    Ckor_LineItem(const Ckor_LineItem&) = default;
    Ckor_LineItem& operator=(const Ckor_LineItem&) = default;
};

class CLineText : public Ckor_LineItem {
public:
    CLineText() = default;
    CLineText(const CLineText& other);
    CLineText& operator=(const CLineText& other);

    int GetPartsCount() override { return static_cast<int>(m_parts.size()); }
    Ckor_PartItem* GetPart(int i) override;
    void SetPart(int i, Ckor_PartItem* part) override;
    Ckor_PartItem* InsertPart(int i) override;
    void RemovePart(int i) override;
    uint32_t GetCountSymbol() override { return static_cast<uint32_t>(Length()); }
    int GetAttributes(int from, int to, tagOV_FONT_ATTRIBUTES& attributes) override;
    int SetAttributes(int from, int to, const tagOV_FONT_ATTRIBUTES& attributes) override;

    int Length() const;
    int InsertSymbol(int pos, char c, const tagOV_FONT_ATTRIBUTES& attributes);
    int DeleteSymbol(int pos, int forward);
    int RemoveRange(int from, int to);
    std::vector<CText>& Parts() { return m_parts; }
    const std::vector<CText>& Parts() const { return m_parts; }

    int m_width = 0;
    int m_height = 0;

    int64_t RecordSize() const;
    void Write(ov::ByteWriter& out) const;
    bool Read(ov::ByteReader& in);

private:
    std::vector<CText> m_parts;
};

// Clears in `into` the font fields where `other` differs: size and both extents together, the
// face, italic, underline and weight each.
void MergeFontAttributes(tagOV_FONT_ATTRIBUTES& into, const tagOV_FONT_ATTRIBUTES& other);
bool SameFont(const tagOV_FONT_ATTRIBUTES& a, const tagOV_FONT_ATTRIBUTES& b);

#pragma once
// Style kinds for the tests, until the kinds' own classes exist: kernel styles with an empty
// tail (polygons excepted, whose stored record may be longer than a new one's). The text kind can hold a reference to another style of its set, as a text background
// holds its marker, and drops it on destruction unless its set is tearing down.
// Every live test style is counted, so a scenario can see that nothing was left behind.

#include <atomic>
#include <cstring>
#include <vector>

#include <QImage>

#include "styles/StyleObject.h"
#include "styles/StyleSet.h"

inline std::atomic<int> g_liveTestStyles{0};

template <int Kind, class Typed>
class TestStyle : public CStyleObject, public Typed {
public:
    TestStyle(COV_StyleSet* set, const ov::GUID* guid)
        : CStyleObject(set, Kind, guid ? *guid : ov::NewGuid())
    {
        ++g_liveTestStyles;
    }
    TestStyle(COV_StyleSet* set, const TestStyle& source)
        : CStyleObject(set, source)
        , tail(source.tail)
    {
        ++g_liveTestStyles;
    }
    ~TestStyle() override
    {
        if (m_held && !IsSetTeardown())
            m_held->Release();
        --g_liveTestStyles;
    }

    COV_StyleObject* Clone(COV_StyleSet* set) override { return new TestStyle(set, *this); }
    // A white picture with one black pixel per unit of width, so previews can be told apart.
    QImage* CreatePreview(CKOR*) override
    {
        if (!m_preview)
            return nullptr;
        auto* image = new QImage(10, 10, QImage::Format_ARGB32);
        image->fill(Qt::white);
        for (int x = 0; x < GetWidth() && x < 10; ++x)
            image->setPixel(x, 0, qRgb(0, 0, 0));
        return image;
    }

    // Polygons carry a tail (an i32 length and that many bytes), so that a stored polygon can
    // be longer than a new one, as a style with items is; the other kinds have none.
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override
    {
        const int header = CStyleObject::Serialize(kor, buffer, read, param, length);
        if (Kind != OV_STYLE_POLYGON || header <= 0)
            return header;
        if (!buffer)
            return header + 4 + static_cast<int>(tail.size());
        auto* bytes = static_cast<uint8_t*>(buffer) + header;
        const size_t left = length - static_cast<size_t>(header);
        if (left < 4)
            return 0;
        if (read) {
            int32_t n = 0;
            std::memcpy(&n, bytes, 4);
            if (n < 0 || static_cast<size_t>(n) > left - 4)
                return 0;
            tail.assign(bytes + 4, bytes + 4 + n);
        } else {
            if (tail.size() > left - 4)
                return 0;
            const int32_t n = static_cast<int32_t>(tail.size());
            std::memcpy(bytes, &n, 4);
            if (n)
                std::memcpy(bytes + 4, tail.data(), tail.size());
        }
        return header + 4 + static_cast<int>(tail.size());
    }

    std::vector<uint8_t> tail;

    // Takes over a reference the caller obtained (FindMarker ...).
    void Hold(COV_StyleObject* style) { m_held = style; }
    void SetPreview(bool on) { m_preview = on; }

private:
    COV_StyleObject* m_held = nullptr;
    bool m_preview = true;
};

using TestLine = TestStyle<OV_STYLE_LINE, COV_StyleLine>;
using TestMarker = TestStyle<OV_STYLE_MARKER, COV_StyleMarker>;
using TestPolygon = TestStyle<OV_STYLE_POLYGON, COV_StylePolygon>;
using TestText = TestStyle<OV_STYLE_TEXT, COV_StyleText>;

inline CStyleObject* MakeTestStyle(COV_StyleSet* set, int kind, const ov::GUID* guid)
{
    switch (kind) {
    case OV_STYLE_LINE: return new TestLine(set, guid);
    case OV_STYLE_MARKER: return new TestMarker(set, guid);
    case OV_STYLE_POLYGON: return new TestPolygon(set, guid);
    case OV_STYLE_TEXT: return new TestText(set, guid);
    default: return nullptr;
    }
}

// The makers the test kinds replaced: removing them puts back what was there (the kernel's own
// makers, when the process has them), so suites that run later in the same process keep them.
inline ov::StyleMaker* ReplacedStyleMakers()
{
    static ov::StyleMaker replaced[OV_STYLE_TEXT + 1] = {};
    return replaced;
}

inline void InstallTestStyleKinds()
{
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind) {
        const ov::StyleMaker current = ov::GetStyleMaker(kind);
        if (current != &MakeTestStyle)
            ReplacedStyleMakers()[kind] = current;
        ov::SetStyleMaker(kind, &MakeTestStyle);
    }
}

inline void RemoveTestStyleKinds()
{
    for (int kind = OV_STYLE_LINE; kind <= OV_STYLE_TEXT; ++kind)
        ov::SetStyleMaker(kind, ReplacedStyleMakers()[kind]);
}

inline ov::GUID GuidOf(COV_StyleObject* style)
{
    ov::GUID g;
    style->GetGuid(&g);
    return g;
}

inline CStyleObject* Kernel(COV_StyleObject* style)
{
    return dynamic_cast<CStyleObject*>(style);
}

// A built-in style of the program's catalogue: counting changes nothing, it is never removed.
template <class Base>
class DefaultTestStyle : public Base {
public:
    explicit DefaultTestStyle(const char* name)
        : Base(nullptr, nullptr)
    {
        this->SetName(name);
    }
    int AddRef() override { return this->GetRefCount(); }
    int Release() override { return this->GetRefCount(); }
    bool IsDefault() override { return true; }
    void SetRemoved(bool) override {}
};

#include "styles/ManagerVectorStyle.h"

// The program's style manager as far as the kernel uses it: a folder and four default styles.
class FakeStyleManager : public COV_ManagerVectorStyle {
public:
    explicit FakeStyleManager(std::string folderPath)
        : folder(std::move(folderPath))
    {
    }
    CKOR* GetKor() override { return nullptr; }
    std::string GetStyleFolderName() override { return "Style"; }
    std::string GetStyleFolderPath() override { return folder; }
    COV_StyleLine* GetDefaultStyleLine() override { return &line; }
    COV_StyleMarker* GetDefaultStyleMarker() override { return &marker; }
    COV_StylePolygon* GetDefaultStylePolygon() override { return &polygon; }
    COV_StyleText* GetDefaultStyleText() override { return &text; }
    COV_StyleSet* GetDefaultStyleSet() override { return nullptr; }
    COV_StyleSet* GetUserStyleSet() override { return nullptr; }
    int GetStyleSetCount() override { return 0; }
    COV_StyleSet* GetStyleSet(int) override { return nullptr; }
    COV_StyleSet* FindStyleSet(const char*) override { return nullptr; }
    uint32_t GetLineColor() override { return 0; }
    int GetLinePixelWidth() override { return 1; }
    double GetLineWidth() override { return 1.0; }
    int GetLineUnits() override { return 0; }
    bool GetLineScaling() override { return false; }
    COV_StyleLine* GetCurrentStyleLine() override { return nullptr; }
    uint32_t GetMarkerColor() override { return 0; }
    int GetMarkerPixelSize() override { return 7; }
    double GetMarkerSize() override { return 7.0; }
    int GetMarkerUnits() override { return 0; }
    double GetMarkerAngle() override { return 0.0; }
    bool GetMarkerScaling() override { return false; }
    COV_StyleMarker* GetCurrentStyleMarker() override { return nullptr; }
    uint32_t GetPolygonColor() override { return 0; }
    int GetPolygonPixelWidth() override { return 1; }
    double GetPolygonWidth() override { return 1.0; }
    int GetPolygonUnits() override { return 0; }
    bool GetPolygonScaling() override { return false; }
    COV_StylePolygon* GetCurrentStylePolygon() override { return nullptr; }
    uint32_t GetTextColor() override { return 0; }
    int GetTextPixelSize() override { return 10; }
    double GetTextSize() override { return 10.0; }
    int GetTextUnits() override { return 0; }
    double GetTextAngle() override { return 0.0; }
    bool GetTextScaling() override { return false; }
    COV_StyleText* GetCurrentStyleText() override { return nullptr; }
    void SetLineColor(uint32_t) override {}
    void SetLinePixelWidth(int) override {}
    void SetLineWidth(double) override {}
    void SetLineUnits(int) override {}
    void SetLineScaling(bool) override {}
    void SetCurrentStyleLine(COV_StyleLine*) override {}
    void SetMarkerColor(uint32_t) override {}
    void SetMarkerPixelSize(int) override {}
    void SetMarkerSize(double) override {}
    void SetMarkerUnits(int) override {}
    void SetMarkerAngle(double) override {}
    void SetMarkerScaling(bool) override {}
    void SetCurrentStyleMarker(COV_StyleMarker*) override {}
    void SetPolygonColor(uint32_t) override {}
    void SetPolygonPixelWidth(int) override {}
    void SetPolygonWidth(double) override {}
    void SetPolygonUnits(int) override {}
    void SetPolygonScaling(bool) override {}
    void SetCurrentStylePolygon(COV_StylePolygon*) override {}
    void SetTextColor(uint32_t) override {}
    void SetTextPixelSize(int) override {}
    void SetTextSize(double) override {}
    void SetTextUnits(int) override {}
    void SetTextAngle(double) override {}
    void SetTextScaling(bool) override {}
    void SetCurrentStyleText(COV_StyleText*) override {}
    COV_StyleSet* GetOrCreateStyleSet(const char*) override { return nullptr; }
    COV_StyleSet* CreateStyleSet(const char*) override { return nullptr; }
    COV_StyleSet* GetOrCreateUserStyleSet(const char*) override { return nullptr; }

    std::string folder;
    DefaultTestStyle<TestLine> line{"Линия"};
    DefaultTestStyle<TestMarker> marker{"Маркер"};
    DefaultTestStyle<TestPolygon> polygon{"Полигон"};
    DefaultTestStyle<TestText> text{"Текст"};
};

// Layers of a class that another plug-in registers ("MEASURE" here) in the own format: the
// layer object's own serialisation is stored whole and handed back only when every byte of it
// was read; a serialisation that fails fails the save.

#include <gtest/gtest.h>

#include <cstring>

#include "OrdTestSupport.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "core/VirtualMem.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"

namespace {

// A layer object that stores a u32 length and that many known bytes.
class MeasureLayer : public Ckor_LayerObject {
public:
    static inline int reads = 0;
    static inline int64_t writeAnswer = 0;  // 0: the true size

    std::vector<uint8_t> bytes;

    static void* Create() { return new MeasureLayer; }

    int64_t Serialize(Ckor_VirtualMem* memory, int64_t offset, int read, void*, int) override
    {
        if (read) {
            ++reads;
            const char* head = memory->Get_Ptr(offset, 4);
            if (!head)
                return -1;
            uint32_t n = 0;
            std::memcpy(&n, head, 4);
            const char* body = memory->Get_Ptr(offset + 4, n);
            if (!body)
                return -1;
            bytes.assign(body, body + n);
            return 4 + n;
        }
        if (writeAnswer)
            return writeAnswer;
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        if (!memory->Resize(offset + 4 + n))
            return -1;
        std::memcpy(memory->Get_Ptr(offset, 4), &n, 4);
        if (n)
            std::memcpy(memory->Get_Ptr(offset + 4, n), bytes.data(), n);
        return 4 + n;
    }
};

CRuntimeClass g_measureClass{"MEASURE", &MeasureLayer::Create};

struct OrdCustomLayer : ::testing::Test {
    OrdApp app;

    void SetUp() override
    {
        app.RegisterClassA("MEASURE", &g_measureClass);
        MeasureLayer::reads = 0;
        MeasureLayer::writeAnswer = 0;
    }

    // Saves a document of one MEASURE layer with the bytes; OV_Save's answer.
    int Save(const std::vector<uint8_t>& bytes, const std::string& path)
    {
        OrdDocument document(app);
        COV_ObjectInfo info(&app, "MEASURE", -1);
        EXPECT_EQ(document.layers.AddLayer(&info, 0), 0);
        auto* layer = dynamic_cast<MeasureLayer*>(document.layers.GetLayer(0)->GetObjectA());
        EXPECT_NE(layer, nullptr);
        if (!layer)
            return -1;
        layer->bytes = bytes;
        return document.Save(path);
    }

    int Read(const std::string& path, MeasureLayer* layer)
    {
        OpenedOrd file(app, path);
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        EXPECT_TRUE(Ckor_RegisterClass::IsClass(file.File().GetItem(0)->GetRegisterClass(), "MEASURE"));
        return OrdModule::Get().read(&file.File(), 0, nullptr, layer, nullptr);
    }
};

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

struct MeasureDeleter {
    void operator()(MeasureLayer* l) const { l->DeleteObject(); }
};
using MeasurePtr = std::unique_ptr<MeasureLayer, MeasureDeleter>;

}  // namespace

TEST_F(OrdCustomLayer, BytesReadBackWhole)
{
    for (size_t n : {size_t(0), size_t(199), size_t(450)}) {
        SCOPED_TRACE(n);
        const std::string path = OrdTestDir() + "/measure.ord";
        ASSERT_EQ(Save(Pattern(n), path), 2);
        MeasurePtr layer(new MeasureLayer);
        ASSERT_EQ(Read(path, layer.get()), 1);
        EXPECT_EQ(layer->bytes, Pattern(n));
    }
}

TEST_F(OrdCustomLayer, FailedSerialisationFailsTheSave)
{
    MeasureLayer::writeAnswer = -1;
    EXPECT_EQ(Save(Pattern(10), OrdTestDir() + "/measure-failed.ord"), 0);
}

// The layer object never sees bytes that were not read from the file.
TEST_F(OrdCustomLayer, ShortOrOversizedDataIsNotHandedOn)
{
    const std::string path = OrdTestDir() + "/measure-short.ord";
    ASSERT_EQ(Save(Pattern(300), path), 2);
    const std::vector<uint8_t> good = ReadBytes(path);
    const std::string text(good.begin(), good.end());
    const size_t name = text.find("MEASURE");
    ASSERT_NE(name, std::string::npos);
    const size_t sizeAt = name + 7;
    uint64_t stored = 0;
    std::memcpy(&stored, good.data() + sizeAt, 8);
    ASSERT_EQ(stored, 304u);

    std::vector<uint8_t> huge = good;
    const uint64_t s = 1ull << 62;
    std::memcpy(huge.data() + sizeAt, &s, 8);
    WriteBytes(path, huge);
    MeasurePtr layer(new MeasureLayer);
    EXPECT_EQ(Read(path, layer.get()), 0);

    // Cut inside the layer's bytes: the size is beyond what is left.
    std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(sizeAt + 8 + 100));
    WriteBytes(path, cut);
    EXPECT_EQ(Read(path, layer.get()), 0);
    EXPECT_EQ(MeasureLayer::reads, 0);
}

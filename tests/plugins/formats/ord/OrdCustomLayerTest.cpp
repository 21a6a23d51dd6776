// Layers of a class that another plug-in registers ("MEASURE" here) in the own format: the
// layer object's own serialisation is stored whole and handed back only when every byte of it
// was read; a serialisation that fails fails the save. Also a document of every layer class the
// format stores, saved and opened again.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "OrdTestSupport.h"
#include "context/Layer.h"
#include "context/LayerObject.h"
#include "core/VirtualMem.h"
#include "registry/ObjectInfo.h"
#include "registry/RegisterClasses.h"
#include "core/PolygonD.h"
#include "core/RegionCmx.h"
#include "document/Selection.h"
#include "vector/VectorInfo.h"
#include "vector/VectorLayer.h"
#include "vector/VectorObject.h"
#include "vector/VectorObjectStream.h"
#include "vector/VectorTable.h"
#include "vector/text/TextItem.h"
#include "vector/text/TextLayer.h"
#include "vector/text/TextPart.h"
#include "vector/text/TextTransform.h"
#include "warp/GCPInfo.h"
#include "warp/GCPLayer.h"
#include "RequirePeers.h"

namespace {

// A layer object that stores a u32 length and that many known bytes.
class MeasureLayer : public Ckor_LayerObject {
public:
    static inline int reads = 0;
    static inline int64_t writeAnswer = 0;  // 0: the true size
    // When set, the layer serialises into a swap file in this folder and answers a size past
    // the file's end (kept in pastEnd); with loseSwapFolder the folder is moved away first.
    static inline std::string swapFolder;
    static inline bool loseSwapFolder = false;
    static inline int64_t pastEnd = 0;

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
            // A length past the stored bytes would make the memory grow to it.
            if (n > memory->GetMemSize(1) - offset - 4)
                return -1;
            const char* body = memory->Get_Ptr(offset + 4, n);
            if (!body)
                return -1;
            bytes.assign(body, body + n);
            return 4 + n;
        }
        if (writeAnswer)
            return writeAnswer;
        if (!swapFolder.empty() && !memory->InitMemory(1024, swapFolder.c_str(), nullptr, 2))
            return -1;
        const uint32_t n = static_cast<uint32_t>(bytes.size());
        if (!memory->Resize(offset + 4 + n))
            return -1;
        std::memcpy(memory->Get_Ptr(offset, 4), &n, 4);
        if (n)
            std::memcpy(memory->Get_Ptr(offset + 4, n), bytes.data(), n);
        if (swapFolder.empty())
            return 4 + n;
        // Past what the swap file holds: the writer's reads there must grow it.
        pastEnd = memory->GetMemSize(0) + 1000;
        if (loseSwapFolder)
            std::filesystem::rename(swapFolder, swapFolder + "-gone");
        return pastEnd;
    }
};

CRuntimeClass g_measureClass{"MEASURE", &MeasureLayer::Create};

std::vector<uint8_t> Pattern(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<uint8_t>(i * 7 + 3);
    return v;
}

struct OrdCustomLayer : ::testing::Test {
    OrdApp app;

    void SetUp() override
    {
        app.RegisterClassA("MEASURE", &g_measureClass);
        MeasureLayer::reads = 0;
        MeasureLayer::writeAnswer = 0;
        MeasureLayer::swapFolder.clear();
        MeasureLayer::pastEnd = 0;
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

    // Saves a document of every layer class the format stores: a raster, a vector layer with a
    // table, a text layer, a GCP layer, a selection layer and a MEASURE layer of 400 known bytes.
    void SaveEveryClass(const std::string& path)
    {
        OrdDocument document(app);
        auto description = Describe(&app, 40, 30, 1);
        Ckor_Raster* raster = document.AddRaster(description.get());
        ASSERT_NE(raster, nullptr);
        FillPattern(raster);

        COV_VectorInfo vectorInfo(&app);
        ASSERT_EQ(document.layers.AddLayer(&vectorInfo, 0), 1);
        auto* vector = dynamic_cast<CVectorLayer*>(Ckor_Layer::GetVector(document.layers.GetLayer(1)));
        ASSERT_NE(vector, nullptr);
        const CVectorColumn column("Название", 1, 12, 0);
        vector->GetTable()->GetVectorColumns()->Add(&column);
        vector->GetTable()->Rebuild();
        {
            Ckor_VectorObjectStream s(vector, 2);
            for (int i = 0; i < 3; ++i) {
                Ckor_VectorObject* o = vector->CreateObject(OV_VECTOR_POINT);
                tagOV_POINT3DD p{double(i), 1.5, 0};
                o->GetObjPoint()->SetPoints(1, &p);
                s.AddObject(o, 0);
                Ckor_VectorObject::DeleteObject(o);
            }
            // One object of every other kind, for records of every type.
            tagOV_POINT3DD ring[4] = {{0, 0, 0}, {8, 0, 0}, {8, 6, 0}, {0, 6, 0}};
            Ckor_VectorObject* line = vector->CreateObject(OV_VECTOR_LINE);
            line->GetObjLine()->SetNumSection(2);
            line->GetObjLine()->SetPoints(0, 2, ring);
            line->GetObjLine()->SetPoints(1, 4, ring);
            Ckor_VectorObject* polygon = vector->CreateObject(OV_VECTOR_POLYGON);
            polygon->GetObjPolygon()->SetPolygonSize(1);
            COV_PolygonD* outer = polygon->GetObjPolygon()->GetRegion()->GetPolygon(0);
            outer->SetSize(4);
            std::copy(ring, ring + 4, outer->GetData());
            outer->UpdateBoundRect();
            polygon->GetObjPolygon()->GetRegion()->DefineExternal();
            Ckor_VectorObject* ellipse = vector->CreateObject(OV_VECTOR_ELLIPSE);
            tagOV_RECT3DD rect{1, 5, 7, 1, 0, 0};
            ellipse->GetObjEllipse()->SetRect(&rect);
            Ckor_VectorObject* annotation = vector->CreateObject(OV_VECTOR_TEXT);
            annotation->GetObjText()->SetTextPoint(ring[2]);
            annotation->GetObjText()->SetText("note", 4);
            for (Ckor_VectorObject* o : {line, polygon, ellipse, annotation}) {
                s.AddObject(o, 0);
                Ckor_VectorObject::DeleteObject(o);
            }
        }
        vector->GetTable()->SetColumnValue(2, 0, "third");

        COV_TextInfo textInfo(&app);
        ASSERT_EQ(document.layers.AddLayer(&textInfo, 0), 2);
        auto* text = dynamic_cast<CTextLayer*>(Ckor_Layer::GetText(document.layers.GetLayer(2)));
        ASSERT_NE(text, nullptr);
        Ckor_PartItem* part = text->GetAt(text->Add(0))->InsertLine(-1)->InsertPart(-1);
        tagOV_FONT_ATTRIBUTES font{};
        font.size = 240;
        font.lf.lfWeight = 400;
        part->SetAttributes(font);
        part->SetString("label");
        text->GetAt(0)->GetTransforms()->InitTransform(OV_TRANSFORM_ROTATE, 1);
        text->GetAt(0)->SetAngle(15);
        text->GetAt(0)->UpdateItem(nullptr);

        COV_GCPInfo gcpInfo(&app);
        ASSERT_EQ(document.layers.AddLayer(&gcpInfo, 0), 3);
        auto* gcp = dynamic_cast<CGCP_Layer*>(Ckor_Layer::GetGCP(document.layers.GetLayer(3)));
        ASSERT_NE(gcp, nullptr);
        tagOV_GCP point{};
        point.x = 12.25;
        std::memcpy(point.name, "P1", 3);
        gcp->AddPoint(&point);

        COV_SelectionInfo selectionInfo(&app);
        ASSERT_EQ(document.layers.AddLayer(&selectionInfo, 0), 4);
        auto* selection = dynamic_cast<CSelectionLayer*>(Ckor_Layer::GetSelection(document.layers.GetLayer(4)));
        ASSERT_NE(selection, nullptr);
        Ckor_SelectionItem* item = selection->CreateObject();
        item->GetRegionCmx()->SetPolygonSize(1, true);
        item->GetRegionCmx()->GetPolygon(0)->SetSize(3);
        item->GetRegionCmx()->GetPolygon(0)->GetData()[2].x = 9.0;
        selection->Add(item);
        item->DeleteObject();

        COV_ObjectInfo measureInfo(&app, "MEASURE", -1);
        ASSERT_EQ(document.layers.AddLayer(&measureInfo, 0), 5);
        dynamic_cast<MeasureLayer*>(document.layers.GetLayer(5)->GetObjectA())->bytes = Pattern(400);

        ASSERT_EQ(document.Save(path), 2);
    }

    void ReadEveryItem(const std::string& path);

    int Read(const std::string& path, MeasureLayer* layer)
    {
        OpenedOrd file(app, path);
        if (!file.Ok() || file.File().GetSize() != 1)
            return -1;
        EXPECT_TRUE(Ckor_RegisterClass::IsClass(file.File().GetItem(0)->GetRegisterClass(), "MEASURE"));
        return OrdModule::Get().read(&file.File(), 0, nullptr, layer, nullptr);
    }
};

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

// A chunk that the paged memory cannot give fails the save. The layer moves its memory into a
// swap file and answers a size past the file's end; the writer's reads there grow the file, which
// fails once the swap folder is gone, and those chunks come back null.
TEST_F(OrdCustomLayer, ChunkTheMemoryCannotGiveFailsTheSave)
{
    for (bool folderGone : {false, true}) {
        SCOPED_TRACE(folderGone);
        const std::string folder = OrdTestDir() + "/measure-swap";
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(folder + "-gone");
        ASSERT_TRUE(std::filesystem::create_directories(folder));
        MeasureLayer::swapFolder = folder;
        MeasureLayer::loseSwapFolder = folderGone;
        const std::string path = OrdTestDir() + "/measure-chunks.ord";
        EXPECT_EQ(Save(Pattern(300), path), folderGone ? 0 : 2);
        EXPECT_GT(MeasureLayer::pastEnd, 0);
        if (!folderGone) {
            // The layer's bytes, then zeros up to the size it answered.
            MeasurePtr layer(new MeasureLayer);
            ASSERT_EQ(Read(path, layer.get()), 1);
            EXPECT_EQ(layer->bytes, Pattern(300));
        }
        MeasureLayer::swapFolder.clear();
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(folder + "-gone");
    }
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

// A document of every layer class the format stores, saved and opened again: each layer reads
// back, and a cut inside the last layer's own bytes fails that layer alone.
TEST_F(OrdCustomLayer, EveryClassInOneDocument)
{
    const std::string path = OrdTestDir() + "/five-classes.ord";
    SaveEveryClass(path);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> whole = ReadBytes(path);
    // The layer's own bytes follow its class name and their u64 size.
    const size_t name = std::string(whole.begin(), whole.end()).rfind("MEASURE");
    ASSERT_NE(name, std::string::npos);
    const auto inside = static_cast<std::ptrdiff_t>(name + 7 + 8 + 200);

    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut);
        if (cut)
            WriteBytes(path, std::vector<uint8_t>(whole.begin(), whole.begin() + inside));
        MeasureLayer::reads = 0;
        OpenedOrd file(app, path);
        ASSERT_TRUE(file.Ok());
        ASSERT_EQ(file.File().GetSize(), 6);
        const char* classes[] = {"RASTER", "VECTOR", "TEXT", "GCP", "SELECT", "MEASURE"};
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(Ckor_RegisterClass::IsClass(file.File().GetItem(i)->GetRegisterClass(), classes[i])) << i;
        ASSERT_EQ(file.Prepare(0), 1);
        const Dump dump = file.DumpLevel(0, 0);
        EXPECT_EQ(dump.failedReads, 0);
        EXPECT_EQ(dump.bands[0][41], static_cast<uint8_t>(PatternValue(0, 1, 1)));

        auto read = [&](int index, Ckor_LayerObject* layer) {
            return OrdModule::Get().read(&file.File(), index, nullptr, layer, nullptr);
        };
        CVectorLayer* v = new CVectorLayer(&app);
        EXPECT_EQ(read(1, v), 1);
        EXPECT_EQ(v->GetPointCount(), 3);
        EXPECT_STREQ(static_cast<const char*>(v->GetTable()->GetColumnValue(2, 0)), "third");
        EXPECT_EQ(v->GetTable()->GetVectorColumns()->Get(0)->name, "Название");
        v->DeleteObject();
        CTextLayer* t = new CTextLayer(&app);
        EXPECT_EQ(read(2, t), 1);
        ASSERT_EQ(t->GetCount(), 1);
        EXPECT_STREQ(t->GetAt(0)->GetLine(0)->GetPart(0)->GetString(), "label");
        t->DeleteObject();
        CGCP_Layer* g = new CGCP_Layer(&app);
        EXPECT_EQ(read(3, g), 1);
        ASSERT_EQ(g->GetSize(), 1);
        EXPECT_EQ(g->GetPoint(0)->x, 12.25);
        g->DeleteObject();
        CSelectionLayer* sel = new CSelectionLayer(&app);
        EXPECT_EQ(read(4, sel), 1);
        ASSERT_EQ(sel->GetSize(), 1);
        EXPECT_EQ(sel->GetItem(0)->GetPolygon(0)->GetData()[2].x, 9.0);
        sel->DeleteObject();
        MeasurePtr m(new MeasureLayer);
        EXPECT_EQ(read(5, m.get()), cut ? 0 : 1);
        EXPECT_EQ(MeasureLayer::reads, cut ? 0 : 1);
        if (!cut) {
            EXPECT_EQ(m->bytes, Pattern(400));
        }
    }
}

// Opens the file and reads every item as the kernel does: a raster is prepared and its full
// resolution read block by block, any other layer read whole into a new layer of its class.
void OrdCustomLayer::ReadEveryItem(const std::string& path)
{
    OpenedOrd file(app, path);
    if (!file.Ok())
        return;
    for (int i = 0; i < file.File().GetSize(); ++i) {
        if (file.Image(i)) {
            if (file.Prepare(i))
                file.DumpLevel(i, 0);
            continue;
        }
        const Ckor_RegisterClass* registered = file.File().GetItem(i)->GetRegisterClass();
        auto is = [registered](const char* name) { return Ckor_RegisterClass::IsClass(registered, name) != 0; };
        Ckor_LayerObject* layer = nullptr;
        if (is("VECTOR"))
            layer = new CVectorLayer(&app);
        else if (is("TEXT"))
            layer = new CTextLayer(&app);
        else if (is("GCP"))
            layer = new CGCP_Layer(&app);
        else if (is("SELECT"))
            layer = new CSelectionLayer(&app);
        else if (is("MEASURE"))
            layer = new MeasureLayer;
        if (!layer)
            continue;
        OrdModule::Get().read(&file.File(), i, nullptr, layer, nullptr);
        layer->DeleteObject();
    }
}

// zzuf's mutations of the document of every class (-r 0.004, seeds from 0): each is opened and
// every item read without a sanitizer report, and no allocation reaches 256 MiB. The sample is
// small; OV_ORD_ZZUF_SEEDS widens it: a count of seeds from 0 (the full check is 20000), or a
// range "first:end" as zzuf's -s takes it.
TEST_F(OrdCustomLayer, ZzufMutationsOfEveryClass)
{
    if (!HaveTool("zzuf"))
        OV_PEER_MISSING() << "zzuf is not installed";
    const char* wide = std::getenv("OV_ORD_ZZUF_SEEDS");
    int from = 0;
    int end = 15;
    if (wide) {
        const char* colon = std::strchr(wide, ':');
        from = colon ? std::max(0, std::atoi(wide)) : 0;
        end = std::max(from + 1, std::atoi(colon ? colon + 1 : wide));
    }
    const std::string dir = OrdTestDir();
    const std::string path = dir + "/every-class.ord";
    SaveEveryClass(path);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<uint8_t> whole = ReadBytes(path);
    const std::string batchPath = dir + "/every-class.zzuf";
    const std::string mutated = dir + "/every-class-mutated.ord";

    int differing = 0;
    size_t largest = 0;
    double slowest = 0;
    int slowestSeed = -1;
    // zzuf runs cat once per seed and its outputs follow one another, each as long as the file:
    // batches keep the concatenation small.
    constexpr int kBatch = 250;
    for (int first = from; first < end; first += kBatch) {
        const int last = std::min(end, first + kBatch);
        ASSERT_TRUE(RunCommand("zzuf -r 0.004 -s " + std::to_string(first) + ":" + std::to_string(last) + " cat '" +
                               path + "' > '" + batchPath + "'"));
        const std::vector<uint8_t> batch = ReadBytes(batchPath);
        ASSERT_EQ(batch.size(), whole.size() * static_cast<size_t>(last - first));
        for (int seed = first; seed < last; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed));
            const auto begin = batch.begin() + static_cast<std::ptrdiff_t>(whole.size()) * (seed - first);
            const std::vector<uint8_t> bytes(begin, begin + static_cast<std::ptrdiff_t>(whole.size()));
            differing += bytes != whole;
            WriteBytes(mutated, bytes);
            // A wide run names each seed first, so that a seed that brings the run down is known.
            if (wide)
                std::fprintf(stderr, "seed %d\n", seed);
            const auto start = std::chrono::steady_clock::now();
            {
                LargestAllocation watch;
                ReadEveryItem(mutated);
                largest = std::max(largest, watch.Bytes());
            }
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > slowest) {
                slowest = seconds;
                slowestSeed = seed;
            }
        }
    }
    EXPECT_GT(differing, 0);
    EXPECT_LT(largest, size_t{256} << 20);
    if (wide)
        std::printf("%d mutations of %zu bytes; slowest read: seed %d, %.3f s; largest allocation %zu bytes\n",
                    end - from, whole.size(), slowestSeed, slowest, largest);
}

/*
 * Checks a file description that holds a list of image descriptions, through the plug-in calls
 * made on it. Items enter either as copies or as handed-over pointers, and the tests follow who
 * owns each one through assignment, replacement, freeing and destruction. The description also
 * carries a lock: its destructor waits for that lock, and the read and prepare wrappers hold it
 * around the plug-in function. Two small plug-in functions at the end count their calls in a
 * shared counter, which the test sets to zero first.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <thread>

#include "TestApp.h"
#include "registry/ObjectInfo.h"
#include "raster/FileInfo.h"
#include "raster/ImageInfo.h"

namespace {

TEST(FileInfo, RecordsKeepTheirFieldOrder)
{
    // Plug-ins see the record part in place, through the description's own pointer.
    COV_FileInfo file(nullptr);
    auto* record = static_cast<tagOV_FILE_INFO*>(&file);
    EXPECT_EQ(record->count, 0);
    EXPECT_EQ(record->items, nullptr);
    EXPECT_EQ(record->context, nullptr);
    EXPECT_EQ(record->error, 0);
    // A plug-in reads these structures by offset, so a field added or resized here would shift
    // what it sees.
    EXPECT_EQ(sizeof(RE_READ_REQUEST), 48u);
    EXPECT_EQ(sizeof(RE_BAND_LIST), 24u);
}

TEST(FileInfo, ItemsCopiesAndOwnership)
{
    TestApp app;
    COV_ImageInfo image(&app);
    image.Init(2ul, OV_PIXEL_UCHAR, OV_COLOR_GRAY, 0);

    // The source lives on the heap so that it can be destroyed halfway, before the copy is
    // examined.
    auto source = std::make_unique<COV_FileInfo>(&app);
    EXPECT_EQ(source->AddItem(&image), 1);
    EXPECT_EQ(source->GetSize(), 1);
    EXPECT_NE(source->GetItem(0), &image) << "AddItem keeps a copy";
    auto* own = new COV_ImageInfo(&app);
    own->Init(3ul, OV_PIXEL_USHORT, OV_COLOR_RGB, 0);
    EXPECT_EQ(source->AddPtrItem(own), 1);
    EXPECT_EQ(source->GetItem(source->GetSize() - 1), own) << "the new item's index is the count - 1";
    EXPECT_EQ(source->GetItem(2), nullptr);
    EXPECT_EQ(source->GetItem(-1), nullptr);
    // A null item is refused with 0 and takes no slot, so the count below is still 2.
    EXPECT_EQ(source->AddPtrItem(nullptr), 0);
    EXPECT_EQ(source->AddItem(nullptr), 0);
    EXPECT_EQ(source->GetSize(), 2);

    int context = 5;
    source->context = &context;
    source->error = OV_FILE_ERROR_READ;
    source->SetPath("/data/a.tif");
    source->GetNames().push_back("a.tfw");

    COV_FileInfo copy(nullptr);
    // A different error code is set before the assignment, to show that the target keeps its own.
    copy.error = OV_FILE_ERROR_DATA;
    copy = *source;
    EXPECT_EQ(copy.GetMainApp(), &app);
    EXPECT_EQ(copy.GetPath(), "/data/a.tif");
    ASSERT_EQ(copy.GetNames().size(), 1u);
    EXPECT_EQ(copy.context, &context) << "both name the same plug-in context";
    EXPECT_EQ(copy.error, OV_FILE_ERROR_DATA) << "the error code is not copied";
    ASSERT_EQ(copy.GetSize(), 2);
    EXPECT_NE(copy.GetItem(1), own);
    source.reset();  // the copies live on
    // The cast proves that the item was copied as its full derived type, with its 3 bands and
    // their pixel type.
    auto* second = dynamic_cast<COV_ImageInfo*>(copy.GetItem(1));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->bandCount, 3);
    EXPECT_EQ(second->bands[0].pixelType, unsigned(OV_PIXEL_USHORT));

    // Replacing hands the old item to the caller.
    auto* replacement = new COV_ImageInfo(&app);
    // The old item comes back to the caller, who must free it; the replacement now belongs to the
    // list.
    std::unique_ptr<COV_ObjectInfo> old(copy.ReplacePrtObject(0, replacement));
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(copy.GetItem(0), replacement);
    EXPECT_EQ(copy.ReplacePrtObject(2, replacement), nullptr);
}

TEST(FileInfo, FreeMemForgetsAutoDeletedItems)
{
    TestApp app;
    COV_FileInfo file(&app);
    // A description whose DeleteObject already ran is only forgotten. The custom kind keeps
    // itself alive on DeleteObject, which makes the flag observable here.
    class Survivor : public COV_ObjectInfo {
    public:
        explicit Survivor(Ckor_MainApp* a)
            : COV_ObjectInfo(a, "RASTER", -1)
        {
            m_autoDelete = 1;
        }
    };
    // This object is on the stack, so FreeMem must not delete it; the flag set in its constructor
    // is what holds FreeMem back.
    Survivor survivor(&app);
    file.AddPtrItem(&survivor);
    file.AddPtrItem(new COV_ImageInfo(&app));
    file.FreeMem();
    EXPECT_EQ(file.GetSize(), 0);
    EXPECT_EQ(file.items, nullptr);
    EXPECT_EQ(survivor.IsAutoDelete(), 1);  // still alive
}

TEST(FileInfo, Equality)
{
    TestApp app;
    COV_FileInfo a(&app), b(&app);
    EXPECT_EQ(a == b, 0) << "two empty descriptions are not equal";
    auto* item = new COV_ImageInfo(&app);
    a.AddPtrItem(item);
    b.AddItem(item);
    EXPECT_EQ(a == b, 0) << "copies are other items";
    // The very same item pointer at one position.
    COV_FileInfo c(&app);
    // The item now sits in two owning lists. It is taken out of c at the end, or both destructors
    // would delete it.
    c.AddPtrItem(item);
    EXPECT_EQ(a == static_cast<const tagOV_FILE_INFO&>(c), 1);
    c.ReplacePrtObject(0, nullptr);
}

TEST(FileInfo, DestroyingWaitsForTheBlockRead)
{
    auto file = std::make_unique<COV_FileInfo>(nullptr);
    COV_ThreadEvents* lock = file->GetThreadEvents();
    // The lock is taken before the thread starts, so reset() has to wait about 100 ms. The thread
    // sets the flag before it unlocks; a destructor that really waited therefore finds it true.
    lock->Lock();
    std::atomic<bool> released{false};
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        released = true;
        lock->Unlock();
    });
    file.reset();
    EXPECT_TRUE(released.load());
    reader.join();
}

int g_calls = 0;
int Throwing(COV_FileInfo*, int, Ckor_Document*, Ckor_LayerObject*, RE_READ_REQUEST*)
{
    ++g_calls;
    throw std::bad_alloc();
}
int Preparing(COV_FileInfo* file, int, Ckor_Document*, Ckor_LayerObject*)
{
    ++g_calls;
    // The block-read lock is held around the call.
    return file->GetThreadEvents()->TryLock() ? 0 : 7;
}

TEST(FileInfo, PluginCallsUnderTheLock)
{
    COV_FileInfo file(nullptr);
    g_calls = 0;
    EXPECT_EQ(ov::ReadLocked(&Throwing, &file, 0, nullptr, nullptr, nullptr), 0) << "a throw is a failed read";
    // Preparing answers 7 when it cannot take the lock, and the wrapper turns that into 1. If the
    // lock were free, the answer would be 0.
    EXPECT_EQ(ov::PrepareLocked(&Preparing, &file, 0, nullptr, nullptr), 1);
    EXPECT_EQ(g_calls, 2);
    EXPECT_TRUE(file.GetThreadEvents()->TryLock()) << "the lock is free again";
    file.GetThreadEvents()->Unlock();
    // Without a function to call, both wrappers report failure.
    EXPECT_EQ(ov::ReadLocked(nullptr, &file, 0, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ov::PrepareLocked(nullptr, &file, 0, nullptr, nullptr), 0);
}

}  // namespace

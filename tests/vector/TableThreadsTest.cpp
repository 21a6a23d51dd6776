// Categories read the attribute table on a paint worker while the user-interface thread edits
// cells: each thread maps the table through its own window, and an edit waits for the drawing
// to stop under the document's exclusive lock.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "FakeApp.h"
#include "VectorTableSupport.h"
#include "context/Document.h"
#include "document/LockManager.h"
#include "vector/VectorCategory.h"

using tabletest::Column;
using tabletest::Table;

namespace {

// A document whose exclusive lock first waits for a running paint, as the program's views do.
class PaintedDocument : public Ckor_Document {
public:
    explicit PaintedDocument(Ckor_MainApp* app)
        : Ckor_Document(app)
    {
        CLockManager::Callbacks callbacks;
        callbacks.releaseDraw = [this] { std::lock_guard<std::mutex> wait(painting); };
        SetLockManager(new CLockManager(this, callbacks, {}));
    }
    ~PaintedDocument() override { delete GetLockManagerImpl(); }
    std::mutex painting;
};

TEST(TableThreads, PaintWorkerMatchesWhileCellsAreEdited)
{
    FakeApp app;
    PaintedDocument doc(&app);
    constexpr int64_t kRows = 100000;
    Table t({Column("name", 1, 12), Column("n", 6)}, kRows);
    for (int64_t r = 0; r < kRows; r += 7)
        t.PutText(r, 0, "seven");

    COV_VectorCategory* category = CreateVectorCategory();
    category->SetFieldValue(1, "name", 0, "SEVEN");
    std::atomic<bool> done{false};
    std::atomic<int64_t> passes{0};
    // The worker paints tile by tile: each tile of rows under a drawing lock of its own.
    constexpr int64_t kTile = 1000;
    int owner = 0;
    std::thread worker([&] {
        while (!done.load()) {
            int64_t matched = 0;
            for (int64_t first = 0; first < kRows;) {
                std::lock_guard<std::mutex> paint(doc.painting);
                if (!doc.LockDocument(1, &owner, 0, 0))
                    continue;
                for (int64_t r = first; r < first + kTile; ++r)
                    matched += category->Match(&t.table, r);
                doc.UnlockDocument(1, &owner, 0);
                first += kTile;
            }
            EXPECT_GT(matched, 0);
            passes.fetch_add(1);
        }
    });
    while (passes.load() == 0)
        std::this_thread::yield();

    // The painter takes its shared lock again at once, so an edit's exclusive lock is often
    // refused; on a busy machine a thousand tries could all be. Edits are tried for a while.
    int stored = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (int i = 0; stored < 1000 && std::chrono::steady_clock::now() < until; ++i) {
        if (!doc.LockDocument(4, nullptr, 0, 0)) {
            std::this_thread::yield();
            continue;
        }
        t.PutText((i * 7919) % kRows, 0, i % 2 ? "seven" : "other");
        t.Put<int32_t>((i * 104729) % kRows, 1, i);
        doc.SetModifiedFlag(1);
        doc.UnlockDocument(4, nullptr, 0);
        ++stored;
        std::this_thread::yield();
    }
    done = true;
    worker.join();
    category->Delete();
    EXPECT_GT(stored, 0);
    EXPECT_GT(passes.load(), 0);
}

}  // namespace

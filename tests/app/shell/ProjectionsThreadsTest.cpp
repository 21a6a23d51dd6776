// Records bound to catalogue elements are copied, compared and dropped on worker threads while
// the user-interface thread changes the catalogue and ends its document: the counts and the
// links the records reach must hold (this runs under ThreadSanitizer too).

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "geo/XMLGeoParts.h"
#include "shell/XmlDocument.h"

TEST(CatalogueNodes, RecordsShareElementsAcrossThreadsWhileTheDocumentEnds)
{
    for (int round = 0; round < 20; ++round) {
        auto* doc = new CXmlDocument;
        ASSERT_EQ(doc->LoadFromBytes("<r><datums><d id=\"a\"/><d id=\"b\"/></datums></r>"), 1);
        CXmlNode* section = doc->GetDocumentElement()->ChildByName("datums");
        auto first = std::make_unique<CXMLDatum>(section->ChildAt(0));
        auto second = std::make_unique<CXMLDatum>(section->ChildAt(1));

        std::atomic<bool> go{false};
        std::atomic<int> same{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < 3; ++t) {
            // Each worker has its own copies to start from, as a georeference copied to it would.
            std::shared_ptr<CDatum> a(first->Clone());
            std::shared_ptr<CDatum> b(second->Clone());
            workers.emplace_back([a, b, &go, &same] {
                while (!go.load())
                    std::this_thread::yield();
                for (int i = 0; i < 200; ++i) {
                    std::unique_ptr<CDatum> copy(a->Clone());
                    same += copy->IsSameNode(a.get());
                    same += copy->IsSameNode(b.get());
                }
            });
        }
        go = true;
        // Meanwhile the catalogue changes and goes.
        for (int i = 0; i < 50; ++i)
            section->ChildAt(0)->SetAttribute("n" + std::to_string(i % 5), "v");
        ov::XmlRef kept = ov::XmlRef::Share(section->ChildAt(1));
        doc->DeleteObject();
        first.reset();
        EXPECT_FALSE(kept->GetParent());
        for (auto& w : workers)
            w.join();
        EXPECT_EQ(same.load(), 3 * 200);
    }
}

// The XML document service: what makes a node, what a save writes (and that it writes the same
// every time), the encodings it reads, what it refuses, and nodes that outlive their document.

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>

#include "ShellTestSupport.h"
#include "platform/Cp1251.h"
#include "shell/XmlDocument.h"

namespace {

// Drives CXmlDocument and its nodes with literal bytes and temporary files, then compares what
// comes back with fixed text. LoadFromBytes and Load answer 1 for success and 0 for refusal, so a
// load whose tree is needed is asserted before the root is taken from GetDocumentElement. Nodes
// that are kept or edited are held in ov::XmlRef, which keeps them usable after removal from a
// parent or the end of the document. No test shares a document with another.
std::string Attr(const CXmlNode* e, const char* name)
{
    std::string v;
    e->GetAttribute(name, v);
    return v;
}

}  // namespace

TEST(XmlDocument, WhiteSpaceMakesNoNodeAndTextIsTheElementsValue)
{
    CXmlDocument doc;
    // Line breaks and indents sit between the three children, so keeping them as text would raise
    // the root's count above 3. The comment inside m splits its text into "a" and "b", which must
    // still read as one value.
    ASSERT_EQ(doc.LoadFromBytes("<r>\n  <empty>\n  </empty>\n  <v> 1.5 </v>\n  <m>a<!-- c -->b</m>\n</r>"), 1);
    ov::XmlRef root = doc.GetDocumentElement();
    EXPECT_EQ(root->ChildCount(), 3u);
    EXPECT_EQ(root->ChildByName("empty")->ChildCount(), 0u);
    // Blanks around real text belong to the value; white space is dropped only where it stands
    // alone.
    EXPECT_EQ(root->ChildByName("v")->GetValue(), " 1.5 ");
    EXPECT_EQ(root->ChildByName("m")->GetValue(), "ab");
    EXPECT_EQ(root->ChildByName("none"), nullptr);
}

TEST(XmlDocument, SaveWritesUtf8WithADeclarationAndAttributesInTheirOrder)
{
    CXmlDocument doc;
    doc.NewDocument("root");
    ov::XmlRef root = doc.GetDocumentElement();
    ov::XmlRef e = root->AppendChild(CXmlNode::Element, "spheroid");
    for (const char* name : {"id", "name", "a", "rf", "uom"})
        e->SetAttribute(name, std::string("v_") + name);
    // Setting an attribute that exists must replace its value in place: name stays second, between
    // id and a. The new value also carries characters that need escaping.
    e->SetAttribute("name", "Красовский & <1940>");
    ov::XmlRef p = root->AppendChild(CXmlNode::Element, "param0");
    p->SetValue("1.000000000000000");
    const std::string bytes = doc.ToBytes();
    // A search from the end limited to position 0 can match only at the very start, so nothing may
    // precede the declaration.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u) << bytes;
    EXPECT_NE(bytes.find("<spheroid id=\"v_id\" name=\"Красовский &amp; &lt;1940&gt;\" a=\"v_a\" rf=\"v_rf\" uom=\"v_uom\"/>"),
              std::string::npos)
        << bytes;
    EXPECT_NE(bytes.find("<param0>1.000000000000000</param0>"), std::string::npos) << bytes;

    // What is saved loads back to the same bytes, every time.
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/x.xml").toStdString();
    ASSERT_EQ(doc.Save(path, 1), 1);
    CXmlDocument back;
    ASSERT_EQ(back.Load(path), 1);
    EXPECT_EQ(back.ToBytes(), bytes);
    EXPECT_EQ(Attr(back.GetDocumentElement()->ChildByName("spheroid"), "name"), "Красовский & <1940>");
}

TEST(XmlDocument, ReadsTheDeclaredEncoding)
{
    const std::string cp1251 = ov::Utf8ToCp1251("<?xml version=\"1.0\" encoding=\"windows-1251\"?><r name=\"Пулково\">Юг</r>");
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadFromBytes(cp1251), 1);
    EXPECT_EQ(Attr(doc.GetDocumentElement().get(), "name"), "Пулково");
    EXPECT_EQ(doc.GetDocumentElement()->GetValue(), "Юг");
}

TEST(XmlDocument, RefusesWhatIsNotOneWellFormedDocumentAndKeepsItsContent)
{
    CXmlDocument doc;
    ASSERT_EQ(doc.LoadFromBytes("<kept/>"), 1);
    std::string deep;
    for (int i = 0; i <= CXmlDocument::kMaxDepth; ++i)
        deep += "<a>";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"truncated", "<r><a x=\"1\"></r"},
        {"two roots", "<a/><b/>"},
        {"bad attribute", "<r a=1/>"},
        {"too deep", deep},
        {"undeclared entity", "<r>&nope;</r>"},
    };
    for (const auto& tc : cases) {
        // One document serves all the cases, so a refused load that disturbed the kept tree would
        // fail its own row and the later ones.
        EXPECT_EQ(doc.LoadFromBytes(tc.bytes), 0) << tc.what;
        EXPECT_EQ(doc.GetDocumentElement()->GetName(), "kept") << tc.what;
    }
    EXPECT_EQ(doc.Load("/nonexistent/x.xml"), 0);
}

TEST(XmlDocument, LoadsNoExternalEntity)
{
    QTemporaryDir dir;
    const QString secret = dir.path() + "/secret.txt";
    // The file has to exist with this text, or its absence from the value would prove nothing.
    ASSERT_TRUE(WriteAll(secret, "SECRET"));
    const std::string bytes = "<!DOCTYPE r [<!ENTITY e SYSTEM \"file://" + secret.toStdString() + "\">]><r>&e;</r>";
    CXmlDocument doc;
    // Refusing the document and accepting it without the file's text both pass.
    if (doc.LoadFromBytes(bytes)) {
        EXPECT_EQ(doc.GetDocumentElement()->GetValue().find("SECRET"), std::string::npos);
    }
}

TEST(XmlDocument, ANodeOutlivesItsDocumentDetached)
{
    auto* doc = new CXmlDocument;
    ASSERT_EQ(doc->LoadFromBytes("<r><s><e id=\"7\"><c/></e></s></r>"), 1);
    // The reference must be taken while the document still lives; s and r are not held, so e ends
    // up without a parent.
    ov::XmlRef e = ov::XmlRef::Share(doc->GetDocumentElement()->ChildByName("s")->ChildByName("e"));
    ASSERT_TRUE(e->GetParent());
    doc->DeleteObject();

    EXPECT_FALSE(e->GetParent());
    EXPECT_EQ(e->RemoveFromParent(), 0);
    std::string id;
    EXPECT_TRUE(e->GetId(id));
    EXPECT_EQ(id, "7");
    EXPECT_EQ(e->ChildCount(), 1u);
    e->SetAttribute("x", "1");
    e->RemoveAllChildren();
    EXPECT_EQ(e->ChildCount(), 0u);
}

TEST(XmlDocument, ChildrenOperations)
{
    CXmlDocument doc;
    doc.NewDocument("r");
    ov::XmlRef root = doc.GetDocumentElement();
    ov::XmlRef a = root->AppendChild(CXmlNode::Element, "a");
    ov::XmlRef b = root->AppendChild(CXmlNode::Element, "b");
    // Position 0 puts the node in front, giving first, a, b; the calls without a position add at
    // the end.
    ov::XmlRef first = root->AppendChild(CXmlNode::Element, "first", 0);
    EXPECT_EQ(root->ChildAt(0)->GetName(), "first");
    EXPECT_FALSE(root->AppendChild(7, "x"));
    EXPECT_EQ(root->RemoveChild(a.get()), 1);
    // The node is no longer a child, so a second removal reports 0, while the reference keeps it
    // alive for the adoption below.
    EXPECT_EQ(root->RemoveChild(a.get()), 0);
    EXPECT_EQ(a->SetExistingAttribute("n", "1"), 0);
    // A node cannot become its own descendant, nor have two parents.
    EXPECT_EQ(b->AdoptChild(root.get()), 0);
    EXPECT_EQ(b->AdoptChild(first.get()), 0);
    // Adoption works now because a lost its parent when root removed it.
    EXPECT_EQ(b->AdoptChild(a.get()), 1);
    EXPECT_EQ(a->GetParent().get(), b.get());
    // b leaves and takes a with it, so of the three nodes added to root just first remains.
    EXPECT_EQ(b->RemoveFromParent(), 1);
    EXPECT_EQ(root->ChildCount(), 1u);
}

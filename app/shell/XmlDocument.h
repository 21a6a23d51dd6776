#pragma once
// The program's small XML document service, behind the layer class "XML": a tree of counted
// nodes that the projections classifier keeps its catalogue in, loaded from and saved to one
// file.
//
// Nodes are elements and texts. Every node is counted; a parent holds one reference on each of
// its children, the document one on its document element, and the coordinate-system records one
// on the element each was made from. A node stays alive while it is referenced: when its parent
// or its document goes, it becomes a detached node, and operations on it touch nothing else.
// Records copy and drop their references on worker threads, so the counts are atomic, and the
// links they can reach (the parent and the attributes the record compares) are read under one
// lock. Everything else runs on the user-interface thread.
//
// Text is UTF-8. Text that is only white space makes no node, so indentation is not content.

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "context/LayerObject.h"
#include "context/RuntimeClass.h"
#include "geo/CatalogueNode.h"

class CXmlNode;

namespace ov {

// An owning reference to a node: adds none when it adopts, releases one when it goes.
class XmlRef {
public:
    XmlRef() = default;
    // Takes over a reference the caller holds.
    static XmlRef Adopt(CXmlNode* node)
    {
        XmlRef r;
        r.m_node = node;
        return r;
    }
    // Adds a reference of its own.
    static XmlRef Share(CXmlNode* node);
    XmlRef(const XmlRef& other);
    XmlRef(XmlRef&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    XmlRef& operator=(XmlRef other) noexcept
    {
        std::swap(m_node, other.m_node);
        return *this;
    }
    ~XmlRef();

    CXmlNode* get() const { return m_node; }
    CXmlNode* operator->() const { return m_node; }
    explicit operator bool() const { return m_node != nullptr; }
    void reset() { *this = XmlRef(); }

private:
    CXmlNode* m_node = nullptr;
};

}  // namespace ov

class CXmlNode final : public ov::CatalogueNode {
public:
    enum Type { Element = 1, Text = 3 };

    // A new element with one reference for the caller.
    static CXmlNode* NewElement(const std::string& name);
    static CXmlNode* NewText(const std::string& text);
    CXmlNode(const CXmlNode&) = delete;
    CXmlNode& operator=(const CXmlNode&) = delete;

    // --- ov::CatalogueNode ---
    void AddRef() override;
    void Release() override;
    bool GetId(std::string& id) const override;

    int GetNodeType() const { return m_type; }
    const std::string& GetName() const { return m_name; }
    // The parent element, with a reference for the caller; none for a document element or a
    // detached node.
    ov::XmlRef GetParent() const;

    // --- attributes (elements) ---
    // False when the element has no attribute of that name.
    bool GetAttribute(const std::string& name, std::string& value) const;
    bool HasAttribute(const std::string& name) const;
    // Sets the attribute, making it (as the last one) when it is missing. 1.
    int SetAttribute(const std::string& name, const std::string& value);
    // Sets it only when the element already has it; 0 when it has not.
    int SetExistingAttribute(const std::string& name, const std::string& value);
    const std::vector<std::pair<std::string, std::string>>& Attributes() const { return m_attributes; }

    // --- value ---
    // A text node's text, or an element's text content (its text children run together).
    std::string GetValue() const;
    // Replaces the text: an element's text children give way to one text node. 1.
    int SetValue(const std::string& value);

    // --- children ---
    // Every child node, in document order; the parent holds them.
    size_t ChildCount() const { return m_children.size(); }
    CXmlNode* ChildAt(size_t index) const { return index < m_children.size() ? m_children[index] : nullptr; }
    // The first child element of that name; borrowed.
    CXmlNode* ChildByName(const std::string& name) const;
    // The number of element children (texts not counted).
    size_t ElementCount() const;
    // Appends a new element (kind 1) or text (kind 3) at `position` (-1: the end) and gives it
    // back with a reference for the caller; none for another kind.
    ov::XmlRef AppendChild(int kind, const std::string& name, int position = -1);
    // Appends a node that has no parent yet; 0 when it has one or is this node or an ancestor.
    int AdoptChild(CXmlNode* child);
    // 1 when `child` was a child of this node and is removed.
    int RemoveChild(CXmlNode* child);
    void RemoveAllChildren();
    // Removes the node from its parent; 0 when it has none.
    int RemoveFromParent();

private:
    friend class CXmlDocument;

    CXmlNode(int type, std::string name);
    // Links a new node under this one while the tree is still the loader's own (no lock).
    void LinkParsedChild(CXmlNode* child);
    ~CXmlNode();

    std::atomic<int> m_refs{1};
    const int m_type;
    const std::string m_name;   // element name; empty for texts
    std::string m_text;         // a text node's text
    CXmlNode* m_parent = nullptr;
    std::vector<std::pair<std::string, std::string>> m_attributes;
    std::vector<CXmlNode*> m_children;
};

// The document: a layer object of the class "XML" holding one document element.
class CXmlDocument : public Ckor_LayerObject {
public:
    OV_DECLARE_DYNCREATE(CXmlDocument)

    CXmlDocument();
    ~CXmlDocument() override;

    const CRuntimeClass* GetRuntimeClass() const override;

    // The document element with a reference for the caller; none for an empty document.
    ov::XmlRef GetDocumentElement() const;
    // Makes a document of one empty element of that name, replacing the content.
    void NewDocument(const std::string& rootName);
    // Replaces the content with the parsed file. 1 on success; 0 when the file is missing,
    // unreadable or not well-formed XML, and the content stays as it was.
    int Load(const std::string& path);
    // The same over bytes in memory.
    int LoadFromBytes(const std::string& bytes);
    // Writes the whole document as UTF-8 with a declaration, indented, through a temporary
    // file in the same folder renamed over the target, so that a failed save leaves the old
    // file. 1 on success. The flag is the caller's; every save writes the same.
    int Save(const std::string& path, int flag);
    // The bytes Save writes.
    std::string ToBytes() const;

    // Deeper nesting than this is refused when loading: the tree is walked recursively.
    static constexpr int kMaxDepth = 256;

private:
    ov::XmlRef m_root;
};

namespace ov {

// The layer-class name the document service is registered under.
inline constexpr const char* kXmlLayerClass = "XML";

}  // namespace ov

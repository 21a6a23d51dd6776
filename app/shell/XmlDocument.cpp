/*
 * Keeps an XML document as a tree of reference-counted nodes, parsed from bytes and written back
 * through Qt's stream classes. The document holds the root and each parent holds one reference to
 * every child, while the link back to the parent is a plain pointer without a reference. Parent
 * links and attribute changes are guarded by one lock shared by all trees; child lists and texts
 * are not, so they belong to the thread that edits the tree. Loading builds a separate tree and
 * puts it in place only when the whole input has parsed.
 */
#include "shell/XmlDocument.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <mutex>

namespace {

// Guards what a worker thread can reach of a node while the user-interface thread changes the
// tree: parent links (a dying parent clears them) and attribute lists (GetId reads them).
std::mutex& TreeLock()
{
    // The mutex is not recursive, so no reference may be released while it is held: a node's
    // destructor locks it again.
    static std::mutex lock;
    return lock;
}

// A reference for a node whose count may already have reached zero on another thread: taken
// only while it is still alive.
bool TryAddRef(std::atomic<int>& refs)
{
    int n = refs.load(std::memory_order_relaxed);
    // A failed exchange reloads n, so the loop tries again with the current count. A count of 1
    // becomes 2 and gives true; a count of 0 is never raised, because that node is already being
    // destroyed.
    while (n > 0)
        if (refs.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel))
            return true;
    return false;
}

bool IsWhiteSpaceOnly(const QStringView text)
{
    // Empty text counts as white space too.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// XML 1.0 has no place for most control characters; a name typed with one is written without
// it rather than making a file nobody can read back.
QString XmlSafe(const std::string& utf8)
{
    QString text = QString::fromStdString(utf8);
    text.removeIf([](QChar c) {
        const char16_t u = c.unicode();
        return (u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0xFFFE || u == 0xFFFF;
    });
    return text;
}

void WriteNode(QXmlStreamWriter& out, const CXmlNode* node)
{
    if (node->GetNodeType() == CXmlNode::Text) {
        out.writeCharacters(XmlSafe(node->GetValue()));
        return;
    }
    out.writeStartElement(QString::fromStdString(node->GetName()));
    // Attributes must come before the children, as the stream writer accepts them only directly
    // after the start tag.
    for (const auto& [name, value] : node->Attributes())
        out.writeAttribute(QString::fromStdString(name), XmlSafe(value));
    for (size_t i = 0; i < node->ChildCount(); ++i)
        WriteNode(out, node->ChildAt(i));
    out.writeEndElement();
}

}  // namespace

// ---------------------------------------------------------------- references

namespace ov {

// Adds a reference of its own, whereas Adopt takes over one the caller already has. Using Adopt on
// a borrowed pointer would release the node once too often.
XmlRef XmlRef::Share(CXmlNode* node)
{
    if (node)
        node->AddRef();
    return Adopt(node);
}

XmlRef::XmlRef(const XmlRef& other) : m_node(other.m_node)
{
    if (m_node)
        m_node->AddRef();
}

XmlRef::~XmlRef()
{
    if (m_node)
        m_node->Release();
}

}  // namespace ov

// ---------------------------------------------------------------- nodes

CXmlNode::CXmlNode(int type, std::string name) : m_type(type), m_name(std::move(name)) {}

CXmlNode::~CXmlNode()
{
    {
        // From here on nobody reaches this node through a child's parent link.
        std::lock_guard<std::mutex> guard(TreeLock());
        // This has to happen before the memory goes: GetParent follows the link under the same
        // lock, so it either finds a node that still exists or no parent at all.
        for (CXmlNode* child : m_children)
            child->m_parent = nullptr;
    }
    // The lock is free again here, since a child that loses its last reference runs this
    // destructor as well. Children held elsewhere live on without a parent.
    for (CXmlNode* child : m_children)
        child->Release();
}

CXmlNode* CXmlNode::NewElement(const std::string& name)
{
    // The caller receives the node's first reference and has to adopt it or link it into a tree.
    return new CXmlNode(Element, name);
}

CXmlNode* CXmlNode::NewText(const std::string& text)
{
    auto* node = new CXmlNode(Text, std::string());
    node->m_text = text;
    return node;
}

void CXmlNode::AddRef()
{
    // Relaxed order is enough, because the caller already holds a reference and the node cannot
    // vanish meanwhile.
    m_refs.fetch_add(1, std::memory_order_relaxed);
}

void CXmlNode::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier writes to the node visible before it
    // is deleted.
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

bool CXmlNode::GetId(std::string& id) const
{
    std::lock_guard<std::mutex> guard(TreeLock());
    for (const auto& [name, value] : m_attributes)
        if (name == "id") {
            // The value is copied under the lock, so a worker thread never sees a string that is
            // half changed.
            id = value;
            return true;
        }
    return false;
}

ov::XmlRef CXmlNode::GetParent() const
{
    std::lock_guard<std::mutex> guard(TreeLock());
    // The parent's count may already be 0 while its destructor waits for this lock, so a plain
    // AddRef could revive a dying node. The result is then empty, as for a root.
    if (m_parent && TryAddRef(m_parent->m_refs))
        return ov::XmlRef::Adopt(m_parent);
    return {};
}

bool CXmlNode::GetAttribute(const std::string& name, std::string& value) const
{
    // Reads without the lock, so this is for the thread that edits the tree; other threads have
    // GetId.
    for (const auto& attribute : m_attributes)
        if (attribute.first == name) {
            value = attribute.second;
            return true;
        }
    return false;
}

bool CXmlNode::HasAttribute(const std::string& name) const
{
    return std::any_of(m_attributes.begin(), m_attributes.end(),
                       [&](const auto& attribute) { return attribute.first == name; });
}

int CXmlNode::SetAttribute(const std::string& name, const std::string& value)
{
    if (m_type != Element)
        return 0;
    std::lock_guard<std::mutex> guard(TreeLock());
    // A known name is overwritten in place, which keeps the attribute order and prevents
    // duplicates.
    for (auto& attribute : m_attributes)
        if (attribute.first == name) {
            attribute.second = value;
            return 1;
        }
    m_attributes.emplace_back(name, value);
    return 1;
}

int CXmlNode::SetExistingAttribute(const std::string& name, const std::string& value)
{
    std::lock_guard<std::mutex> guard(TreeLock());
    // Unlike SetAttribute this never adds: an unknown name gives 0, and so does a text node, which
    // has no attributes.
    for (auto& attribute : m_attributes)
        if (attribute.first == name) {
            attribute.second = value;
            return 1;
        }
    return 0;
}

std::string CXmlNode::GetValue() const
{
    if (m_type == Text)
        return m_text;
    std::string text;
    // Only direct text children count: an element holding x, a child element with y, and then z
    // gives "xz".
    for (const CXmlNode* child : m_children)
        if (child->m_type == Text)
            text += child->m_text;
    return text;
}

int CXmlNode::SetValue(const std::string& value)
{
    if (m_type == Text) {
        m_text = value;
        return 1;
    }
    // Going backwards keeps the remaining indexes valid while RemoveChild shortens the list.
    // Element children stay, and an empty value leaves no text node behind.
    for (size_t i = m_children.size(); i-- > 0;)
        if (m_children[i]->m_type == Text)
            RemoveChild(m_children[i]);
    if (!value.empty())
        AppendChild(Text, value);
    return 1;
}

CXmlNode* CXmlNode::ChildByName(const std::string& name) const
{
    for (CXmlNode* child : m_children)
        if (child->m_type == Element && child->m_name == name)
            return child;
    return nullptr;
}

size_t CXmlNode::ElementCount() const
{
    return static_cast<size_t>(
        std::count_if(m_children.begin(), m_children.end(), [](const CXmlNode* c) { return c->m_type == Element; }));
}

void CXmlNode::LinkParsedChild(CXmlNode* child)
{
    // Takes over the caller's reference and sets the link without the lock, so it is fit only for
    // a tree no other thread can reach yet.
    child->m_parent = this;
    m_children.push_back(child);   // the reference the node was made with
}

ov::XmlRef CXmlNode::AppendChild(int kind, const std::string& name, int position)
{
    // For a text node the name argument is the text itself. Text nodes cannot have children, so
    // they return an empty reference.
    if (m_type != Element || (kind != Element && kind != Text))
        return {};
    CXmlNode* child = kind == Element ? NewElement(name) : NewText(name);
    {
        std::lock_guard<std::mutex> guard(TreeLock());
        child->m_parent = this;
    }
    // A negative or too large position means the end: with three children, 1 inserts after the
    // first, while -1 and 9 both append.
    const size_t at = position < 0 ? m_children.size() : std::min(static_cast<size_t>(position), m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(at), child);   // the parent's reference
    // The caller gets a second reference, so the child outlives a later removal for as long as the
    // result is held.
    return ov::XmlRef::Share(child);
}

int CXmlNode::AdoptChild(CXmlNode* child)
{
    if (!child || m_type != Element)
        return 0;
    // Refuses this node itself and its ancestors. Such a link would close a cycle whose references
    // keep each other alive for ever. Each step holds a reference to the node it stands on, so the
    // climb stays valid.
    for (ov::XmlRef up = ov::XmlRef::Share(this); up; up = up->GetParent())
        if (up.get() == child)
            return 0;
    {
        std::lock_guard<std::mutex> guard(TreeLock());
        // A node has at most one parent; it must be removed from the old one first. Checking and
        // setting under one lock keeps two adoptions from both succeeding.
        if (child->m_parent)
            return 0;
        child->m_parent = this;
    }
    // The parent takes its own reference here and the caller keeps the one it had.
    child->AddRef();
    m_children.push_back(child);
    return 1;
}

int CXmlNode::RemoveChild(CXmlNode* child)
{
    // Only direct children are found. After a removal the child pointer is valid only if the
    // caller holds a reference of its own.
    const auto it = std::find(m_children.begin(), m_children.end(), child);
    if (it == m_children.end())
        return 0;
    m_children.erase(it);
    {
        std::lock_guard<std::mutex> guard(TreeLock());
        child->m_parent = nullptr;
    }
    // Outside the lock: the child's destructor takes it.
    child->Release();
    return 1;
}

void CXmlNode::RemoveAllChildren()
{
    std::vector<CXmlNode*> children;
    // The list is emptied first, so the node already has no children when their destructors run.
    children.swap(m_children);
    {
        std::lock_guard<std::mutex> guard(TreeLock());
        for (CXmlNode* child : children)
            child->m_parent = nullptr;
    }
    for (CXmlNode* child : children)
        child->Release();
}

int CXmlNode::RemoveFromParent()
{
    ov::XmlRef parent = GetParent();
    // The held reference keeps the parent alive during the call. This node may be deleted inside
    // RemoveChild, so nothing may touch its members afterwards.
    return parent ? parent->RemoveChild(this) : 0;
}

// ---------------------------------------------------------------- document

CXmlDocument::CXmlDocument() : Ckor_LayerObject(nullptr, OV_CLASS_LAYER_OBJECT) {}

CXmlDocument::~CXmlDocument() = default;

const CRuntimeClass* CXmlDocument::GetRuntimeClass() const
{
    return &classRuntime;
}

ov::XmlRef CXmlDocument::GetDocumentElement() const
{
    return m_root;
}

void CXmlDocument::NewDocument(const std::string& rootName)
{
    // The former tree loses the document's reference; nodes held elsewhere survive.
    m_root = ov::XmlRef::Adopt(CXmlNode::NewElement(rootName));
}

int CXmlDocument::Load(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray bytes = file.readAll();
    // readAll can return part of a file after a read error, and that part must not be parsed as
    // the whole.
    if (file.error() != QFileDevice::NoError)
        return 0;
    return LoadFromBytes(bytes.toStdString());
}

int CXmlDocument::LoadFromBytes(const std::string& bytes)
{
    // The reader takes the encoding from the declaration (UTF-8 when there is none), so files
    // kept in the old single-byte code page still load. It resolves no external entity.
    QXmlStreamReader reader(QByteArray::fromStdString(bytes));
    // Holds the unfinished tree, so every failure below frees it on return.
    ov::XmlRef root;
    std::vector<CXmlNode*> open;   // borrowed: each is held by its parent or by `root`
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement: {
            // The limit also bounds the recursion of WriteNode and of the destructors on a loaded
            // tree. raiseError makes atEnd true, which ends the loop; the break only leaves the
            // switch.
            if (static_cast<int>(open.size()) >= kMaxDepth) {
                reader.raiseError(QStringLiteral("nesting too deep"));
                break;
            }
            // The new tree is nobody else's until it replaces the content: no locks needed.
            CXmlNode* element = CXmlNode::NewElement(reader.qualifiedName().toString().toStdString());
            const QXmlStreamAttributes attributes = reader.attributes();
            element->m_attributes.reserve(static_cast<size_t>(attributes.size()));
            for (const QXmlStreamAttribute& attribute : attributes)
                element->m_attributes.emplace_back(attribute.qualifiedName().toString().toStdString(),
                                                   attribute.value().toString().toStdString());
            if (open.empty())
                root = ov::XmlRef::Adopt(element);
            else
                open.back()->LinkParsedChild(element);
            open.push_back(element);
            break;
        }
        case QXmlStreamReader::EndElement:
            if (!open.empty())
                open.pop_back();
            break;
        case QXmlStreamReader::Characters:
            // Drops the indentation that ToBytes adds, so it does not become text nodes. Text
            // split by a comment or a child element arrives in pieces, which GetValue joins.
            if (!open.empty() && !IsWhiteSpaceOnly(reader.text()))
                open.back()->LinkParsedChild(CXmlNode::NewText(reader.text().toString().toStdString()));
            break;
        default:
            break;
        }
    }
    // On failure m_root is still the old tree, so a bad file does not cost the current content.
    if (reader.hasError() || !root)
        return 0;
    m_root = std::move(root);
    return 1;
}

std::string CXmlDocument::ToBytes() const
{
    QByteArray bytes;
    QXmlStreamWriter out(&bytes);
    out.setAutoFormatting(true);
    out.setAutoFormattingIndent(2);
    out.writeStartDocument();
    // Without a root only the declaration is written, and LoadFromBytes does not accept that as a
    // document.
    if (m_root)
        WriteNode(out, m_root.get());
    out.writeEndDocument();
    return bytes.toStdString();
}

int CXmlDocument::Save(const std::string& path, int)
{
    if (path.empty())
        return 0;
    // The bytes are complete before the file is opened; the second argument has no effect.
    const std::string bytes = ToBytes();
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return 0;
    if (file.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
        // A short write discards the temporary file and leaves the existing target as it was.
        file.cancelWriting();
        return 0;
    }
    // commit flushes the temporary file to the disk and renames it over the target.
    return file.commit() ? 1 : 0;
}

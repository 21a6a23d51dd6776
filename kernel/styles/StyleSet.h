#pragma once
// A style set: a named library of styles in four GUID-keyed tables (lines, markers, polygons,
// texts), with its stored record (flat, or in paged memory) and its style-set files, which
// format plug-ins registered for "fls", "fms", "fps" and "fts" write and read.
//
// A table keeps insertion order and may hold one GUID twice; lookups answer the first match,
// while a style leaving its table is found by its own pointer, so a duplicate never takes
// another style's entry with it.
//
// The set's own reference to a style is the one the style was born with; it holds none to a
// style marked removed, which stays in its table until its last holder lets go.
//
// Threads: one recursive lock guards the tables, each lookup together with its AddRef, and a
// last release together with the removal of the entry it causes. It is recursive because a
// style dying inside a table operation may release further styles of the same set.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Guid.h"
#include "styles/StyleObject.h"

class CKOR;
class Ckor_MainApp;
class Ckor_VirtualMem;
class COV_ManagerVectorStyle;
class CStyleImageList;

// What the vector layer's drawing keeps per style; the set tells it when a style leaves.
class COV_StyleRenderCache {
public:
    virtual ~COV_StyleRenderCache() = default;
    // Forgets every entry made for the style.
    virtual void DropStyle(COV_StyleObject* style) = 0;
    // Forgets everything.
    virtual void Clear() = 0;
};

class COV_StyleSet {
public:
    COV_StyleSet() = default;
    COV_StyleSet(const COV_StyleSet&) = default;
    COV_StyleSet& operator=(const COV_StyleSet&) { return *this; }

    virtual void Delete() = 0;
    virtual bool SaveAll(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) = 0;
    virtual bool SaveLines(Ckor_MainApp* app, const char* path) = 0;
    virtual bool SaveLinesTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) = 0;
    virtual bool SaveMarkers(Ckor_MainApp* app, const char* path) = 0;
    virtual bool SaveMarkersTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) = 0;
    virtual bool SavePolygons(Ckor_MainApp* app, const char* path) = 0;
    virtual bool SavePolygonsTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) = 0;
    virtual bool SaveTexts(Ckor_MainApp* app, const char* path) = 0;
    virtual bool SaveTextsTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) = 0;
    virtual bool Load(Ckor_MainApp* app, const char* path) = 0;
    virtual void BindAllItemStyles(CKOR* kor) = 0;
    // Null buffer: the record's size. Reading takes at most `length` bytes and answers 0 for a
    // record that does not fit them or whose lengths and counts cannot be right.
    virtual int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) = 0;
    virtual int64_t SerializeVM(CKOR* kor, Ckor_VirtualMem* memory, int64_t offset, int read, int param) = 0;
    virtual std::string GetName() = 0;
    virtual void SetName(const std::string& name) = 0;
    virtual int GetLineCount() = 0;
    virtual int GetMarkerCount() = 0;
    virtual int GetPolygonCount() = 0;
    virtual int GetTextCount() = 0;
    // New image lists, owned by the caller; null for an empty table.
    virtual CStyleImageList* CreatePreviewLines(CKOR* kor) = 0;
    virtual CStyleImageList* CreatePreviewMarkers(CKOR* kor) = 0;
    virtual CStyleImageList* CreatePreviewPolygons(CKOR* kor) = 0;
    virtual CStyleImageList* CreatePreviewTexts(CKOR* kor) = 0;
    virtual COV_StyleObject* CreateStyle(int kind) = 0;
    virtual COV_StyleObject* AddStyle(COV_StyleObject* style) = 0;
    virtual void RemoveStyle(COV_StyleObject* style) = 0;
    virtual void RemoveAllLines() = 0;
    virtual void RemoveAllMarkers() = 0;
    virtual void RemoveAllPolygons() = 0;
    virtual void RemoveAllTexts() = 0;
    virtual COV_StyleObject* FindByGuid(const ov::GUID* guid) = 0;
    virtual COV_StyleLine* GetLine(int index) = 0;
    virtual COV_StyleLine* FindLine(const ov::GUID* guid) = 0;
    virtual COV_StyleMarker* GetMarker(int index) = 0;
    virtual COV_StyleMarker* FindMarker(const ov::GUID* guid) = 0;
    virtual COV_StylePolygon* GetPolygon(int index) = 0;
    virtual COV_StylePolygon* FindPolygon(const ov::GUID* guid) = 0;
    virtual COV_StyleText* GetText(int index) = 0;
    virtual COV_StyleText* FindText(const ov::GUID* guid) = 0;

protected:
    virtual ~COV_StyleSet() = default;
};

// The typed pointer of a style of the kind, or null.
void* StyleTypedPointer(COV_StyleObject* style, int kind);

class CStyleSet : public COV_StyleSet {
public:
    CStyleSet();
    explicit CStyleSet(const std::string& name);
    CStyleSet(const CStyleSet&) = delete;
    CStyleSet& operator=(const CStyleSet&) = delete;

    void Delete() override;
    bool SaveAll(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) override;
    bool SaveLines(Ckor_MainApp* app, const char* path) override;
    bool SaveLinesTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) override;
    bool SaveMarkers(Ckor_MainApp* app, const char* path) override;
    bool SaveMarkersTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) override;
    bool SavePolygons(Ckor_MainApp* app, const char* path) override;
    bool SavePolygonsTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) override;
    bool SaveTexts(Ckor_MainApp* app, const char* path) override;
    bool SaveTextsTo(COV_ManagerVectorStyle* manager, Ckor_MainApp* app) override;
    bool Load(Ckor_MainApp* app, const char* path) override;
    void BindAllItemStyles(CKOR* kor) override;
    int Serialize(CKOR* kor, void* buffer, int read, int param, size_t length) override;
    int64_t SerializeVM(CKOR* kor, Ckor_VirtualMem* memory, int64_t offset, int read, int param) override;
    std::string GetName() override;
    void SetName(const std::string& name) override;
    int GetLineCount() override { return Count(OV_STYLE_LINE); }
    int GetMarkerCount() override { return Count(OV_STYLE_MARKER); }
    int GetPolygonCount() override { return Count(OV_STYLE_POLYGON); }
    int GetTextCount() override { return Count(OV_STYLE_TEXT); }
    CStyleImageList* CreatePreviewLines(CKOR* kor) override { return CreatePreviews(OV_STYLE_LINE, kor); }
    CStyleImageList* CreatePreviewMarkers(CKOR* kor) override { return CreatePreviews(OV_STYLE_MARKER, kor); }
    CStyleImageList* CreatePreviewPolygons(CKOR* kor) override { return CreatePreviews(OV_STYLE_POLYGON, kor); }
    CStyleImageList* CreatePreviewTexts(CKOR* kor) override { return CreatePreviews(OV_STYLE_TEXT, kor); }
    COV_StyleObject* CreateStyle(int kind) override;
    COV_StyleObject* AddStyle(COV_StyleObject* style) override;
    void RemoveStyle(COV_StyleObject* style) override;
    void RemoveAllLines() override { RemoveAllOfKind(OV_STYLE_LINE); }
    void RemoveAllMarkers() override { RemoveAllOfKind(OV_STYLE_MARKER); }
    void RemoveAllPolygons() override { RemoveAllOfKind(OV_STYLE_POLYGON); }
    void RemoveAllTexts() override { RemoveAllOfKind(OV_STYLE_TEXT); }
    COV_StyleObject* FindByGuid(const ov::GUID* guid) override;
    COV_StyleLine* GetLine(int index) override;
    COV_StyleLine* FindLine(const ov::GUID* guid) override;
    COV_StyleMarker* GetMarker(int index) override;
    COV_StyleMarker* FindMarker(const ov::GUID* guid) override;
    COV_StylePolygon* GetPolygon(int index) override;
    COV_StylePolygon* FindPolygon(const ov::GUID* guid) override;
    COV_StyleText* GetText(int index) override;
    COV_StyleText* FindText(const ov::GUID* guid) override;

    ~CStyleSet() override;
    virtual COV_StyleObject* CreateStyleWithGuid(int kind, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
    virtual COV_StyleLine* AddLine(COV_StyleLine* style) { return ImportAs(OV_STYLE_LINE, style); }
    virtual COV_StyleMarker* AddMarker(COV_StyleMarker* style) { return ImportAs(OV_STYLE_MARKER, style); }
    virtual COV_StylePolygon* AddPolygon(COV_StylePolygon* style) { return ImportAs(OV_STYLE_POLYGON, style); }
    virtual COV_StyleText* AddText(COV_StyleText* style) { return ImportAs(OV_STYLE_TEXT, style); }

    // Room in the kind's table for `more` styles beyond those it holds, so that a file's records
    // are appended without the table growing on the way; memory too short leaves the growing to
    // the appends.
    void ReserveStyles(int kind, size_t more);
    // Takes the style's own entry out of its kind's table (called by a last Release).
    void DetachStyle(COV_StyleObject* style);
    // Deletes every style outright, whatever its count (the vector layer, before deleting the set).
    void RemoveAll();

    // Moves the entry of `style` (found by its pointer) to a new key.
    void RekeyStyle(COV_StyleObject* style, const ov::GUID& guid);
    // 1 when the kind's table holds the GUID.
    bool HoldsGuid(int kind, const ov::GUID& guid);
    std::recursive_mutex& Lock() { return m_lock; }

    // The file names derived from the name ("" while the name is empty).
    std::string GetFileName(int kind);

    // The render cache of the vector layer that owns the set; the set owns it.
    void SetRenderCache(std::unique_ptr<COV_StyleRenderCache> cache);
    COV_StyleRenderCache* GetRenderCache() { return m_renderCache.get(); }

protected:
    // Sets of other kinds (the program's built-in set) register styles through these, under Lock().
    struct Table {
        std::vector<ov::GUID> keys;
        std::vector<COV_StyleObject*> styles;
        std::vector<void*> typed;   // the typed interface pointer, of the table's kind
    };

    Table* TableOf(int kind);
    int Count(int kind);
    // Appends; false when memory ran out (the style is then in no table).
    bool Append(int kind, const ov::GUID& key, COV_StyleObject* style);
    void EraseAt(Table& table, size_t index);
    static int FindIndex(const Table& table, const ov::GUID& guid);
    static int FindPointer(const Table& table, const COV_StyleObject* style);
    // What AddStyle and the typed adds take in: the style of the set under the given style's
    // GUID, or a copy added; null when nothing was added.
    virtual COV_StyleObject* Import(int kind, COV_StyleObject* style);

private:
    // The typed pointer with a reference added, or null.
    void* TakeAt(int kind, int index);
    void* TakeByGuid(int kind, const ov::GUID* guid);
    // Import, as the typed interface of the kind.
    template <class Typed>
    Typed* ImportAs(int kind, Typed* style)
    {
        return static_cast<Typed*>(StyleTypedPointer(Import(kind, style), kind));
    }
    void RemoveAllOfKind(int kind);
    // Lets go of the set's references to the styles of a kind and empties its table; the styles
    // others hold stay, detached (marked removed when `markRemoved`).
    void LetGoOfKind(int kind, bool markRemoved);
    // Frees the line styles of the table that only other styles of the table hold, through hash
    // items: a ring of such styles would otherwise keep itself alive for ever.
    void FreeHashRings(Table& table);
    void DropFromCache(COV_StyleObject* style);
    CStyleImageList* CreatePreviews(int kind, CKOR* kor);
    bool SaveKind(int kind, Ckor_MainApp* app, const char* path);
    bool SaveKindTo(int kind, COV_ManagerVectorStyle* manager, Ckor_MainApp* app);

    // Record pieces shared by the flat and the paged forms.
    std::vector<std::string> RecordStrings() const;
    int64_t RecordSize(CKOR* kor, int read, int param);
    void ApplyRecordStrings(const std::vector<std::string>& strings);
    template <class Window>
    bool ReadTables(CKOR* kor, int read, int param, int64_t& pos, int64_t end, int64_t cap, Window window);

    std::recursive_mutex m_lock;
    std::string m_name;
    std::string m_fileNames[4];
    Table m_tables[4];
    std::unique_ptr<COV_StyleRenderCache> m_renderCache;
};


// The number of styles in the kind's table of a set (OV_STYLE_LINE … OV_STYLE_TEXT; any other
// kind reads the text table), and the style at a position of that table with a reference
// added, or null.
int StyleCountOfKind(COV_StyleSet* set, int kind);
COV_StyleObject* StyleOfKindAt(COV_StyleSet* set, int kind, int index);

// A style set that is deleted through its Delete.
struct StyleSetDeleter {
    void operator()(COV_StyleSet* set) const
    {
        if (set)
            set->Delete();
    }
};
using StyleSetPtr = std::unique_ptr<COV_StyleSet, StyleSetDeleter>;
// A new empty, unnamed style set from the application's style manager; a plain one when there
// is no manager.
StyleSetPtr NewStyleSet(Ckor_MainApp* app);

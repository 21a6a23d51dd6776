#pragma once
// The program's projections classifier: the catalogue of coordinate systems kept in the user's
// "projections.xml". The catalogue stays open in an XML document (layer class "XML") while the
// program runs; every record handed out is bound to its element, changes go into the document,
// and the whole file is written when the classifier closes with changes.
//
// Nothing is cached besides the open document: every list and lookup walks it again.
// Everything runs on the user-interface thread.

#include <functional>
#include <string>
#include <vector>

#include "geo/ProjectionsClassifier.h"
#include "platform/Guid.h"
#include "shell/XmlDocument.h"

class COrvApp;
class CXMLGeoProjection;
class CXMLDatum;
class CXMLSpheroid;
class CXMLPrimeMeridian;

class CProjectionsClassifier : public IProjectionsClassifier {
public:
    // Stores the application; opens nothing.
    explicit CProjectionsClassifier(COrvApp* app);
    // Closes the catalogue, which writes the working file when it was changed.
    ~CProjectionsClassifier() override;
    CProjectionsClassifier(const CProjectionsClassifier&) = delete;
    CProjectionsClassifier& operator=(const CProjectionsClassifier&) = delete;

    // Opens the working file, falling back to the template (a working file that cannot be
    // loaded is kept beside it as "projections.xml.bad"). 1 when the catalogue is loaded.
    int Load();
    // The same Load, put off until the catalogue is first asked anything (an operation below,
    // IsLoaded or GetPath): reading the catalogue was most of the program's start, and many
    // sessions never look at it. Without a working file yet (a first start) it loads at once,
    // making the user's copy of the template. `failed` runs when that Load fails.
    void LoadWhenAsked(std::function<void()> failed);
    // Writes the working file when changed, then ends the document; a deferred Load is dropped.
    void Close();
    void SetModified() { m_modified = 1; }

    int IsLoaded();
    int IsModified() const { return m_modified; }
    const std::string& GetPath();

    // --- IProjectionsClassifier ---
    int Reload() override;
    int RestoreTemplate() override;
    int GetProjections(CGeoObjectList<CGeoProjection>* list, const char* category, int modelType, CDatum* datum,
                       CSpheroid* spheroid, CPrimeMeridian* primeMeridian) override;
    int GetDatums(CGeoObjectList<CDatum>* list) override;
    int GetSpheroids(CGeoObjectList<CSpheroid>* list) override;
    int GetPrimeMeridians(CGeoObjectList<CPrimeMeridian>* list) override;
    int GetCategories(std::vector<std::string>* names, int modelType) override;
    int AddCategory(const char* name) override;
    int AddProjection(CGeoProjection* projection) override;
    int AddDatum(CDatum* datum) override;
    int AddSpheroid(CSpheroid* spheroid) override;
    int AddPrimeMeridian(CPrimeMeridian* primeMeridian) override;
    int UpdateProjection(CGeoProjection* projection) override;
    int UpdateDatum(CDatum* datum) override;
    int UpdateSpheroid(CSpheroid* spheroid) override;
    int UpdatePrimeMeridian(CPrimeMeridian* primeMeridian) override;
    int RenameCategory(const char* oldName, const char* newName) override;
    int DeleteProjection(CGeoProjection* projection) override;
    int DeleteDatum(CDatum* datum, int withProjections) override;
    int DeleteSpheroid(CSpheroid* spheroid, int withProjections) override;
    int DeletePrimeMeridian(CPrimeMeridian* primeMeridian, int withProjections) override;
    int DeleteCategory(const char* name) override;
    int RefreshProjection(CGeoProjection* projection) override;
    int RefreshDatum(CDatum* datum) override;
    int RefreshSpheroid(CSpheroid* spheroid) override;
    int RefreshPrimeMeridian(CPrimeMeridian* primeMeridian) override;
    CGeoProjection* FindProjection(int skip, int modelType, const char* category, CDatum* datum, CSpheroid* spheroid,
                                   CPrimeMeridian* primeMeridian) override;
    int ChooseProjection(CGeoProjection* projection, int flag, CGeoProjection* target) override;

private:
    struct Filters;
    struct Match;

    // The file name of the catalogue (the program's string 67); empty when it has none.
    std::string FileName() const;
    // Saves the document to the working file; a failure goes to the event log.
    int SaveDocument(int flag);
    // Keeps an unreadable working file as "<name>.bad" before the template replaces it.
    bool KeepDamagedFile(const std::string& workingPath);
    void Log(const std::string& line);

    // The walk of GetProjections and FindProjection over every projection element that
    // passes the filters; `visit` returns false to stop.
    template <class Visit>
    void WalkProjections(const Filters& filters, Visit&& visit);
    CXMLGeoProjection* BuildProjection(CXmlNode* element, const std::string& category, Match& match);

    CXmlNode* FindCategory(const std::string& name);
    CXmlNode* FindById(CXmlNode* section, const std::string& id) const;
    CXMLDatum* DatumOf(CXmlNode* element);
    CXMLSpheroid* SpheroidOf(CXmlNode* element);
    CXMLPrimeMeridian* PrimeMeridianOf(CXmlNode* element);

    // The catalogue element a record stands for: its own when bound, else the first equal
    // catalogue record's, to which it is then bound. None when nothing equals it.
    CXmlNode* ResolveDatum(CDatum* datum);
    CXmlNode* ResolveSpheroid(CSpheroid* spheroid);
    CXmlNode* ResolvePrimeMeridian(CPrimeMeridian* primeMeridian);

    // Write a record's fields into its element, every attribute the add writes (made when
    // missing) and the children anew.
    void WriteProjectionFields(CXmlNode* element, CGeoProjection* projection, CXmlNode* primeMeridian,
                               CXmlNode* datum, CXmlNode* spheroid);
    void WriteDatumFields(CXmlNode* element, CDatum* datum);
    void WriteSpheroidFields(CXmlNode* element, CSpheroid* spheroid);
    void WritePrimeMeridianFields(CXmlNode* element, CPrimeMeridian* primeMeridian);

    // Appends a section element with a new id and the record's fields.
    CXmlNode* AppendRecord(CXmlNode* section, const char* elementName, const std::string& name);

    // What the three reference kinds (datums, spheroids, prime meridians) do alike; each kind's
    // members hand over its catalogue record class and its section, list or fields.
    template <class Xml, class Record>
    CXmlNode* ResolveRecord(Record* record, int (CProjectionsClassifier::*list)(CGeoObjectList<Record>*));
    template <class Xml, class Record>
    int AddRecord(Record* record, CXmlNode* section, const char* elementName,
                  void (CProjectionsClassifier::*write)(CXmlNode*, Record*));
    template <class Xml, class Record>
    int UpdateRecord(Record* record, void (CProjectionsClassifier::*write)(CXmlNode*, Record*));
    template <class Record, class Xml>
    int DeleteRecord(Record* record, int withProjections);

    COrvApp* m_app;
    CXmlDocument* m_document = nullptr;
    std::string m_path;
    ov::XmlRef m_projections;
    ov::XmlRef m_datums;
    ov::XmlRef m_spheroids;
    ov::XmlRef m_primeMeridians;
    int m_modified = 0;
    bool m_loadPending = false;
    std::function<void()> m_loadFailed;
};

namespace ov {

// A new record id: "%x-%x-%x-%x%x" over a fresh GUID's three fields and its last eight bytes
// as two little-endian 32-bit numbers.
std::string NewCatalogueId();
std::string CatalogueIdOf(const GUID& guid);

}  // namespace ov

#pragma once
// The projections classifier as the kernel and the plug-ins see it: the program's catalogue of
// coordinate systems (projections grouped in categories, and the datums, spheroids and prime
// meridians they refer to), reached through Ckor_MainApp::GetProjectionsClassifier. The program
// implements it once; callers never free it.
//
// Plug-ins bind to these operations in this order. Results are 1 for success and 0 for failure
// unless stated. Records handed out are new objects the caller owns (lists own what they hold);
// records handed in stay the caller's. Text is UTF-8.

#include <string>
#include <vector>

#include "geo/GeoRecords.h"

class IProjectionsClassifier {
public:
    IProjectionsClassifier();
    IProjectionsClassifier(const IProjectionsClassifier& other);
    virtual ~IProjectionsClassifier();
    IProjectionsClassifier& operator=(const IProjectionsClassifier& other);

    // Drops the changes made since the catalogue was loaded and loads it again.
    virtual int Reload() = 0;
    // Drops the changes, removes the user's catalogue file and loads again, which brings the
    // template back.
    virtual int RestoreTemplate() = 0;
    // Appends a new bound projection for every catalogue projection that passes the filters (a
    // null or 0 filter passes everything). 0 when the catalogue is not loaded.
    virtual int GetProjections(CGeoObjectList<CGeoProjection>* list, const char* category, int modelType,
                               CDatum* datum, CSpheroid* spheroid, CPrimeMeridian* primeMeridian) = 0;
    virtual int GetDatums(CGeoObjectList<CDatum>* list) = 0;
    virtual int GetSpheroids(CGeoObjectList<CSpheroid>* list) = 0;
    virtual int GetPrimeMeridians(CGeoObjectList<CPrimeMeridian>* list) = 0;
    // Every category's name (model type 0), or those holding a projection of that model type.
    virtual int GetCategories(std::vector<std::string>* names, int modelType) = 0;
    // 0 when a category of that name (compared exactly) exists.
    virtual int AddCategory(const char* name) = 0;
    // Appends the projection to its category and binds it; its datum, spheroid and prime
    // meridian must be catalogue records or equal to one.
    virtual int AddProjection(CGeoProjection* projection) = 0;
    virtual int AddDatum(CDatum* datum) = 0;
    virtual int AddSpheroid(CSpheroid* spheroid) = 0;
    virtual int AddPrimeMeridian(CPrimeMeridian* primeMeridian) = 0;
    // Rewrite the catalogue entry a bound record stands for.
    virtual int UpdateProjection(CGeoProjection* projection) = 0;
    virtual int UpdateDatum(CDatum* datum) = 0;
    virtual int UpdateSpheroid(CSpheroid* spheroid) = 0;
    virtual int UpdatePrimeMeridian(CPrimeMeridian* primeMeridian) = 0;
    // Renames the first category whose name equals oldName without regard to case.
    virtual int RenameCategory(const char* oldName, const char* newName) = 0;
    virtual int DeleteProjection(CGeoProjection* projection) = 0;
    // With withProjections 0 a record still in use is not deleted; otherwise the projections
    // that use it go first.
    virtual int DeleteDatum(CDatum* datum, int withProjections) = 0;
    virtual int DeleteSpheroid(CSpheroid* spheroid, int withProjections) = 0;
    virtual int DeletePrimeMeridian(CPrimeMeridian* primeMeridian, int withProjections) = 0;
    // Removes a category that holds nothing.
    virtual int DeleteCategory(const char* name) = 0;
    // Read a bound record's fields again from its catalogue entry.
    virtual int RefreshProjection(CGeoProjection* projection) = 0;
    virtual int RefreshDatum(CDatum* datum) = 0;
    virtual int RefreshSpheroid(CSpheroid* spheroid) = 0;
    virtual int RefreshPrimeMeridian(CPrimeMeridian* primeMeridian) = 0;
    // A new projection for one match: skip -1 gives the first, k >= 0 the one after the first
    // k + 1. Null when there is none. Note the filter order differs from GetProjections.
    virtual CGeoProjection* FindProjection(int skip, int modelType, const char* category, CDatum* datum,
                                           CSpheroid* spheroid, CPrimeMeridian* primeMeridian) = 0;
    // Lets the user choose a projection with the command "ManagerProjections"; the choice is
    // copied into `target`, or into `projection` when there is no target. 1 when the command
    // ran (a cancel included), 0 when it is not registered or gives no argument object.
    virtual int ChooseProjection(CGeoProjection* projection, int flag, CGeoProjection* target) = 0;
};

/*
 * Declares a purely abstract interface that holds no data, so the object counts, active set,
 * styles and category list behind its calls live in the implementing class. Callers mostly address
 * objects by 64-bit id, while the layer-wide setters and getters take no id at all. The category
 * list and the symbology value are set by separate calls.
 */
#pragma once
// Ckor_Vector: the vector layer as plug-ins and the program see it, the members that work on
// its objects, their activity, styles, labels and symbology. The vector layer (CVectorLayer)
// implements it beside Ckor_LayerObject.

#include <cstdint>

#include "core/Point.h"
#include "core/Rect.h"

class COV_StyleLine;
class COV_StyleMarker;
class COV_StylePolygon;
class COV_StyleSet;
class COV_StyleText;
class COV_VectorCategoryList;
class COV_VectorInfo;
class Ckor_MemoryDC;
class Ckor_VectorObject;
class Ckor_VectorObjectStream;
class Ckor_VectorTable;
class Ckor_View;

// How a layer draws its objects: 0 each with its own style, 1 through its categories,
// 2 not at all; any other value draws as 0 does.
enum Symbology : int32_t {
    // The fixed 32-bit underlying type means a cast number outside the named three, such as 7, is
    // still a valid value to hold, so a switch over it needs a default branch.
    SymbologySingle = 0,
    SymbologyCategories = 1,
    SymbologyNone = 2,
};

// The order of the virtual methods fixes the call table, so inserting, removing or reordering one
// requires rebuilding every separately compiled user of the interface.
class Ckor_Vector {
public:
    Ckor_Vector() = default;
    Ckor_Vector(const Ckor_Vector&) = default;
    // Copies nothing, which is enough while the class has no fields. A field added here would be
    // copied by the defaulted copy constructor but skipped by assignment.
    Ckor_Vector& operator=(const Ckor_Vector&) { return *this; }

    virtual Ckor_VectorObject* CreateObject(int kind) = 0;
    virtual Ckor_VectorObject* CreateObject(Ckor_VectorObject* source) = 0;
    virtual void UpdateGrid(Ckor_VectorObjectStream* stream) = 0;
    virtual void UpdateLayer(Ckor_VectorObject* object, int flag, Ckor_VectorObjectStream* stream) = 0;
    virtual COV_VectorInfo* GetVectorInfo() = 0;
    virtual COV_StyleSet* GetStyleSet() = 0;
    virtual Ckor_VectorTable* GetVectorTable() = 0;
    virtual int64_t GetPointCount() = 0;
    virtual int64_t GetLineCount() = 0;
    virtual int64_t GetPolygonCount() = 0;
    virtual int64_t GetTextCount() = 0;
    virtual int SetActiveMode(int64_t id, int mode, int notify) = 0;
    virtual int GetActiveMode(int64_t id) = 0;
    virtual int64_t GetActiveCount() = 0;
    // Index and returned id are both int64_t, so the compiler does not catch one being passed for
    // the other.
    virtual int64_t GetActiveObjectID(int64_t index) = 0;
    virtual void ActiveAll(int mode) = 0;
    virtual void DisactiveAll() = 0;
    virtual void InvertActiveAll() = 0;
    virtual void RemoveAllActive() = 0;
    virtual void UpdateActiveBoundRect(int64_t id) = 0;
    virtual void GetActiveBoundRect(COV_Rect3DD* out) = 0;
    virtual void SetHighlight(int64_t id, int flag) = 0;
    virtual void Show(int64_t id, int flag) = 0;
    virtual void DrawMoveBound(Ckor_View* view, Ckor_MemoryDC* target, COV_Point3DD shift) = 0;
    virtual void SetObject(int64_t id) = 0;
    // The node calls name no object, so the one they act on comes from the implementer's state,
    // not from the arguments.
    virtual void SetNodeActive(int section, int node, int flag) = 0;
    virtual int IsNodeActive(int section, int node) = 0;
    virtual int IsNodeActive(int index) = 0;
    virtual void SetAllNodes(int flag) = 0;
    // Width and groundWidth convert to each other implicitly: passing 2.5 and then 3 compiles and
    // arrives as width 2 and groundWidth 3.0.
    virtual void SetLayerLineStyle(COV_StyleLine* style, uint32_t colour, int width, double groundWidth,
                                   bool groundFlag) = 0;
    virtual void SetLayerPointStyle(COV_StyleMarker* style, double angle, uint32_t colour, int size, double groundSize,
                                    bool groundFlag) = 0;
    virtual void SetLayerPolygonStyle(COV_StylePolygon* style, uint32_t colour, int width, double groundWidth,
                                      bool groundFlag) = 0;
    virtual void SetLayerTextStyle(COV_StyleText* style, double angle, uint32_t colour, int size, double groundSize,
                                   bool groundFlag) = 0;
    virtual int IsUnifiedStyle(uint32_t kind) = 0;
    virtual void SetMiniatureStyleLine(COV_StyleLine* style, uint32_t colour, int width) = 0;
    virtual void SetMiniatureStyleMarker(COV_StyleMarker* style, uint32_t colour, int size) = 0;
    virtual void SetMiniatureStylePolygon(COV_StylePolygon* style, uint32_t colour, int width) = 0;
    virtual void SetMiniatureStyleText(COV_StyleText* style, uint32_t colour, int size) = 0;
    virtual int IsDrawLabels() = 0;
    virtual void SetDrawLabelsFlag(int flag) = 0;
    virtual int GetLabelField() = 0;
    virtual void SetLabelField(int column) = 0;
    // One reference added for the caller.
    virtual COV_StyleText* GetLabelStyle() = 0;
    virtual void SetLabelStyle(COV_StyleText* style) = 0;
    virtual Symbology GetSymbology() = 0;
    virtual void SetSymbology(Symbology symbology) = 0;
    virtual COV_VectorCategoryList* GetVectorCategoryList() = 0;
    virtual void SetVectorCategoryList(COV_VectorCategoryList* list) = 0;

protected:
    // Being protected, it stops outside code from deleting a layer through a Ckor_Vector pointer.
    virtual ~Ckor_Vector() = default;
};

#pragma once
// What the attribute table view asks of the vector layer whose table it shows. The vector
// layer implements it; the view holds nothing else of the layer.

#include <cstdint>

class Ckor_Document;
class Ckor_VectorTable;

class CVectorTableLayer {
public:
    virtual Ckor_VectorTable* GetVectorTable() = 0;
    // The document whose layer list holds the layer, and the layer's index there; null and -1
    // once the layer is in no list.
    virtual Ckor_Document* GetTableDocument() = 0;
    virtual int GetTableLayerIndex() = 0;
    // The object's active mode (0 inactive); setting it with notify 0 sends no message. Row -1
    // with mode 0 clears every active object of the layer.
    virtual int GetActiveMode(int64_t id) = 0;
    virtual int SetActiveMode(int64_t id, int mode, int notify) = 0;

protected:
    ~CVectorTableLayer() = default;
};

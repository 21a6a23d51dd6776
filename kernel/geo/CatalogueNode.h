#pragma once
// A reference-counted handle of the projections catalogue element a coordinate-system record
// was made from. The catalogue implements it over its XML elements; the records only count
// references and compare the element's "id" attribute.

#include <string>

namespace ov {

class CatalogueNode {
public:
    virtual void AddRef() = 0;
    virtual void Release() = 0;
    // The text of the element's "id" attribute; false when the element has none.
    virtual bool GetId(std::string& id) const = 0;

protected:
    ~CatalogueNode() = default;
};

}  // namespace ov

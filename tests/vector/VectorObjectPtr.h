#pragma once
// A vector object owned by a test: the kernel's objects are freed through DeleteObject.

#include <memory>

#include "vector/VectorObject.h"

struct VectorObjectDeleter {
    void operator()(Ckor_VectorObject* o) const { Ckor_VectorObject::DeleteObject(o); }
};
using VectorObjectPtr = std::unique_ptr<Ckor_VectorObject, VectorObjectDeleter>;

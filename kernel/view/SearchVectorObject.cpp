/*
 * Holds the state of one area search in a heap block of its own: setters put the bounds in order,
 * and State hands the block to the code that walks the layer. Nothing here locks, so a search
 * shared between threads needs outside locking.
 */
#include "view/SearchVectorObject.h"

#include <algorithm>

Ckor_SearchVectorObject::Ckor_SearchVectorObject()
    : m_state(std::make_unique<ov::VectorSearchState>())
{
}

Ckor_SearchVectorObject::Ckor_SearchVectorObject(const Ckor_SearchVectorObject& other)
    : m_state(other.m_state ? std::make_unique<ov::VectorSearchState>(*other.m_state) : nullptr)
{
}

// The old block is replaced, so a pointer obtained earlier from State() is no longer valid
// afterwards.
Ckor_SearchVectorObject& Ckor_SearchVectorObject::operator=(const Ckor_SearchVectorObject& other)
{
    if (this != &other)
        m_state = other.m_state ? std::make_unique<ov::VectorSearchState>(*other.m_state) : nullptr;
    return *this;
}

Ckor_SearchVectorObject::~Ckor_SearchVectorObject() = default;

ov::VectorSearchState* Ckor_SearchVectorObject::State()
{
    if (!m_state)
        m_state = std::make_unique<ov::VectorSearchState>();
    return m_state.get();
}

// Assigns into the existing block, so pointers from State() stay valid. The area and minimum size
// are cleared too, so set them after this call.
void Ckor_SearchVectorObject::Reset()
{
    *State() = ov::VectorSearchState();
}

void Ckor_SearchVectorObject::SetArea(COV_Rect3DD* rect)
{
    ov::VectorSearchState* s = State();
    if (!rect)
        return;
    // Corners may come in either order: left 10, right 4 is stored as 4 and 10, while top 1,
    // bottom 9 becomes top 9, bottom 1.
    s->left = std::min(rect->left, rect->right);
    s->right = std::max(rect->left, rect->right);
    s->top = std::max(rect->top, rect->bottom);
    s->bottom = std::min(rect->top, rect->bottom);
    s->zTop = std::max(rect->zTop, rect->zBottom);
    s->zBottom = std::min(rect->zTop, rect->zBottom);
}

// The z range is left as it was.
void Ckor_SearchVectorObject::SetArea(double x1, double y1, double x2, double y2)
{
    ov::VectorSearchState* s = State();
    s->left = std::min(x1, x2);
    s->right = std::max(x1, x2);
    s->top = std::max(y1, y2);
    s->bottom = std::min(y1, y2);
}

double Ckor_SearchVectorObject::SetMinObjSize(double size)
{
    ov::VectorSearchState* s = State();
    const double old = s->minObjSize;
    s->minObjSize = size;
    return old;
}

int64_t Ckor_SearchVectorObject::GetCount()
{
    return m_state ? m_state->count : 0;
}

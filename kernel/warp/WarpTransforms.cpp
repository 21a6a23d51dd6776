#include "warp/WarpTransforms.h"

#include <ogr_spatialref.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "geo/TransformerManager.h"

namespace ov::warp {

// Resources lent one caller at a time. A borrower waits while every resource is out: the warp
// keeps as many concurrent callers as the pool has resources, so that wait is short.
template <class R>
class Lender {
public:
    void Put(R item)
    {
        std::lock_guard lock(m_mutex);
        m_all.push_back(item);
        m_free.push_back(item);
    }
    // A free resource, or the empty value once the pool is closed or when it has none.
    R Borrow()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_closed || m_all.empty() || !m_free.empty(); });
        if (m_closed || m_free.empty())
            return R{};
        R item = m_free.back();
        m_free.pop_back();
        return item;
    }
    void GiveBack(R item)
    {
        {
            std::lock_guard lock(m_mutex);
            m_free.push_back(item);
        }
        m_changed.notify_all();
    }
    // Refuses further borrowers, waits until every resource is back and hands them all over.
    std::vector<R> Close()
    {
        std::unique_lock lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_free.size() == m_all.size(); });
        std::vector<R> all;
        all.swap(m_all);
        m_free.clear();
        return all;
    }
    size_t Size()
    {
        std::lock_guard lock(m_mutex);
        return m_all.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<R> m_all;
    std::vector<R> m_free;
    bool m_closed = false;
};

struct OgrTransformPool {
    Lender<OGRCoordinateTransformation*> lender;
    bool owned = false;

    ~OgrTransformPool() { Release(); }
    void Release()
    {
        for (OGRCoordinateTransformation* t : lender.Close())
            if (owned)
                OGRCoordinateTransformation::DestroyCT(t);
    }
};

struct HeightPool {
    ITransformerManager* manager = nullptr;
    Lender<double*> lender;
    std::vector<std::unique_ptr<double[]>> arrays;
    int length = 1;
};

}  // namespace ov::warp

OgrWarpTransform::OgrWarpTransform(OGRCoordinateTransformation* transformation, int clones)
    : m_pool(std::make_shared<ov::warp::OgrTransformPool>())
{
    if (!transformation)
        return;
    if (clones <= 0) {
        m_pool->lender.Put(transformation);
        return;
    }
    m_pool->owned = true;
    for (int i = 0; i < clones; ++i) {
        OGRCoordinateTransformation* clone = transformation->Clone();
        if (!clone)
            continue;
        // A failed point is an answer (HUGE_VAL, result 0), not a message per point.
        clone->SetEmitErrors(false);
        m_pool->lender.Put(clone);
    }
}

int OgrWarpTransform::operator()(int count, double* x, double* y) const
{
    if (count <= 0)
        return 1;
    OGRCoordinateTransformation* t = m_pool->lender.Borrow();
    if (!t)
        return 0;
    int result = 0;
    try {
        result = t->Transform(count, x, y) ? 1 : 0;
    } catch (...) {
        result = 0;
    }
    m_pool->lender.GiveBack(t);
    return result;
}

void OgrWarpTransform::Release() const
{
    m_pool->Release();
}

int OgrWarpTransform::GetCloneCount() const
{
    return m_pool->owned ? static_cast<int>(m_pool->lender.Size()) : 0;
}

ManagerWarpTransform::ManagerWarpTransform(ITransformerManager* manager, int arrays, int length)
    : m_pool(std::make_shared<ov::warp::HeightPool>())
{
    m_pool->manager = manager;
    m_pool->length = std::max(length, 1);
    for (int i = 0; i < std::max(arrays, 1); ++i) {
        m_pool->arrays.push_back(std::make_unique<double[]>(static_cast<size_t>(m_pool->length)));
        m_pool->lender.Put(m_pool->arrays.back().get());
    }
}

int ManagerWarpTransform::operator()(int count, double* x, double* y) const
{
    ITransformerManager* manager = m_pool->manager;
    if (!manager)
        return 0;
    if (count <= 0)
        return 1;
    double* z = m_pool->lender.Borrow();
    if (!z)
        return 0;
    int result = 1;
    try {
        // Every chunk runs, also after one failed: the others' points are still wanted.
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, m_pool->length);
            std::fill(z, z + n, 0.0);
            if (!manager->Transform(x + done, y + done, z, n))
                result = 0;
            done += n;
        }
    } catch (...) {
        result = 0;
    }
    m_pool->lender.GiveBack(z);
    return result;
}

int ManagerWarpTransform::GetArrayCount() const
{
    return static_cast<int>(m_pool->arrays.size());
}

int ManagerWarpTransform::GetArrayLength() const
{
    return m_pool->length;
}

#pragma once
// What the session tests read from the program's documents and windows.

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdint>
#include <string>

#include "E2ESupport.h"
#include "Fixtures.h"
#include "context/Layer.h"
#include "context/Layers.h"
#include "vector/Vector.h"
#include "raster/RasterChif.h"
#include "shell/ChildFrame.h"
#include "view/OrvView.h"

namespace e2e {

inline CShellDoc* DocumentOf(const Program& p, const QString& path)
{
    for (int i = 0; i < p.documents()->GetCount(); ++i)
        if (QString::fromStdString(p.documents()->GetAt(i)->GetPathName()) == path)
            return p.documents()->GetAt(i);
    return nullptr;
}

// Brings the document's first window to the front, as a click on it does, and maximises it.
inline COrvView* Activate(const Program& p, Ckor_Document* document)
{
    const auto frames = p.documents()->FramesOf(document);
    if (frames.empty())
        return nullptr;
    auto* sub = qobject_cast<QMdiSubWindow*>(static_cast<QWidget*>(frames.front()));
    if (sub) {
        p.frame()->MdiArea()->setActiveSubWindow(sub);
        sub->showMaximized();
    }
    Settle(100);
    return frames.front()->GetView();
}

inline Ckor_Raster* FirstRaster(Ckor_Document* document)
{
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    for (int i = 0; layers && i < layers->GetNumberLayers(); ++i)
        if (Ckor_Raster* r = Ckor_Layer::GetRaster(layers->GetLayer(i)))
            return r;
    return nullptr;
}

// Pixels of the document's first raster that differ from what GDAL reads; -1 when the sizes or
// band counts differ.
inline int DifferingPixels(Ckor_Document* document, const PeerRaster& peer)
{
    Ckor_Raster* r = FirstRaster(document);
    if (!r || peer.bytes.isEmpty() || r->GetWidth() != peer.width || r->GetHeight() != peer.height)
        return -1;
    int differ = 0;
    for (int band = 0; band < peer.bands; ++band)
        for (int y = 0; y < peer.height; ++y)
            for (int x = 0; x < peer.width; ++x) {
                uint8_t v = 0;
                r->GetPixel(static_cast<uint32_t>(band), 0, x, y, &v, nullptr);
                differ += v != peer.At(band, x, y);
            }
    return differ;
}

// The points, lines and polygons of every vector layer of the document.
inline int64_t VectorObjects(Ckor_Document* document)
{
    int64_t total = 0;
    Ckor_Layers* layers = document ? document->GetLayers() : nullptr;
    for (int i = 0; layers && i < layers->GetNumberLayers(); ++i)
        if (auto* v = dynamic_cast<Ckor_Vector*>(Ckor_Layer::GetVector(layers->GetLayer(i))))
            total += v->GetPointCount() + v->GetLineCount() + v->GetPolygonCount();
    return total;
}

// The folder under the build tree whose files the CI run keeps.
inline QString ArtefactFolder()
{
    const QString dir = QStringLiteral(OV_BUILD_DIR "/e2e-artifacts");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace e2e

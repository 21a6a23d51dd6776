#pragma once
// What the session tests read from the program's documents and windows.

#include <gtest/gtest.h>

#include <QImage>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

// The opening most cases share: a fresh profile, the fixture files in a folder of their own,
// and the program started on some of them.
struct FixtureSession {
    Profile profile;
    QTemporaryDir tmp;
    const Fixtures fx = MakeFixtures(tmp.path());

    // Starts the program on the files (the TGA when none are named) once the fixtures are made,
    // and waits until each has its document. Call through ASSERT_NO_FATAL_FAILURE.
    void Start(std::vector<QString> files = {})
    {
        ASSERT_TRUE(fx.ok) << fx.error.toStdString();
        if (files.empty())
            files.push_back(fx.tga);
        std::vector<std::string> arguments;
        for (const QString& f : files)
            arguments.push_back(f.toStdString());
        m_program = std::make_unique<Program>(arguments);
        ASSERT_NE(m_program->app(), nullptr);
        const int count = static_cast<int>(files.size());
        ASSERT_TRUE(Pump([&] { return m_program->documents()->GetCount() == count; }));
    }
    Program& program() const { return *m_program; }

private:
    std::unique_ptr<Program> m_program;
};

// Changes the image with a tone command from the Изображение menu and waits until the command
// has let the document go, so that a close waits for no command.
inline void ChangeImage(const Program& p, CShellDoc* image)
{
    Activate(p, image);
    ASSERT_TRUE(p.Choose({"Изображение", "Коррекция", "Автоконтраст"}));
    ASSERT_TRUE(Pump([&] { return image->IsModified() != 0 && image->IsLockDocument(1 | 2 | 4) == 0; }));
}

// Answers each question of the program No where it offers Yes, No and Cancel, else with its
// first button, and counts the questions in `asked`.
inline void AnswerNoCounting(int& asked)
{
    CDocTemplate::SetAsker([&asked](const std::string&, int buttons) {
        ++asked;
        return buttons == 3 ? 2 : 1;
    });
}

// The folder under the build tree whose files the CI run keeps.
inline QString ArtefactFolder()
{
    const QString dir = QStringLiteral(OV_BUILD_DIR "/e2e-artifacts");
    QDir().mkpath(dir);
    return dir;
}

}  // namespace e2e

#pragma once
// The magnifying glass: a window that follows the cursor and shows the screen around it enlarged.

#include <QImage>
#include <QPoint>

class CKOR;
struct OV_PARAM;

namespace docinfo {

bool MagnifyingGlassExecute(CKOR* context, OV_PARAM* param);
void MagnifyingGlassHook(CKOR* context, OV_PARAM* param);

// The glass's geometry and picture, apart from its window, so that it can be checked alone.
class GlassModel {
public:
    GlassModel();
    void SetSize(int width, int height, int screenWidth, int screenHeight);
    void SetZoom(int zoom);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int Zoom() const { return m_zoom; }
    double Distance() const { return m_r; }
    QPoint Centre() const { return m_centre; }
    void SetCentre(QPoint centre) { m_centre = centre; }
    // Moves the centre for cursor p (ctrl: Ctrl held); true when the centre changed.
    bool Follow(QPoint p, bool ctrl);
    QPoint LastCursor() const { return m_last; }
    // The source rectangle around p that the picture enlarges.
    void SourceRect(QPoint p, int* left, int* top, int* right, int* bottom) const;
    // The picture from an image of the source rectangle: scaled by nearest neighbour with the
    // one-pixel border ANDed with 0x37 in every channel.
    QImage Render(const QImage& source) const;

private:
    void Recompute();

    int m_width = 201;
    int m_height = 201;
    int m_zoom = 4;
    double m_r = 0.0;
    double m_ux;
    double m_uy;
    QPoint m_centre;
    QPoint m_last{-1, -1};
};

}  // namespace docinfo

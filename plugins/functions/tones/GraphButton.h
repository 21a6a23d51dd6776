#pragma once
// A plot of read-only data series as vertical bars over a 10 x 10 grid, as the histogram dialog
// draws its histograms. It takes no input. Curve numbers start at 1.

#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "core/Point.h"

class QPainter;

namespace tones {

// Drawing flags of a series.
constexpr uint32_t kGraphBars = 4;
constexpr uint32_t kGraphHidden = 16;

struct tagCURVE {
    std::vector<CPare> points;
    uint32_t colour = 0;  // a framework colour reference: red in the low byte
    uint32_t flags = 0;
};

class CGraphCurve : public tagCURVE {
public:
    virtual ~CGraphCurve() = default;
};

class GraphButton : public QWidget {
public:
    explicit GraphButton(QWidget* parent = nullptr);
    ~GraphButton() override;

    void SetPoint(double x, double y, int curve);
    void AddToPoint(int index, double delta, int curve);
    void SetCurveSize(int curve, int count);
    void HideCurve(int curve, int hide);
    void SetCurveColor(int curve, uint32_t colour);
    uint32_t GetCurveColor(int curve) const;
    void ClearCurves(int reserved);
    void SetStyle(uint32_t style);
    uint32_t GetStyle() const { return m_style; }
    void SetBarWidth(double width);
    void SetRange(double xMinimum, double yMinimum, double xMaximum, double yMaximum);
    // x minimum, y minimum, x maximum, y maximum.
    const double* GetRange() const { return m_range; }
    int GetCurveCount() const { return static_cast<int>(m_curves.size()); }
    const CGraphCurve* GetCurve(int curve) const;

    // Draws into the painter within the item rectangle (right and bottom exclusive).
    void DrawItem(QPainter& painter, const QRect& item);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CGraphCurve* Curve(int curve) const;
    void MakeCurves(int curve);
    void PrepareCurve(const CGraphCurve& curve, bool first);

    double m_barWidth = 0.0;
    double m_range[4] = {0, 0, 255, 0};
    std::vector<std::unique_ptr<CGraphCurve>> m_curves;
    uint32_t m_style = 0x100;
};

}  // namespace tones

#pragma once
// The transfer curves that the curve editor shows and the curves command evaluates, and the
// editor's window-less part: its coordinate maps, the Lagrange evaluation and the mouse and
// keyboard logic, driven in client pixels. The widget (FunctionBar.h) paints it and feeds it
// events; the replay uses it alone as its curve container.

#include <cstdint>
#include <functional>
#include <vector>

#include "core/Point.h"

namespace tones {

using PointsArray = std::vector<CPare>;

// Indices into the two limit arrays, whose orders differ.
enum DefaultLimit { kDefInMin = 0, kDefOutMin = 1, kDefInMax = 2, kDefOutMax = 3 };
enum Limit { kInMin = 0, kInMax = 1, kOutMin = 2, kOutMax = 3 };

struct CCurve {
    uint32_t colour = 0;  // a framework colour reference: red in the low byte
    PointsArray points;   // 0 the lower end point, 1 the upper, the rest in the order added
    double defaultLimits[4] = {0, 0, 0, 0};  // input min, output min, input max, output max
    double limits[4] = {0, 0, 0, 0};         // input min, input max, output min, output max
    uint32_t integerValues = 0;

    // Every point coordinate and limit over one range into 0..1, or back; the point count.
    int Normalize(double minimum, double maximum);
    int Denormalize(double minimum, double maximum);
    // How far apart the end points stay, in value units: 1 on whole-number channels, else a
    // thousandth of the nominal input range (at most 1), so that a 0..1 channel stays editable.
    double Margin() const;
};

// The margin of a channel over a value range.
double ChannelMargin(bool integerValues, double minimum, double maximum);

class CFunctionCurves {
public:
    CFunctionCurves() = default;
    virtual ~CFunctionCurves() = default;
    CFunctionCurves(const CFunctionCurves&) = delete;
    CFunctionCurves& operator=(const CFunctionCurves&) = delete;

    void SetCurveCount(int count);
    int GetCurveCount() const { return static_cast<int>(m_curves.size()); }
    void SetCurve(int index, const CCurve& curve);
    const CCurve& GetCurve(int index) const;
    void SetInputLimits(int index, double minimum, double maximum);
    void SetOutputLimits(int index, double minimum, double maximum);
    void SetIntegerValues(int index, uint32_t flag);
    void SetCurveColor(int index, uint32_t colour);
    uint32_t GetCurveColor(int index) const;
    void InitCurve(int index);
    void InitCurves();
    void SetCurrentCurve(int index);
    int GetCurrentCurve() const { return m_current; }
    void SetInputRange(int index, double minimum, double maximum);
    void ResetCurve(int index);
    void ResetCurves();
    double Evaluate(int index, double x) const;
    void ScaleCurves(double minimum, double maximum);
    double PixelToInput(int x, uint32_t* integerFlag = nullptr) const;
    double PixelToOutput(int y, uint32_t* integerFlag = nullptr) const;
    void EndDrag();
    void DeleteSelectedPoint();

    // The client size: the plot rectangle is it less 2 pixels a side, and the units per pixel
    // follow (what each paint refreshes).
    void SetClientSize(int width, int height);
    int InputToX(double v) const;
    int OutputToY(double v) const;
    // The mouse and the keyboard in client pixels.
    void MouseMove(int x, int y);
    void LeftButtonDown(int x, int y);

    int GetSelectedPoint() const { return m_selected; }
    int GetHotPoint() const { return m_hot; }
    bool IsDragging() const { return m_dragging != 0; }
    const double* GetViewRange() const { return m_view; }
    double UnitsX() const { return m_unitsX; }
    double UnitsY() const { return m_unitsY; }
    int PlotLeft() const { return m_left; }
    int PlotTop() const { return m_top; }
    int PlotRight() const { return m_right; }
    int PlotBottom() const { return m_bottom; }

    // The owner's callbacks: a curve changed, and the cursor's client position on every move.
    std::function<void(CFunctionCurves*)> onChange;
    std::function<void(CFunctionCurves*, int, int)> onCursor;

protected:
    // What a window adds: a repaint, the drag cursor over a hot point, the keyboard focus.
    virtual void Repaint() {}
    virtual void ShowDragCursor() {}
    virtual void TakeFocus() {}
    void Changed();

    std::vector<CCurve> m_curves;
    int m_current = -1;
    int m_left = 2;
    int m_top = 2;
    int m_right = 2;
    int m_bottom = 2;
    double m_view[4] = {0, 0, 255, 255};  // input min, output min, input max, output max
    double m_unitsX = 0;
    double m_unitsY = 0;
    uint8_t m_dragging = 0;
    int m_hot = -1;
    int m_lastX = 0;
    int m_lastY = 0;
    int m_selected = -1;
};

}  // namespace tones

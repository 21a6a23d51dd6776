#pragma once
// The print resolution every document keeps: a unit (0 per inch, 1 per centimetre) and the
// resolution along x and y. A new one holds 72 and 72 per inch.

class CPrintResolution {
public:
    enum { PerInch = 0, PerCentimetre = 1 };

    CPrintResolution() = default;

    // A value not above 0 for x gives 72 per centimetre; one for y then takes x's value.
    void Set(double x, double y, int unit);
    void Set(double xy, int unit) { Set(xy, xy, unit); }
    // The resolution in `unit`: converted between inch and centimetre, as stored otherwise.
    void Get(int unit, double* x, double* y) const;

    int GetUnit() const { return m_unit; }
    double GetX() const { return m_x; }
    double GetY() const { return m_y; }

private:
    int m_unit = PerInch;
    double m_x = 72.0;
    double m_y = 72.0;
};

/*
 * Stores a document's print resolution and converts it between inch and centimetre on reading,
 * leaving the stored values as they are.
 */
#include "services/PrintResolution.h"

void CPrintResolution::Set(double x, double y, int unit)
{
    m_x = x;
    m_y = y;
    m_unit = unit;
    // Written as a negated test so that NaN also takes the fallback.
    if (!(m_x > 0.0)) {
        m_x = 72.0;
        m_unit = PerCentimetre;
    }
    if (!(m_y > 0.0)) {
        m_y = m_x;
        m_unit = PerCentimetre;
    }
}

void CPrintResolution::Get(int unit, double* x, double* y) const
{
    double rx = m_x;
    double ry = m_y;
    if (unit != m_unit) {
        if (unit == PerInch) {
            rx *= 2.54;
            ry *= 2.54;
        } else if (unit == PerCentimetre) {
            rx /= 2.54;
            ry /= 2.54;
        }
    }
    if (x)
        *x = rx;
    if (y)
        *y = ry;
}

#pragma once
// The four aspects of an azimuthal kind, by where the centre of the projection lies.

namespace ov {

enum AzimuthalAspect { NorthPolar = 0, SouthPolar = 1, Equatorial = 2, Oblique = 3 };

} // namespace ov

#pragma once
// The angles that the coordinate code keeps using, as doubles.

namespace ov {

inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kHalfPi = 1.5707963267948966;
inline constexpr double kQuarterPi = 0.78539816339744830962;
inline constexpr double kTwoPi = 2.0 * kPi;
inline constexpr double kDegreesToRadians = 0.017453292519943295;
inline constexpr double kRadiansToDegrees = 57.29577951308232;

} // namespace ov

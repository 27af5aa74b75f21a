#pragma once
// Timing curves and the one clamp of the kit.
#include <cmath>

// A CSS-style cubic Bézier timing curve through (0,0), (x1,y1), (x2,y2), (1,1).
class CubicBezier {
 public:
  constexpr CubicBezier(double x1, double y1, double x2, double y2) : _x1(x1), _y1(y1), _x2(x2), _y2(y2) {}
  double operator()(double t) const;

 private:
  double _x1, _y1, _x2, _y2;
};

namespace curvas {
inline constexpr CubicBezier easeInOut(0.42, 0, 0.58, 1);
inline constexpr CubicBezier easeOut(0, 0, 0.58, 1);
inline constexpr CubicBezier easeIn(0.42, 0, 1, 1);
inline constexpr CubicBezier easeOutBack(0.175, 0.885, 0.32, 1.275);
inline constexpr CubicBezier virar(0.34, 1.56, 0.64, 1.0);
inline constexpr CubicBezier rolar(0.34, 1.3, 0.64, 1.0);
}  // namespace curvas

// Clamps to [lo, hi]; an empty range gives lo, and a non-finite value gives lo too.
inline double limitar(double v, double lo, double hi) {
  if (!std::isfinite(v) || lo > hi) return lo;
  return v < lo ? lo : (v > hi ? hi : v);
}

/*
 * Evaluates a timing curve by finding the curve parameter whose x equals the given time, then
 * returning the y there, which may pass 1 on curves that overshoot.
 */
#include "app/ui/curvas.h"

double CubicBezier::operator()(double t) const {
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  auto bx = [this](double s) { return 3 * (1 - s) * (1 - s) * s * _x1 + 3 * (1 - s) * s * s * _x2 + s * s * s; };
  auto by = [this](double s) { return 3 * (1 - s) * (1 - s) * s * _y1 + 3 * (1 - s) * s * s * _y2 + s * s * s; };
  auto dx = [this](double s) {
    return 3 * (1 - s) * (1 - s) * _x1 + 6 * (1 - s) * s * (_x2 - _x1) + 3 * s * s * (1 - _x2);
  };
  // Newton from t, then bisection where the slope is too flat.
  double s = t;
  for (int i = 0; i < 8; ++i) {
    const double e = bx(s) - t;
    if (std::abs(e) < 1e-7) return by(s);
    const double d = dx(s);
    if (std::abs(d) < 1e-6) break;
    s -= e / d;
  }
  // Newton may have left 0..1, so the search restarts from t. Halving relies on x rising with s,
  // which holds while _x1 and _x2 lie within 0..1.
  double lo = 0, hi = 1;
  s = t;
  for (int i = 0; i < 60; ++i) {
    const double x = bx(s);
    if (std::abs(x - t) < 1e-7) break;
    (x < t ? lo : hi) = s;
    s = (lo + hi) / 2;
  }
  return by(s);
}

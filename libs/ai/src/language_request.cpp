#include "ai/language_request.h"

#include <algorithm>
#include <cmath>

namespace ai {
namespace {
// std::clamp would turn NaN into a bound on some paths; NaN must pass unchanged.
double clamp_keeping_nan(double v, double lo, double hi) {
  if (std::isnan(v)) return v;
  return std::min(std::max(v, lo), hi);
}
}  // namespace

std::optional<double> scale_temperature(std::optional<double> t) {
  if (!t) return std::nullopt;
  return clamp_keeping_nan(*t, 0.0, 1.0) * 2.0;
}

std::optional<double> scale_penalty(std::optional<double> p) {
  if (!p) return std::nullopt;
  return (clamp_keeping_nan(*p, -1.0, 1.0) + 1.0) * 2.0 - 2.0;
}

std::optional<double> clamp_unit(std::optional<double> t) {
  if (!t) return std::nullopt;
  return clamp_keeping_nan(*t, 0.0, 1.0);
}

std::optional<std::int64_t> non_negative(std::optional<std::int64_t> n) {
  if (!n) return std::nullopt;
  return std::max<std::int64_t>(*n, 0);
}

}  // namespace ai

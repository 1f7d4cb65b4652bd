// scene_damage: where two scenes can be drawn differently.
//
// A pixel's colour is the result of the records whose area holds it, applied in batch order,
// and that order between two records depends only on their own draw order, kind and index in
// their kind list. So a pixel outside the areas of every record that differs (compared index by
// index) meets the same records in the same order in both scenes. Two exceptions: paths of one
// batch are blended together before they reach the target, so a change elsewhere that splits
// or joins their batches changes their pixels; and glass reads the whole frame.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "davi-linux/render/cpu_renderer.h"

namespace davi_linux::render {

namespace {

using davi::geometry::Bounds;
using davi::scene::Scene;
using Rect = Bounds<ScaledPixels>;

// Pixels a rectangle can touch through a transformation, with a pixel of margin; nothing for
// an empty rectangle, everything for one that is not finite.
PixelRect area_of(const Rect& r, const davi::scene::TransformationMatrix& m, const PixelRect& all) {
  const float x0 = r.origin.x.value, y0 = r.origin.y.value;
  const float x1 = x0 + r.size.width.value, y1 = y0 + r.size.height.value;
  const std::array<std::array<float, 2>, 4> corners = {{{x0, y0}, {x1, y0}, {x0, y1}, {x1, y1}}};
  float lo_x = INFINITY, lo_y = INFINITY, hi_x = -INFINITY, hi_y = -INFINITY;
  for (const auto& [x, y] : corners) {
    const float tx = m.rotation_scale[0][0] * x + m.rotation_scale[0][1] * y + m.translation[0];
    const float ty = m.rotation_scale[1][0] * x + m.rotation_scale[1][1] * y + m.translation[1];
    if (!std::isfinite(tx) || !std::isfinite(ty)) return all;
    lo_x = std::min(lo_x, tx), lo_y = std::min(lo_y, ty);
    hi_x = std::max(hi_x, tx), hi_y = std::max(hi_y, ty);
  }
  const auto clamp = [](float v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  return {clamp(std::floor(lo_x) - 1, all.x0, all.x1), clamp(std::floor(lo_y) - 1, all.y0, all.y1),
          clamp(std::ceil(hi_x) + 1, all.x0, all.x1), clamp(std::ceil(hi_y) + 1, all.y0, all.y1)};
}

PixelRect intersect(const PixelRect& a, const PixelRect& b) {
  return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}
void add(PixelRect& damage, const PixelRect& area) {
  if (area.empty()) return;
  damage = damage.empty() ? area
                          : PixelRect{std::min(damage.x0, area.x0), std::min(damage.y0, area.y0),
                                      std::max(damage.x1, area.x1), std::max(damage.y1, area.y1)};
}

// A record's area: its bounds (a shadow's drawn area) through its transformation,
// cut to its content mask's rectangle.
template <typename Record>
PixelRect area_of(const Record& record, const PixelRect& all) {
  const davi::scene::TransformationMatrix unit;
  const PixelRect mask = area_of(record.content_mask.bounds, unit, all);
  if constexpr (std::is_same_v<Record, davi::scene::Shadow>) {
    return intersect(area_of(shadow_area(record), record.transformation, all), mask);
  } else if constexpr (std::is_same_v<Record, davi::scene::Underline> ||
                       std::is_same_v<Record, davi::scene::Surface>) {
    return intersect(area_of(record.bounds, unit, all), mask);
  } else if constexpr (std::is_same_v<Record, davi::scene::Path>) {
    return intersect(area_of(record.bounds, unit, all), mask);
  } else {
    return intersect(area_of(record.bounds, record.transformation, all), mask);
  }
}

bool same(const davi::scene::Path& a, const davi::scene::Path& b) {
  return a.vertices.size() == b.vertices.size() &&
         (a.vertices.empty() || std::memcmp(a.vertices.data(), b.vertices.data(),
                                            a.vertices.size() * sizeof(a.vertices[0])) == 0) &&
         std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) == 0 && a.fill == b.fill &&
         a.order == b.order && std::memcmp(&a.content_mask, &b.content_mask, sizeof a.content_mask) == 0;
}
// The GPU records have fixed layouts with explicit padding: compared byte for byte.
template <typename Record>
bool same(const Record& a, const Record& b) {
  static_assert(std::is_trivially_copyable_v<Record>);
  return std::memcmp(&a, &b, sizeof(Record)) == 0;
}

// Adds the areas of the records that differ at an index, or exist in one list only. Whether
// any did is returned.
template <typename Record>
bool add_differences(PixelRect& damage, const std::vector<Record>& before,
                     const std::vector<Record>& after, const PixelRect& all) {
  bool any = false;
  for (std::size_t i = 0; i < std::max(before.size(), after.size()); ++i) {
    if (i < before.size() && i < after.size() && same(before[i], after[i])) continue;
    any = true;
    if (i < before.size()) add(damage, area_of(before[i], all));
    if (i < after.size()) add(damage, area_of(after[i], all));
  }
  return any;
}

}  // namespace

PixelRect scene_damage(const Scene& before, const Scene& after, std::int32_t width,
                       std::int32_t height) {
  const PixelRect all{0, 0, std::max(width, 0), std::max(height, 0)};
  PixelRect damage;
  bool any = false;
  any |= add_differences(damage, before.shadows(), after.shadows(), all);
  any |= add_differences(damage, before.quads(), after.quads(), all);
  any |= add_differences(damage, before.glasses(), after.glasses(), all);
  any |= add_differences(damage, before.paths(), after.paths(), all);
  any |= add_differences(damage, before.underlines(), after.underlines(), all);
  any |= add_differences(damage, before.monochrome_sprites(), after.monochrome_sprites(), all);
  any |= add_differences(damage, before.subpixel_sprites(), after.subpixel_sprites(), all);
  any |= add_differences(damage, before.polychrome_sprites(), after.polychrome_sprites(), all);
  // A video surface's planes change behind the same record: surfaces always count.
  for (const Scene* scene : {&before, &after}) {
    for (const auto& surface : scene->surfaces()) add(damage, area_of(surface, all)), any = true;
  }
  if (!any) return damage;
  if (!before.glasses().empty() || !after.glasses().empty()) return all;
  for (const Scene* scene : {&before, &after}) {
    for (const auto& path : scene->paths()) add(damage, area_of(path, all));
  }
  return damage;
}

}  // namespace davi_linux::render

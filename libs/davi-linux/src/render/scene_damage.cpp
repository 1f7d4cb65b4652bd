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
#include <map>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <vector>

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

bool same_triangles(const davi::scene::Path& a, const davi::scene::Path& b) {
  if (a.shared_vertices || b.shared_vertices) {
    return a.shared_vertices == b.shared_vertices && a.shared_offset == b.shared_offset &&
           a.shared_scale == b.shared_scale;
  }
  return a.vertices.size() == b.vertices.size() &&
         (a.vertices.empty() || std::memcmp(a.vertices.data(), b.vertices.data(),
                                            a.vertices.size() * sizeof(a.vertices[0])) == 0);
}

bool same(const davi::scene::Path& a, const davi::scene::Path& b) {
  return same_triangles(a, b) &&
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

template <typename Record>
bool same_lists(const std::vector<Record>& before, const std::vector<Record>& after) {
  if (before.size() != after.size()) return false;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (!same(before[i], after[i])) return false;
  }
  return true;
}

// Scenes equal record for record but for the planes some surfaces show (a video's new picture):
// batches and order are those of `before`, so only those surfaces' pixels change. Their area
// (empty when no plane changed); none when anything else differs. A plane is compared by
// identity: the scene kept for the comparison holds it, so it cannot be rewritten meanwhile.
std::optional<PixelRect> planes_only_damage(const Scene& before, const Scene& after, const PixelRect& all) {
  const auto& was = before.surfaces();
  const auto& now = after.surfaces();
  if (was.size() != now.size()) return std::nullopt;
  PixelRect damage;
  for (std::size_t i = 0; i < was.size(); ++i) {
    const davi::scene::Surface& a = was[i];
    const davi::scene::Surface& b = now[i];
    if (std::memcmp(&a.bounds, &b.bounds, sizeof a.bounds) != 0 || a.order != b.order ||
        std::memcmp(&a.content_mask, &b.content_mask, sizeof a.content_mask) != 0 ||
        a.yuv_color_matrix_type != b.yuv_color_matrix_type)
      return std::nullopt;
    if (a.y_texture != b.y_texture || a.uv_texture != b.uv_texture) add(damage, area_of(b, all));
  }
  if (!same_lists(before.shadows(), after.shadows()) || !same_lists(before.quads(), after.quads()) ||
      !same_lists(before.glasses(), after.glasses()) || !same_lists(before.paths(), after.paths()) ||
      !same_lists(before.underlines(), after.underlines()) ||
      !same_lists(before.monochrome_sprites(), after.monochrome_sprites()) ||
      !same_lists(before.subpixel_sprites(), after.subpixel_sprites()) ||
      !same_lists(before.polychrome_sprites(), after.polychrome_sprites()))
    return std::nullopt;
  // Glass reads the frame behind it.
  if (!damage.empty() && !after.glasses().empty()) return all;
  return damage;
}

}  // namespace

PixelRect scene_damage(const Scene& before, const Scene& after, std::int32_t width,
                       std::int32_t height) {
  const PixelRect all{0, 0, std::max(width, 0), std::max(height, 0)};
  if (const std::optional<PixelRect> planes = planes_only_damage(before, after, all)) return *planes;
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

// [Scroll]
//
// frame_damage. After the scroll area's pixels move dy rows, a pixel P of the area whose source
// P - dy lies in it holds what P - dy held. That is P's colour in `after` when the records over P
// in `after` are, in the same order, the records over P - dy in `before` moved by dy and shading
// the same there: moved records only, any other record's area being drawn. Outside the area the
// plain rule holds for the records kept in place. So: pair every record of `after` with a moved
// or an unchanged one of `before`, drop pairs that change order against an overlapping pair of
// their kind, and draw the areas of the rest (a `before` record's also moved by dy, where its
// pixels went).

namespace davi_linux::render {

namespace {

using davi::scene::PrimitiveKind;

// Pixels whose centre lies within the clip, as the rasteriser keeps them.
PixelRect clip_pixels(const Rect& clip, const PixelRect& all) {
  const float x0 = clip.origin.x.value, y0 = clip.origin.y.value;
  const float x1 = x0 + clip.size.width.value, y1 = y0 + clip.size.height.value;
  if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) {
    return std::isnan(x0 + y0 + x1 + y1) ? PixelRect{} : all;
  }
  const auto clamp = [](float v, std::int32_t lo, std::int32_t hi) {
    return static_cast<std::int32_t>(std::clamp(v, static_cast<float>(lo), static_cast<float>(hi)));
  };
  return intersect({clamp(std::ceil(x0 - 0.5f), all.x0, all.x1), clamp(std::ceil(y0 - 0.5f), all.y0, all.y1),
                    clamp(std::floor(x1 - 0.5f) + 1, all.x0, all.x1),
                    clamp(std::floor(y1 - 0.5f) + 1, all.y0, all.y1)},
                   all);
}

bool contains(const PixelRect& outer, const PixelRect& inner) {
  return inner.empty() || (inner.x0 >= outer.x0 && inner.y0 >= outer.y0 && inner.x1 <= outer.x1 &&
                           inner.y1 <= outer.y1);
}
PixelRect moved(PixelRect r, std::int32_t dy) {
  if (r.empty()) return r;
  r.y0 += dy, r.y1 += dy;
  return r;
}

// One record of a scene.
struct Item {
  PrimitiveKind kind{};
  std::uint32_t index = 0;    // in its kind list
  std::uint32_t ordinal = 0;  // in drawing order
  PixelRect area;             // pixels it can touch
  float y = 0;                // its bounds' top
  std::uint64_t shape = 0;    // shape_hash
  std::int32_t partner = -1;  // the item of the other scene it is paired with
  bool moved = false;         // paired with a moved record
  bool mask_moved = false;    // and its clip moved too
};

// On the grid where moving by whole rows keeps every difference the shading takes exact.
bool on_grid(float v) {
  return std::fabs(v) <= 16384.0f && v * 128.0f == std::floor(v * 128.0f);
}
bool on_grid(const Rect& r) { return on_grid(r.origin.y.value) && on_grid(r.size.height.value); }

bool is_identity(const davi::scene::TransformationMatrix& m) {
  return m.rotation_scale[0][0] == 1 && m.rotation_scale[0][1] == 0 &&
         m.rotation_scale[1][0] == 0 && m.rotation_scale[1][1] == 1 && m.translation[0] == 0 &&
         m.translation[1] == 0;
}

template <typename Record>
constexpr bool kMovable = std::is_same_v<Record, davi::scene::Shadow> ||
                          std::is_same_v<Record, davi::scene::Quad> ||
                          std::is_same_v<Record, davi::scene::Underline> ||
                          std::is_same_v<Record, davi::scene::MonochromeSprite> ||
                          std::is_same_v<Record, davi::scene::SubpixelSprite> ||
                          std::is_same_v<Record, davi::scene::PolychromeSprite>;

// The record with its draw order cleared and its vertical position moved by dy (its clip too when
// `mask` is set).
template <typename Record>
Record shifted(Record r, float dy, bool mask) {
  r.order = 0;
  r.bounds.origin.y.value += dy;
  if constexpr (std::is_same_v<Record, davi::scene::Shadow>) r.element_bounds.origin.y.value += dy;
  if (mask) {
    r.content_mask.bounds.origin.y.value += dy;
    r.content_mask.sdf_bounds.origin.y.value += dy;
  }
  return r;
}

// Whether a record's pixels move with it by whole rows, its clip moving too or not.
template <typename Record>
bool can_move(const Record& r, bool mask_moves) {
  if constexpr (!std::is_same_v<Record, davi::scene::Underline>) {
    if (!is_identity(r.transformation)) return false;
  }
  if (!on_grid(r.bounds)) return false;
  if constexpr (std::is_same_v<Record, davi::scene::Shadow>) {
    if (!on_grid(r.element_bounds)) return false;
  }
  if constexpr (std::is_same_v<Record, davi::scene::Quad>) {
    if (r.fill.fill_type == 1 || r.fill.fill_type == 2) return false;  // dithered where it lies
  }
  if (mask_moves) return on_grid(r.content_mask.bounds) && on_grid(r.content_mask.sdf_bounds);
  return !r.content_mask.is_rounded();
}

std::uint64_t hash_bytes(const void* data, std::size_t size, std::uint64_t seed) {
  // Four independent multiply-xor lanes over 64-bit words, folded: records are up to 600 bytes
  // and every record of both scenes is hashed once per frame.
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint64_t lane[4] = {seed ^ 0x9e3779b97f4a7c15ull, seed + 0x632be59bd9b4e019ull,
                           seed ^ 0xc2b2ae3d27d4eb4full, seed + 0x165667b19e3779f9ull};
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    for (int k = 0; k < 4; ++k) {
      std::uint64_t w;
      std::memcpy(&w, p + i + static_cast<std::size_t>(k) * 8, 8);
      lane[k] = (lane[k] ^ w) * 0x9fb21c651e98df25ull;
      lane[k] ^= lane[k] >> 31;
    }
  }
  std::uint64_t h = lane[0] ^ (lane[1] * 31) ^ (lane[2] * 127) ^ (lane[3] * 8191);
  for (; i < size; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  return h;
}

template <typename Record>
std::uint64_t hash_record(const Record& r, PrimitiveKind kind) {
  return hash_bytes(&r, sizeof r, static_cast<std::uint64_t>(kind) + 1);
}

// Hash of a record where nothing that a scroll changes counts: order, clip, vertical position.
template <typename Record>
std::uint64_t shape_hash(Record r, PrimitiveKind kind) {
  r = shifted(r, -r.bounds.origin.y.value, false);
  r.content_mask = {};
  return hash_record(r, kind);
}

class Scroll {
 public:
  Scroll(const Scene& before, const Scene& after, std::int32_t width, std::int32_t height)
      : before_(before), after_(after), all_{0, 0, std::max(width, 0), std::max(height, 0)} {
    collect(before_, old_);
    collect(after_, new_);
  }

  FrameDamage damage() {
    if (!before_.glasses().empty() || !after_.glasses().empty()) {
      FrameDamage whole;
      whole.rects.push_back(all_);
      return whole;
    }
    const std::int32_t dy = vote();
    FrameDamage result = damage_for(dy);
    if (dy != 0 && result.scroll_dy == 0) result = damage_for(0);
    return result;
  }

 private:
  template <typename F>
  static void for_each_list(const Scene& scene, F&& f) {
    f(PrimitiveKind::Shadow, scene.shadows());
    f(PrimitiveKind::Quad, scene.quads());
    f(PrimitiveKind::Underline, scene.underlines());
    f(PrimitiveKind::MonochromeSprite, scene.monochrome_sprites());
    f(PrimitiveKind::SubpixelSprite, scene.subpixel_sprites());
    f(PrimitiveKind::PolychromeSprite, scene.polychrome_sprites());
  }
  template <typename F>
  decltype(auto) with_record(const Scene& scene, const Item& item, F&& f) const {
    switch (item.kind) {
      case PrimitiveKind::Shadow: return f(scene.shadows()[item.index]);
      case PrimitiveKind::Quad: return f(scene.quads()[item.index]);
      case PrimitiveKind::Underline: return f(scene.underlines()[item.index]);
      case PrimitiveKind::MonochromeSprite: return f(scene.monochrome_sprites()[item.index]);
      case PrimitiveKind::SubpixelSprite: return f(scene.subpixel_sprites()[item.index]);
      default: return f(scene.polychrome_sprites()[item.index]);
    }
  }

  // A record's area with its clip taken as exactly as the rasteriser takes it.
  template <typename Record>
  PixelRect pixels_of(const Record& r) const {
    const PixelRect clip = clip_pixels(r.content_mask.bounds, all_);
    if constexpr (std::is_same_v<Record, davi::scene::Shadow>) {
      return intersect(area_of(shadow_area(r), r.transformation, all_), clip);
    } else if constexpr (std::is_same_v<Record, davi::scene::Underline>) {
      return intersect(area_of(r.bounds, davi::scene::TransformationMatrix{}, all_), clip);
    } else {
      return intersect(area_of(r.bounds, r.transformation, all_), clip);
    }
  }

  void collect(const Scene& scene, std::vector<Item>& items) {
    // Drawing order: the position in the batch sequence.
    std::vector<std::uint32_t> ordinals[davi::scene::kPrimitiveKindCount];
    std::uint32_t next = 0;
    auto batches = davi::scene::batches(scene);
    while (const auto batch = batches.next()) {
      auto& list = ordinals[static_cast<std::size_t>(batch->kind)];
      list.resize(std::max(list.size(), batch->end));
      for (std::size_t i = batch->start; i < batch->end; ++i) list[i] = next++;
    }
    for_each_list(scene, [&](PrimitiveKind kind, const auto& records) {
      const auto& order = ordinals[static_cast<std::size_t>(kind)];
      for (std::size_t i = 0; i < records.size(); ++i) {
        Item item;
        item.kind = kind;
        item.index = static_cast<std::uint32_t>(i);
        item.ordinal = order[i];
        item.area = pixels_of(records[i]);
        item.y = records[i].bounds.origin.y.value;
        item.shape = shape_hash(records[i], kind);
        items.push_back(item);
      }
    });
  }

  // The whole-row distance most records moved by; 0 when none stands out.
  std::int32_t vote() {
    for (std::uint32_t i = 0; i < old_.size(); ++i) shapes_[old_[i].shape].push_back(i);
    std::unordered_map<std::int32_t, std::uint32_t> votes;
    for (const Item& item : new_) {
      const auto found = shapes_.find(item.shape);
      if (found == shapes_.end() || found->second.size() > 4) continue;  // too common to tell
      for (const std::uint32_t o : found->second) {
        const float d = item.y - old_[o].y;
        if (d == 0 || !(std::fabs(d) < static_cast<float>(all_.y1)) || d != std::floor(d)) continue;
        ++votes[static_cast<std::int32_t>(d)];
      }
    }
    std::int32_t best = 0;
    std::uint32_t best_votes = 0;
    for (const auto& [d, n] : votes) {
      if (n > best_votes || (n == best_votes && std::abs(d) < std::abs(best))) best = d, best_votes = n;
    }
    return best_votes >= 4 ? best : 0;
  }

  // Pairs the records, moved by dy or kept in place; records of one shape are the candidates.
  void pair(std::int32_t dy) {
    for (Item& item : old_) item.partner = -1, item.moved = item.mask_moved = false;
    for (Item& item : new_) item.partner = -1, item.moved = item.mask_moved = false;
    std::vector<std::uint32_t> by_ordinal(new_.size());
    for (std::uint32_t i = 0; i < new_.size(); ++i) by_ordinal[i] = i;
    std::sort(by_ordinal.begin(), by_ordinal.end(),
              [&](std::uint32_t a, std::uint32_t b) { return new_[a].ordinal < new_[b].ordinal; });
    const float d = static_cast<float>(dy);
    for (const std::uint32_t n : by_ordinal) {
      Item& item = new_[n];
      const auto found = shapes_.find(item.shape);
      if (found == shapes_.end()) continue;
      with_record(after_, item, [&](const auto& r) {
        using Record = std::decay_t<decltype(r)>;
        const Record key = shifted(r, 0, false);
        const auto match = [&](std::uint32_t o, float by, bool mask) {
          const Record expected = shifted(before_records<Record>()[old_[o].index], by, mask);
          if (std::memcmp(&expected, &key, sizeof key) != 0) return false;
          item.partner = static_cast<std::int32_t>(o);
          old_[o].partner = static_cast<std::int32_t>(n);
          item.moved = old_[o].moved = by != 0;
          item.mask_moved = old_[o].mask_moved = by != 0 && mask;
          return true;
        };
        // Moved first: inside the scroll area a kept record is drawn anyway.
        std::size_t scanned = 0;
        if (dy != 0) {
          for (const std::uint32_t o : found->second) {
            if (++scanned > 256) break;
            if (old_[o].partner >= 0 || old_[o].kind != item.kind || old_[o].y + d != item.y) continue;
            const Record& source = before_records<Record>()[old_[o].index];
            if ((can_move(source, true) && match(o, d, true)) ||
                (can_move(source, false) && match(o, d, false))) {
              return;
            }
          }
        }
        scanned = 0;
        for (const std::uint32_t o : found->second) {
          if (++scanned > 256) break;
          if (old_[o].partner >= 0 || old_[o].kind != item.kind || old_[o].y != item.y) continue;
          if (match(o, 0, false)) return;
        }
      });
    }
  }

  template <typename Record>
  const std::vector<Record>& before_records() const {
    if constexpr (std::is_same_v<Record, davi::scene::Shadow>) return before_.shadows();
    else if constexpr (std::is_same_v<Record, davi::scene::Quad>) return before_.quads();
    else if constexpr (std::is_same_v<Record, davi::scene::Underline>) return before_.underlines();
    else if constexpr (std::is_same_v<Record, davi::scene::MonochromeSprite>) return before_.monochrome_sprites();
    else if constexpr (std::is_same_v<Record, davi::scene::SubpixelSprite>) return before_.subpixel_sprites();
    else return before_.polychrome_sprites();
  }

  void unpair(Item& item) {
    if (item.partner < 0) return;
    Item& other = &item >= new_.data() && &item < new_.data() + new_.size()
                      ? old_[static_cast<std::size_t>(item.partner)]
                      : new_[static_cast<std::size_t>(item.partner)];
    other.partner = -1, other.moved = other.mask_moved = false;
    item.partner = -1, item.moved = item.mask_moved = false;
  }

  // The scroll area: the pixels of the clip most moved records stay inside, or, when they all
  // move with their clips, of everything they cover. Pairs that leave it are undone.
  PixelRect scroll_area() {
    std::map<std::array<std::int32_t, 4>, std::size_t> clips;
    for (const Item& item : new_) {
      if (!item.moved || item.mask_moved) continue;
      const PixelRect clip = with_record(after_, item, [&](const auto& r) {
        return clip_pixels(r.content_mask.bounds, all_);
      });
      ++clips[{clip.x0, clip.y0, clip.x1, clip.y1}];
    }
    PixelRect area;
    if (!clips.empty()) {
      const auto most = std::max_element(clips.begin(), clips.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
      });
      area = {most->first[0], most->first[1], most->first[2], most->first[3]};
    } else {
      for (const Item& item : new_) {
        if (!item.moved) continue;
        add(area, item.area);
        add(area, old_[static_cast<std::size_t>(item.partner)].area);
      }
    }
    for (Item& item : new_) {
      if (!item.moved) continue;
      const Item& source = old_[static_cast<std::size_t>(item.partner)];
      bool fits = contains(area, item.area) && contains(area, source.area);
      if (fits && !item.mask_moved) {
        fits = with_record(after_, item, [&](const auto& r) {
          return contains(clip_pixels(r.content_mask.bounds, all_), area);
        });
      }
      if (!fits) unpair(item);
    }
    return area;
  }

  // Undoes pairs drawn in another order than a pair of the same class (moved or kept) over
  // some of the same pixels, tiles of 32 pixels standing for overlap.
  void keep_order() {
    constexpr std::int32_t kTile = 32;
    const std::int32_t columns = (all_.x1 + kTile - 1) / kTile;
    const std::int32_t rows = (all_.y1 + kTile - 1) / kTile;
    std::vector<std::int64_t> latest[2];
    for (auto& l : latest) l.assign(static_cast<std::size_t>(std::max(columns * rows, 0)), -1);
    std::vector<std::uint32_t> by_ordinal;
    for (std::uint32_t i = 0; i < new_.size(); ++i) {
      if (new_[i].partner >= 0) by_ordinal.push_back(i);
    }
    std::sort(by_ordinal.begin(), by_ordinal.end(),
              [&](std::uint32_t a, std::uint32_t b) { return new_[a].ordinal < new_[b].ordinal; });
    for (const std::uint32_t n : by_ordinal) {
      Item& item = new_[n];
      if (item.area.empty()) continue;
      auto& tiles = latest[item.moved ? 1 : 0];
      const std::int64_t was = old_[static_cast<std::size_t>(item.partner)].ordinal;
      const std::int32_t tx0 = item.area.x0 / kTile, tx1 = (item.area.x1 - 1) / kTile;
      const std::int32_t ty0 = item.area.y0 / kTile, ty1 = (item.area.y1 - 1) / kTile;
      bool in_order = true;
      for (std::int32_t ty = ty0; ty <= ty1 && in_order; ++ty) {
        for (std::int32_t tx = tx0; tx <= tx1; ++tx) {
          if (tiles[static_cast<std::size_t>(ty * columns + tx)] >= was) in_order = false;
        }
      }
      if (!in_order) {
        unpair(item);
        continue;
      }
      for (std::int32_t ty = ty0; ty <= ty1; ++ty) {
        for (std::int32_t tx = tx0; tx <= tx1; ++tx) tiles[static_cast<std::size_t>(ty * columns + tx)] = was;
      }
    }
  }

  FrameDamage damage_for(std::int32_t dy) {
    pair(dy);
    PixelRect area;
    if (dy != 0) area = scroll_area();
    keep_order();
    std::size_t moved_pairs = 0;
    for (const Item& item : new_) moved_pairs += item.moved ? 1 : 0;
    FrameDamage result;
    if (dy != 0 && (moved_pairs == 0 || area.empty())) return result;  // no scroll after all
    std::vector<PixelRect> rects;
    const auto draw = [&](const PixelRect& r) {
      if (!r.empty()) rects.push_back(r);
    };
    if (dy != 0) {
      result.scroll_area = area;
      result.scroll_dy = dy;
      draw(dy > 0 ? PixelRect{area.x0, area.y0, area.x1, std::min(area.y0 + dy, area.y1)}
                  : PixelRect{area.x0, std::max(area.y1 + dy, area.y0), area.x1, area.y1});
    }
    // Where a record of `before` was (outside the area) and where the scroll took its pixels.
    const auto gone = [&](const PixelRect& r) {
      if (!contains(area, r)) draw(r);
      if (dy != 0) draw(intersect(moved(r, dy), area));
    };
    bool changed = dy != 0;
    for (const Item& item : new_) {
      if (item.partner < 0) {
        draw(item.area), changed = true;
      } else if (!item.moved && dy != 0) {
        draw(intersect(item.area, area));
        draw(intersect(moved(item.area, dy), area));
      }
    }
    for (const Item& item : old_) {
      if (item.partner < 0) gone(item.area), changed = true;
    }
    // Paths are blended in batches, surfaces change behind the same record: as scene_damage.
    changed = changed || !equal_paths();
    for (const Scene* scene : {&before_, &after_}) {
      for (const auto& surface : scene->surfaces()) {
        changed = true;
        if (scene == &before_) gone(area_of(surface, all_)); else draw(area_of(surface, all_));
      }
    }
    if (changed) {
      for (const auto& path : before_.paths()) gone(area_of(path, all_));
      for (const auto& path : after_.paths()) draw(area_of(path, all_));
    }
    result.rects = merged(std::move(rects));
    return result;
  }

  bool equal_paths() const {
    if (before_.paths().size() != after_.paths().size()) return false;
    for (std::size_t i = 0; i < before_.paths().size(); ++i) {
      if (!same(before_.paths()[i], after_.paths()[i])) return false;
    }
    return true;
  }

  // Few rectangles: those inside another dropped, overlapping ones joined, then the two whose
  // union adds the least joined until eight are left. Beyond 64 the bounding rectangle.
  std::vector<PixelRect> merged(std::vector<PixelRect> rects) const {
    constexpr std::size_t kMaxRects = 8;
    const auto size = [](const PixelRect& r) {
      return static_cast<std::int64_t>(r.x1 - r.x0) * static_cast<std::int64_t>(r.y1 - r.y0);
    };
    const auto joined = [](const PixelRect& a, const PixelRect& b) {
      return PixelRect{std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1),
                       std::max(a.y1, b.y1)};
    };
    std::sort(rects.begin(), rects.end(),
              [&](const PixelRect& a, const PixelRect& b) { return size(a) > size(b); });
    std::vector<PixelRect> kept;
    for (const PixelRect& r : rects) {
      if (std::none_of(kept.begin(), kept.end(), [&](const PixelRect& k) { return contains(k, r); })) {
        kept.push_back(r);
      }
      if (kept.size() > 64) {
        PixelRect box;
        for (const PixelRect& each : rects) add(box, each);
        return {box};
      }
    }
    for (;;) {
      std::int64_t best = 0;
      std::size_t bi = 0, bj = 0;
      bool found = false, overlapping = false;
      for (std::size_t i = 0; i < kept.size(); ++i) {
        for (std::size_t j = i + 1; j < kept.size(); ++j) {
          const bool overlap = !intersect(kept[i], kept[j]).empty();
          const std::int64_t added = size(joined(kept[i], kept[j])) - size(kept[i]) - size(kept[j]);
          // Overlapping pairs first (no pixel drawn twice), then the cheapest join.
          if (!found || (overlap && !overlapping) || (overlap == overlapping && added < best)) {
            best = added, bi = i, bj = j, found = true, overlapping = overlap;
          }
        }
      }
      if (!found || (!overlapping && best > 0 && kept.size() <= kMaxRects)) break;
      kept[bi] = joined(kept[bi], kept[bj]);
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(bj));
    }
    return kept;
  }

  const Scene& before_;
  const Scene& after_;
  PixelRect all_;
  std::vector<Item> old_, new_;
  std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> shapes_;  // of `before`
};

}  // namespace

FrameDamage frame_damage(const Scene& before, const Scene& after, std::int32_t width,
                         std::int32_t height) {
  const PixelRect all{0, 0, std::max(width, 0), std::max(height, 0)};
  if (const std::optional<PixelRect> planes = planes_only_damage(before, after, all)) {
    FrameDamage result;
    if (!planes->empty()) result.rects.push_back(*planes);
    return result;
  }
  return Scroll(before, after, width, height).damage();
}

}  // namespace davi_linux::render

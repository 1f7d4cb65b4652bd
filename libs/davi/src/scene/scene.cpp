/*
 * Collects one frame's primitives into a list per kind, gives each a draw order, and hands them
 * back as batches in drawing order. Insertion drops what is clipped away, takes an order from the
 * bounds tree or the open layer, and stores the record twice: in its kind's list for drawing and
 * in the paint operations for replay. finish() must sort the lists before a BatchIterator walks
 * them, because the iterator merges lists it assumes are ascending. The text dump goes through
 * that same iterator, and the path helpers at the end work on a span of paths alone.
 */
#include "davi/scene/scene.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <limits>
#include <utility>

namespace davi::scene {

namespace {

bounds_tree::Bounds tree_bounds(const Bounds<ScaledPixels>& b) {
  return {b.origin.x.value, b.origin.y.value, b.size.width.value, b.size.height.value};
}

// Sorts `records` by `key`, equal keys keeping their order, without the temporary buffer
// std::stable_sort allocates: (key, position) pairs sort in `scratch`, then the records move
// into place along the cycles of that permutation.
template <typename Record, typename Key>
void stable_sort_by(std::vector<Record>& records, std::vector<Scene::SortEntry>& scratch,
                    Key key) {
  if (records.size() < 2) return;
  const auto by_key = [&](const Record& a, const Record& b) { return key(a) < key(b); };
  // Lists that are already in order skip both the scratch fill and the moves.
  if (std::is_sorted(records.begin(), records.end(), by_key)) return;
  scratch.clear();
  for (std::size_t i = 0; i < records.size(); ++i) scratch.push_back({key(records[i]), i});
  // std::sort may reorder equal keys, so the original position breaks ties and makes the result
  // stable.
  std::sort(scratch.begin(), scratch.end(), [](const Scene::SortEntry& a, const Scene::SortEntry& b) {
    return a.key < b.key || (a.key == b.key && a.position < b.position);
  });
  // After the sort, scratch[i].position names the record that belongs at i. With keys 3, 1, 2 the
  // positions read 1, 2, 0: the first record is held, slot 0 takes record 1, slot 1 takes record
  // 2, and slot 2 takes the held one, which closes the cycle.
  for (std::size_t start = 0; start < records.size(); ++start) {
    if (scratch[start].position == start) continue;  // in place, or moved by an earlier cycle
    Record held = std::move(records[start]);
    for (std::size_t at = start;;) {
      const std::size_t from = scratch[at].position;
      // Marks the slot as settled, so the outer loop does not start the same cycle again. The old
      // value must be read into `from` first.
      scratch[at].position = at;
      if (from == start) {
        records[at] = std::move(held);
        break;
      }
      records[at] = std::move(records[from]);
      at = from;
    }
  }
}

template <typename Record>
void sort_by_order(std::vector<Record>& records, std::vector<Scene::SortEntry>& scratch) {
  stable_sort_by(records, scratch, [](const Record& r) { return std::uint64_t{r.order}; });
}

// Packs the order above the tile id, so order decides first and sprites of equal order are grouped
// by tile. Order 1 with tile 900 still sorts before order 2 with tile 7.
template <typename Sprite>
void sort_sprites(std::vector<Sprite>& sprites, std::vector<Scene::SortEntry>& scratch) {
  stable_sort_by(sprites, scratch, [](const Sprite& s) {
    return (std::uint64_t{s.order} << 32) | s.tile.tile_id;
  });
}

bool is_sprite(PrimitiveKind kind) {
  return kind == PrimitiveKind::MonochromeSprite || kind == PrimitiveKind::SubpixelSprite ||
         kind == PrimitiveKind::PolychromeSprite;
}

// Kinds without a tile get a default id; BatchIterator::next asks for sprites alone. The index
// must be within that kind's list.
AtlasTextureId texture_at(const Scene& scene, PrimitiveKind kind, std::size_t index) {
  switch (kind) {
    case PrimitiveKind::MonochromeSprite: return scene.monochrome_sprites()[index].tile.texture_id;
    case PrimitiveKind::SubpixelSprite: return scene.subpixel_sprites()[index].tile.texture_id;
    case PrimitiveKind::PolychromeSprite: return scene.polychrome_sprites()[index].tile.texture_id;
    default: break;
  }
  return {};
}

}  // namespace

// Adds one primitive to the list of its kind and to the paint operations. A primitive whose bounds
// lie wholly outside its content mask leaves no trace in either, so it takes no order and is
// absent from a later replay.
void Scene::insert_primitive(Primitive primitive) {
  const Bounds<ScaledPixels> bounds = primitive.bounds();
  const Bounds<ScaledPixels> clipped = bounds.intersect(primitive.content_mask().bounds);
  if (clipped.size.is_empty()) return;

  // Outside a layer, the tree gives an order for the unclipped bounds. Inside one, primitives
  // share the innermost layer's order and do not enter the tree, so their relative order comes
  // from their kind and, within a kind, from the sort in finish().
  const DrawOrder order =
      layer_stack_.empty() ? bounds_tree_.insert(tree_bounds(bounds)) : layer_stack_.back();
  primitive.set_order(order);

  std::visit(
      [this](auto& record) {
        using Record = std::decay_t<decltype(record)>;
        if constexpr (std::is_same_v<Record, Shadow>) {
          shadows_.push_back(record);
        } else if constexpr (std::is_same_v<Record, Quad>) {
          quads_.push_back(record);
        } else if constexpr (std::is_same_v<Record, Glass>) {
          glasses_.push_back(record);
        } else if constexpr (std::is_same_v<Record, Path>) {
          // The id is the path's index at insertion. It is written through the reference, so the
          // paint operation carries it too, and it no longer has to match the index once finish()
          // has sorted the list.
          record.id = paths_.size();
          paths_.push_back(record);
        } else if constexpr (std::is_same_v<Record, Underline>) {
          underlines_.push_back(record);
        } else if constexpr (std::is_same_v<Record, MonochromeSprite>) {
          monochrome_sprites_.push_back(record);
        } else if constexpr (std::is_same_v<Record, SubpixelSprite>) {
          subpixel_sprites_.push_back(record);
        } else if constexpr (std::is_same_v<Record, PolychromeSprite>) {
          polychrome_sprites_.push_back(record);
        } else {
          static_assert(std::is_same_v<Record, Surface>);
          surfaces_.push_back(record);
        }
      },
      primitive.value());
  // Must come last: the visit above copies the record out of `primitive`, which is moved from
  // here.
  paint_operations_.emplace_back(std::move(primitive));
}

// The layer's order is fixed when it opens and reused for what is inserted until the matching pop.
// A nested layer takes its own order from the tree, and popping it brings back the outer one.
void Scene::push_layer(Bounds<ScaledPixels> bounds) {
  layer_stack_.push_back(bounds_tree_.insert(tree_bounds(bounds)));
  push_paint_operation(StartLayer{bounds});
}

void Scene::pop_layer() {
  // An unmatched pop leaves the empty stack alone, though the EndLayer is still recorded.
  if (!layer_stack_.empty()) layer_stack_.pop_back();
  push_paint_operation(EndLayer{});
}

void Scene::push_paint_operation(PaintOperation operation) {
  paint_operations_.push_back(std::move(operation));
}

// Runs recorded operations through the normal insertion path, so culling is repeated and orders
// are assigned afresh against this scene's tree and layers. The span must not view this scene's
// own paint operations, because the calls append to that vector and may reallocate it.
void Scene::replay(std::span<const PaintOperation> operations) {
  for (const PaintOperation& operation : operations) {
    if (const auto* primitive = std::get_if<Primitive>(&operation)) {
      insert_primitive(*primitive);
    } else if (const auto* layer = std::get_if<StartLayer>(&operation)) {
      push_layer(layer->bounds);
    } else {
      pop_layer();
    }
  }
}

// Swaps both planes of the surfaces whose y texture equals `shown`, and returns how many drawing
// records changed. The paint operations hold separate copies and are updated as well, otherwise a
// replay would bring the old texture back. `shown` is compared again after records have been
// overwritten, so it must not refer to a view stored in this scene.
std::size_t Scene::replace_surface_planes(const TextureView& shown, const TextureView& y,
                                          const TextureView& uv) {
  std::size_t replaced = 0;
  for (Surface& surface : surfaces_) {
    if (surface.y_texture != shown) continue;
    surface.y_texture = y;
    surface.uv_texture = uv;
    ++replaced;
  }
  if (replaced == 0) return 0;
  for (PaintOperation& operation : paint_operations_) {
    auto* primitive = std::get_if<Primitive>(&operation);
    auto* surface = primitive ? std::get_if<Surface>(&primitive->value()) : nullptr;
    if (surface && surface->y_texture == shown) {
      surface->y_texture = y;
      surface->uv_texture = uv;
    }
  }
  return replaced;
}

// The tree and the layer stack are reset along with the lists, so later insertions are not ordered
// against removed content or placed in a layer left open.
void Scene::clear() {
  paint_operations_.clear();
  layer_stack_.clear();
  shadows_.clear();
  quads_.clear();
  glasses_.clear();
  paths_.clear();
  underlines_.clear();
  monochrome_sprites_.clear();
  subpixel_sprites_.clear();
  polychrome_sprites_.clear();
  surfaces_.clear();
  bounds_tree_.clear();
}

// Puts each list in ascending order, as BatchIterator requires. Indices into the lists change
// here, while the paint operations keep their insertion sequence for replay.
void Scene::finish() {
  sort_by_order(shadows_, sort_scratch_);
  sort_by_order(quads_, sort_scratch_);
  sort_by_order(glasses_, sort_scratch_);
  sort_by_order(paths_, sort_scratch_);
  sort_by_order(underlines_, sort_scratch_);
  sort_sprites(monochrome_sprites_, sort_scratch_);
  sort_sprites(subpixel_sprites_, sort_scratch_);
  sort_sprites(polychrome_sprites_, sort_scratch_);
  sort_by_order(surfaces_, sort_scratch_);
}

std::size_t Scene::kind_len(PrimitiveKind kind) const noexcept {
  switch (kind) {
    case PrimitiveKind::Shadow: return shadows_.size();
    case PrimitiveKind::Quad: return quads_.size();
    case PrimitiveKind::Glass: return glasses_.size();
    case PrimitiveKind::Path: return paths_.size();
    case PrimitiveKind::Underline: return underlines_.size();
    case PrimitiveKind::MonochromeSprite: return monochrome_sprites_.size();
    case PrimitiveKind::SubpixelSprite: return subpixel_sprites_.size();
    case PrimitiveKind::PolychromeSprite: return polychrome_sprites_.size();
    case PrimitiveKind::Surface: return surfaces_.size();
  }
  // A value outside the enumerators counts as an empty list.
  return 0;
}

// The index is not checked; callers compare it with kind_len first, as key_of does in
// BatchIterator::next.
DrawOrder Scene::order_at(PrimitiveKind kind, std::size_t i) const noexcept {
  switch (kind) {
    case PrimitiveKind::Shadow: return shadows_[i].order;
    case PrimitiveKind::Quad: return quads_[i].order;
    case PrimitiveKind::Glass: return glasses_[i].order;
    case PrimitiveKind::Path: return paths_[i].order;
    case PrimitiveKind::Underline: return underlines_[i].order;
    case PrimitiveKind::MonochromeSprite: return monochrome_sprites_[i].order;
    case PrimitiveKind::SubpixelSprite: return subpixel_sprites_[i].order;
    case PrimitiveKind::PolychromeSprite: return polychrome_sprites_[i].order;
    case PrimitiveKind::Surface: return surfaces_[i].order;
  }
  return 0;
}

// Merges the sorted lists by looking at the record under each kind's cursor, taking the smallest
// key, and extending the run until another kind has to be drawn. With quads at orders 1, 2, 5 and
// a path at 3, it returns quads 0 to 2 (end excluded), then the path, then the last quad. Equal
// orders go by kind number.
std::optional<PrimitiveBatch> BatchIterator::next() {
  // (order, kind); an exhausted list ranks after every record.
  using Key = std::pair<std::uint64_t, std::size_t>;
  static constexpr std::uint64_t kExhausted = std::numeric_limits<std::uint64_t>::max();
  auto key_of = [this](std::size_t kind, std::size_t index) -> Key {
    const auto k = static_cast<PrimitiveKind>(kind);
    if (index >= scene_->kind_len(k)) return {kExhausted, kind};
    return {scene_->order_at(k, index), kind};
  };

  // Both start above any real key, since even an exhausted list has a smaller kind number. If a
  // single list has records left, `second` carries kExhausted and the run can reach the end of
  // that list.
  Key first{kExhausted, kPrimitiveKindCount};
  Key second{kExhausted, kPrimitiveKindCount};
  for (std::size_t kind = 0; kind < kPrimitiveKindCount; ++kind) {
    const Key key = key_of(kind, cursor_[kind]);
    if (key < first) {
      second = first;
      first = key;
    } else if (key < second) {
      second = key;
    }
  }
  if (first.first == kExhausted) return std::nullopt;

  const auto kind = static_cast<PrimitiveKind>(first.second);
  PrimitiveBatch batch;
  batch.kind = kind;
  batch.start = cursor_[first.second];
  batch.end = batch.start + 1;
  // Set for sprites alone, which makes the texture test in the loop below a no-op for other kinds.
  if (is_sprite(kind)) batch.texture_id = texture_at(*scene_, kind, batch.start);
  const std::size_t len = scene_->kind_len(kind);
  // `second` stays valid throughout the run because the other cursors do not move. At equal orders
  // the run goes on if this kind has the lower number and stops if it has the higher one.
  while (batch.end < len && key_of(first.second, batch.end) < second) {
    // A sprite batch uses one texture; the sprites left over start a batch on the next call.
    if (batch.texture_id && texture_at(*scene_, kind, batch.end) != *batch.texture_id) break;
    ++batch.end;
  }
  cursor_[first.second] = batch.end;
  return batch;
}

// [Dump]
//
// One line per primitive, in the order the renderer draws them:
//   KIND order=N bounds=(x, y, width, height) DETAILS
// with DETAILS by kind:
//   shadow             color=<hsla> [inset]
//   quad               color=<hsla> for a solid fill, else fill=<linear|radial|slash|checkerboard>
//                      and the pattern colour; then border=<hsla> when a border width is not 0
//   glass              color=<tint>
//   path               color=<fill colour>
//   underline          color=<hsla> [wavy]
//   *_sprite           color=<hsla> tile=<tile id> texture=<index> (polychrome: no colour)
//   surface            (nothing)
// Shadows show their element bounds (what clips and orders them). Numbers print in their
// shortest form.

namespace {

void append_bounds(std::string& out, const Bounds<ScaledPixels>& b) {
  out += " bounds=(" + display_f32(b.origin.x.value) + ", " + display_f32(b.origin.y.value) +
         ", " + display_f32(b.size.width.value) + ", " + display_f32(b.size.height.value) + ")";
}

// fill_type doubles as an index into kNames, so the names must follow the numeric values of
// Background::Kind. Values of 5 and up print as unknown instead of reading past the array.
void append_fill(std::string& out, const Fill& fill) {
  static constexpr std::array<std::string_view, 5> kNames = {"solid", "linear", "radial",
                                                             "slash", "checkerboard"};
  if (fill.fill_type == 0) {
    out += " color=" + color::display_string(fill.color);
    return;
  }
  out += " fill=";
  out += fill.fill_type < kNames.size() ? kNames[fill.fill_type] : std::string_view("unknown");
  // Slash and checkerboard fills keep their colour in fill.color, whereas gradients have several
  // stops and print the name alone.
  if (fill.fill_type >= 3) out += " color=" + color::display_string(fill.color);
}

template <typename Sprite>
void append_sprite(std::string& out, const Sprite& sprite, bool with_color) {
  // The requires test lets this template compile for a sprite type that has no color member.
  if constexpr (requires { sprite.color; }) {
    if (with_color) out += " color=" + color::display_string(sprite.color);
  }
  out += " tile=" + std::to_string(sprite.tile.tile_id) +
         " texture=" + std::to_string(sprite.tile.texture_id.index);
}

void append_line(std::string& out, const Scene& scene, PrimitiveKind kind, std::size_t i) {
  auto head = [&out](std::string_view name, DrawOrder order, const Bounds<ScaledPixels>& b) {
    out += name;
    out += " order=" + std::to_string(order);
    append_bounds(out, b);
  };
  switch (kind) {
    case PrimitiveKind::Shadow: {
      const Shadow& s = scene.shadows()[i];
      head("shadow", s.order, s.element_bounds);
      out += " color=" + color::display_string(s.color);
      if (s.inset != 0) out += " inset";
      break;
    }
    case PrimitiveKind::Quad: {
      const Quad& q = scene.quads()[i];
      head("quad", q.order, q.bounds);
      append_fill(out, q.fill);
      const auto& w = q.border_widths;
      if (w.top.value != 0 || w.right.value != 0 || w.bottom.value != 0 || w.left.value != 0)
        out += " border=" + color::display_string(q.border_color);
      break;
    }
    case PrimitiveKind::Glass: {
      const Glass& g = scene.glasses()[i];
      head("glass", g.order, g.bounds);
      out += " color=" + color::display_string(g.tint_color);
      break;
    }
    case PrimitiveKind::Path: {
      const Path& p = scene.paths()[i];
      head("path", p.order, p.bounds);
      append_fill(out, p.fill);
      break;
    }
    case PrimitiveKind::Underline: {
      const Underline& u = scene.underlines()[i];
      head("underline", u.order, u.bounds);
      out += " color=" + color::display_string(u.color);
      if (u.wavy != 0) out += " wavy";
      break;
    }
    case PrimitiveKind::MonochromeSprite: {
      const MonochromeSprite& s = scene.monochrome_sprites()[i];
      head("monochrome_sprite", s.order, s.bounds);
      append_sprite(out, s, true);
      break;
    }
    case PrimitiveKind::SubpixelSprite: {
      const SubpixelSprite& s = scene.subpixel_sprites()[i];
      head("subpixel_sprite", s.order, s.bounds);
      append_sprite(out, s, true);
      break;
    }
    case PrimitiveKind::PolychromeSprite: {
      const PolychromeSprite& s = scene.polychrome_sprites()[i];
      head("polychrome_sprite", s.order, s.bounds);
      append_sprite(out, s, false);
      break;
    }
    case PrimitiveKind::Surface: {
      const Surface& s = scene.surfaces()[i];
      head("surface", s.order, s.bounds);
      break;
    }
  }
  out += '\n';
}

}  // namespace

// Shows the scene as a renderer using BatchIterator would see it, so finish() has to run first for
// the lines to come out in draw order.
std::string scene_dump(const Scene& scene) {
  std::string out;
  BatchIterator it(scene);
  while (const auto batch = it.next())
    for (std::size_t i = batch->start; i < batch->end; ++i) append_line(out, scene, batch->kind, i);
  return out;
}

// Transparent black stands for "not drawn as a glyph sprite": the path is no glyph, or its fill is
// not solid. A solid glyph with zero alpha is treated the same by holds_glyphs.
Hsla glyph_sprite_color(const Path& path) noexcept {
  constexpr auto kSolid = static_cast<std::uint32_t>(style::Background::Kind::Solid);
  if (!path.glyph || path.fill.fill_type != kSolid) return color::transparent_black();
  return path.fill.color;
}

bool holds_glyphs(std::span<const Path> paths) noexcept {
  return std::any_of(paths.begin(), paths.end(),
                     [](const Path& p) { return glyph_sprite_color(p).a > 0.0f; });
}

// Splits the paths into consecutive passes and returns each pass's end index, excluded. Two red
// glyphs, a plain path and a blue glyph give 2, 3, 4. Just neighbours are compared, so red, blue,
// red makes three passes.
std::vector<std::size_t> path_pass_ends(std::span<const Path> paths) {
  std::vector<std::size_t> ends;
  if (paths.empty()) return ends;
  // Without visible glyphs a single pass covers everything; the braces make a list holding that
  // one number.
  if (!holds_glyphs(paths)) return {paths.size()};
  for (std::size_t i = 1; i <= paths.size(); ++i) {
    // The size test comes first so that paths[i] is not read past the end.
    if (i == paths.size() || glyph_sprite_color(paths[i]) != glyph_sprite_color(paths[i - 1]))
      ends.push_back(i);
  }
  return ends;
}

// Unites the clipped bounds of the paths and grows the result outwards to whole pixels. An x of
// 1.2 with width 3.5 ends at 4.7, so it becomes x 1 with width 4.
Bounds<ScaledPixels> whole_pixel_bounds(std::span<const Path> paths) noexcept {
  if (paths.empty()) return {};
  const auto clipped = [](const Path& p) { return p.bounds.intersect(p.content_mask.bounds); };
  Bounds<ScaledPixels> all = clipped(paths.front());
  for (const Path& p : paths.subspan(1)) all = all.union_(clipped(p));
  // An empty union is returned unrounded, since growing it could turn nothing into a pixel: zero
  // width at 1.5 would become 1 to 2. The negated comparison catches NaN sizes too.
  if (!(all.size.width.value > 0.0f) || !(all.size.height.value > 0.0f)) return all;
  const float x0 = std::floor(all.origin.x.value), y0 = std::floor(all.origin.y.value);
  const float x1 = std::ceil(all.origin.x.value + all.size.width.value);
  const float y1 = std::ceil(all.origin.y.value + all.size.height.value);
  return Bounds<ScaledPixels>::from_xywh(ScaledPixels(x0), ScaledPixels(y0), ScaledPixels(x1 - x0),
                                         ScaledPixels(y1 - y0));
}

}  // namespace davi::scene

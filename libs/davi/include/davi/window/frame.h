#pragma once
// Frame records: what one frame of a window registered while it was prepainted and painted.
//
// A window keeps two: the rendered frame (on screen; answers hit tests) and the next frame
// (being drawn). Every list of the next frame only grows during a draw, so a PrepaintIndex or
// PaintIndex taken before and after an element's phase brackets exactly what its subtree
// registered; Window::reuse_prepaint and Window::reuse_paint carry such a range of the
// rendered frame into the next one for cached views. The deferred-draw list is the exception:
// the deferred passes take it out per level (see Window::prepaint_deferred_draws).
//
// Lists the input, tooltip and focus code register into join FrameRecord, PrepaintIndex and
// PaintIndex as those arrive; each needs its copy (or move) in the two reuse operations and its
// emptying in clear().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "davi/app/entity.h"
#include "davi/app/type_id.h"
#include "davi/element/any_element.h"
#include "davi/scene/content_mask.h"
#include "davi/scene/scene.h"
#include "davi/style/text_style.h"
#include "davi/window/dispatch_tree.h"
#include "davi/window/element_id.h"
#include "davi/window/input_records.h"
#include "davi/platform/input_handler.h"
#include "davi/platform/window_options.h"
#include "davi/window/focus.h"

namespace davi::window {

using geometry::Bounds;
using geometry::Pixels;
using geometry::Point;

// [Element state keys]

struct ElementStateKey {
  UniqueElementId id;
  app::TypeId type;
  friend bool operator==(const ElementStateKey&, const ElementStateKey&) = default;
};

struct ElementStateKeyHash {
  std::size_t operator()(const ElementStateKey& key) const noexcept {
    return key.id.hash() ^ (std::hash<app::TypeId>{}(key.type) * 0x9e3779b97f4a7c15ull);
  }
};

// A box holding an optional state of one type: the option lets the state be lent out while
// the box stays in place.
struct ElementStateBox {
  explicit ElementStateBox(app::TypeId t) : type(t) {}
  virtual ~ElementStateBox() = default;
  app::TypeId type;
};
template <typename S>
struct TypedElementStateBox final : ElementStateBox {
  TypedElementStateBox() : ElementStateBox(app::type_id<S>()) {}
  std::optional<S> state;
};

using ElementStateMap =
    std::unordered_map<ElementStateKey, std::unique_ptr<ElementStateBox>, ElementStateKeyHash>;

// [Hitboxes]

struct HitboxId {
  std::uint64_t value = 0;
  friend bool operator==(HitboxId, HitboxId) = default;
};

// How a hitbox limits what lies below it.
enum class HitboxBehavior : std::uint8_t {
  Normal = 0,
  BlockMouse = 1,             // the scan ends here: nothing registered before it is hit
  BlockMouseExceptScroll = 2, // hovering stops here
  BlockScroll = 3,            // both scroll directions stop here
  BlockHorizontalScroll = 4,
  BlockVerticalScroll = 5,
};

struct Hitbox {
  HitboxId id;
  Bounds<Pixels> bounds;
  scene::TransformationMatrix transform;
  scene::ContentMask<Pixels> content_mask;
  HitboxBehavior behavior = HitboxBehavior::Normal;
};

// The hitboxes under one point, topmost first, and how far hovering and scrolling reach.
struct MouseHitTest {
  std::vector<HitboxId> ids;
  std::size_t hover_count = 0;
  std::size_t horizontal_scroll_count = 0;
  std::size_t vertical_scroll_count = 0;
  friend bool operator==(const MouseHitTest&, const MouseHitTest&) = default;
};

MouseHitTest hit_test(const std::vector<Hitbox>& hitboxes, Point<Pixels> point);

// A cursor asked for while `hitbox` is hovered, or for the whole window without one.
struct CursorStyleRequest {
  std::optional<HitboxId> hitbox;
  style::CursorStyle style = style::CursorStyle::Arrow;
};

struct WindowControlHitbox {
  platform::WindowControlKind kind;
  Hitbox hitbox;
};

// [Indices]

// `line_layouts` counts the lines the window's line cache handed out this frame: a reused range
// carries its lines over, so a cached view's text is not shaped again.
struct PrepaintIndex {
  std::size_t hitboxes = 0;
  std::size_t deferred_draws = 0;
  std::size_t dispatch_nodes = 0;
  std::size_t accessed_element_states = 0;
  std::size_t tooltip_requests = 0;
  std::size_t line_layouts = 0;
  friend bool operator==(const PrepaintIndex&, const PrepaintIndex&) = default;
};

struct PaintIndex {
  std::size_t scene_operations = 0;
  std::size_t accessed_element_states = 0;
  std::size_t tab_stop_operations = 0;
  std::size_t mouse_listeners = 0;
  std::size_t cursor_styles = 0;
  std::size_t input_handlers = 0;
  std::size_t line_layouts = 0;
  std::size_t surface_feeds = 0;
  friend bool operator==(const PaintIndex&, const PaintIndex&) = default;
};

struct PrepaintRange {
  PrepaintIndex start, end;
};
struct PaintRange {
  PaintIndex start, end;
};

// [Deferred draws] One element to prepaint and paint after the rest of the window, with the
// context it was registered in.
struct DeferredDraw {
  std::vector<style::TextStyleRefinement> text_style_stack;
  std::optional<scene::ContentMask<Pixels>> content_mask;
  app::EntityId current_view;
  std::uint64_t priority = 0;
  std::size_t parent_node = 0;
  std::vector<ElementId> element_id_stack;
  std::optional<element::AnyElement> element;  // none: carried over from a reused range
  Point<Pixels> absolute_offset;
  PrepaintRange prepaint_range;
  PaintRange paint_range;
  Pixels rem_size;
};

// [Surface feeds] A playing video's next picture. At every frame callback, before anything is
// drawn, the window asks each feed of the rendered frame for its step:
//   Keep    no new picture since the feed's last Show (or the paint that registered it);
//   Show    a new picture, in these planes: new planes replace the ones shown in the frame's
//           surfaces and paint operations; the planes shown again mean the producer wrote the
//           new picture into them (one GPU texture reused). Either way the frame is presented;
//   Redraw  the view must draw: playback ended or failed, or the picture no longer fits the
//           rectangle painted.
// The feed, not the window, decides what is new: the window presents every Show. Pictures reach
// the screen whether the frame is then only presented or drawn, since the views a draw replays
// (not notified, or in a settled block) copy the updated paint operations. The Linux canvas
// tells changed planes by identity, so producers drawn there make new planes for each picture.
struct SurfaceFeedStep {
  enum class Kind : std::uint8_t { Keep, Show, Redraw };
  Kind kind = Kind::Keep;
  scene::TextureView y_texture;
  scene::TextureView uv_texture;
};
using SurfaceFeedPoll = std::function<SurfaceFeedStep()>;
struct SurfaceFeed {
  app::EntityId view;         // notified on Redraw
  scene::TextureView shown;   // the luma plane of the surfaces it feeds
  std::shared_ptr<const SurfaceFeedPoll> poll;
};

// Focus ids from the root down to the focused element.
using FocusPath = std::vector<FocusId>;

struct FrameRecord {
  scene::Scene scene;
  std::vector<ElementStateKey> accessed_element_states;
  DispatchTree dispatch_tree;
  std::vector<Hitbox> hitboxes;
  std::vector<DeferredDraw> deferred_draws;
  ElementStateMap element_states;
  // Where text elements were painted, by text, in paint order.
  std::unordered_map<std::string, std::vector<Bounds<Pixels>>> rendered_texts;
  std::optional<FocusId> focus;
  // The focusable elements painted, in tab order.
  TabStopMap tab_stops;
  bool window_active = false;

  // [Pointer input] Registered at prepaint (tooltips) and paint (the rest). A listener or
  // request moved into a later frame by reuse leaves an empty entry.
  std::vector<MouseListener> mouse_listeners;
  std::vector<CursorStyleRequest> cursor_styles;
  std::vector<WindowControlHitbox> window_control_hitboxes;
  std::vector<std::optional<TooltipRequest>> tooltip_requests;
  // Text-input handlers registered at paint by focused elements; the draw hands the last one to
  // the native window. Null once moved on (or while the platform has it lent out).
  std::vector<std::unique_ptr<platform::TextInputHandler>> input_handlers;
  std::unordered_map<std::string, Bounds<Pixels>> bounds_by_key;
  std::unordered_map<std::string, std::vector<Bounds<Pixels>>> bounds_lists_by_key;
  // Registered at paint by video surfaces while their video plays.
  std::vector<SurfaceFeed> surface_feeds;

  // Root first; empty without a focus or when the focused element registered no node.
  std::vector<FocusId> focus_path() const;
  // Empties everything but keeps the lists' storage; the active flag stays.
  void clear();
};

}  // namespace davi::window

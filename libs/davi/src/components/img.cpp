/*
 * Lays out and paints an image, with a fallback element when loading fails and a loading element
 * when it takes long. Layout asks for the image, sizes the box from it and advances its animation,
 * then passes the frame index and any replacement element on to prepaint and paint. Paint asks for
 * the image again, fits it to the bounds, gets its tile from the sprite atlas and adds a sprite to
 * the scene. Animation and loading times live in element state, which exists only for an element
 * with an id.
 */
#include "davi/components/img.h"

#include <cmath>

#include "davi/app/app.h"
#include "davi/platform/native_window.h"
#include "xlog/log.h"

namespace davi::components::img {

namespace {

constexpr xlog::Target kLog{"davi::components::img::img"};

// A size larger than the bounds sticks out equally on both sides: a width of 160 in 100 starts at
// -30.
Bounds<Pixels> centred(Bounds<Pixels> bounds, float width, float height) {
  return Bounds<Pixels>::from_xywh(
      Pixels(bounds.origin.x.value + (bounds.size.width.value - width) * 0.5f),
      Pixels(bounds.origin.y.value + (bounds.size.height.value - height) * 0.5f), Pixels(width),
      Pixels(height));
}

// An absolute length in pixels (rems at the rem size); nothing for auto and fractions.
std::optional<float> absolute_pixels(const geometry::Length& length, Pixels rem_size) {
  if (length.is_auto() || length.definite.is_fraction()) return std::nullopt;
  return length.definite.absolute.to_pixels(rem_size).value;
}

scheduler::Async<void> redraw_after_loading_delay(app::AsyncWindowContext cx,
                                                  std::optional<app::EntityId> view) {
  // The timer runs on the background executor, and the window is touched only afterwards through
  // the context.
  co_await cx.background_executor().timer(LOADING_DELAY);
  // A window closed meanwhile answers "window is released": nothing to redraw.
  (void)cx.update([view](window::Window& window, app::App& app) {
    if (view) {
      app.notify(*view);
    } else {
      window.refresh();
    }
  });
}

}  // namespace

// Works out where the whole picture goes; the result may exceed bounds, and cutting it is left to
// the caller. A 200 by 100 picture in a 100 by 100 box becomes 100 by 50, placed 25 down, for
// Contain, and 200 by 100, starting 50 to the left, for Cover.
Bounds<Pixels> object_fit_bounds(ObjectFit fit, Bounds<Pixels> bounds,
                                 std::pair<std::uint32_t, std::uint32_t> image_size) noexcept {
  const float w = static_cast<float>(image_size.first);
  const float h = static_cast<float>(image_size.second);
  const float bw = bounds.size.width.value, bh = bounds.size.height.value;
  const auto contain = [&] {
    // A picture narrower in proportion than the box takes its full height; otherwise it takes the
    // full width. Cover makes the opposite choice.
    return w / h < bw / bh ? centred(bounds, bh / h * w, bh) : centred(bounds, bw, bw / w * h);
  };
  switch (fit) {
    case ObjectFit::Fill: return bounds;
    case ObjectFit::Contain: return contain();
    case ObjectFit::Cover:
      return w / h < bw / bh ? centred(bounds, bw, bw / w * h) : centred(bounds, bh / h * w, bh);
    case ObjectFit::ScaleDown:
      // Never enlarges: the natural size is kept if both sides fit.
      return bw >= w && bh >= h ? centred(bounds, w, h) : contain();
    case ObjectFit::None:
      // Unlike the other natural-size case, this one starts at the top left corner and is not
      // centred.
      return Bounds<Pixels>::from_xywh(bounds.origin.x, bounds.origin.y, Pixels(w), Pixels(h));
  }
  return bounds;
}

scheduler::Duration frame_delay(image::FrameDelay delay) noexcept {
  // A zero denominator counts as 1, which avoids dividing by zero.
  const std::uint64_t n = delay.numerator, d = delay.denominator == 0 ? 1 : delay.denominator;
  // The remainder is kept in nanoseconds so that uneven delays do not drift: 100/3 gives 33 ms
  // plus 333333 ns.
  return std::chrono::milliseconds(n / d) + std::chrono::nanoseconds((n % d) * 1'000'000 / d);
}

void advance_animation(ElementState& state, const image::RenderImage& image, scheduler::Instant now,
                       bool window_active) {
  if (image.frame_count() <= 1) return;
  // Clearing the clock keeps time spent inactive from counting. The first call after that only
  // starts the clock again, so the animation resumes on the same frame.
  if (!window_active) {
    state.last_frame_time.reset();
    return;
  }
  if (!state.last_frame_time) {
    state.last_frame_time = now;
    return;
  }
  const scheduler::Duration elapsed = now - *state.last_frame_time;
  // The stored index can come from another image with more frames, so it is wrapped before use.
  const std::size_t index = state.frame_index % image.frame_count();
  const scheduler::Duration delay = frame_delay(image.delay(index));
  if (elapsed >= delay) {
    state.frame_index = (index + 1) % image.frame_count();
    // Time past the delay is carried over: with a delay of 100 ms and 130 ms elapsed, the new
    // frame counts as begun 30 ms ago. At most one frame is advanced per call, however long the
    // gap.
    state.last_frame_time = now - (elapsed - delay);
  }
}

// Fills in only the sides left as auto. A 400 by 200 picture with a height of 100 px gets a width
// of 200, while a side given as a fraction cannot be used here and leaves the other at its natural
// length.
void size_for_image(style::Style& style, float w, float h, Pixels rem_size) {
  style.aspect_ratio = w / h;
  if (style.size.width.is_auto()) {
    const auto height = absolute_pixels(style.size.height, rem_size);
    style.size.width = height ? geometry::Length(Pixels(*height * w / h)) : geometry::Length(Pixels(w));
  }
  // Runs after the width is settled, so with both sides auto the width is already w and the height
  // comes out as h.
  if (style.size.height.is_auto()) {
    const auto width = absolute_pixels(style.size.width, rem_size);
    style.size.height = width ? geometry::Length(Pixels(h * *width / w)) : geometry::Length(Pixels(h));
  }
}

std::shared_ptr<asset::ImageCache> Img::cache_in_force(const window::Window& window) const {
  // The element's own cache wins over the one pushed by a surrounding element.
  return image_cache ? image_cache : window.current_image_cache();
}

std::pair<xlayout::LayoutId, Img::RequestLayoutState> Img::request_layout(
    const std::optional<window::UniqueElementId>& uid, window::Window& window, app::App& app) {
  RequestLayoutState out;
  const xlayout::LayoutId layout_id = interactivity.request_layout(
      uid, window, app, [&](const style::Style& style, window::Window& window, app::App& app) {
        auto [id, layout_state] = request_image_layout(uid, style, window, app);
        out = std::move(layout_state);
        return id;
      });
  return {layout_id, std::move(out)};
}

std::pair<xlayout::LayoutId, Img::RequestLayoutState> Img::request_image_layout(
    const std::optional<window::UniqueElementId>& uid, const style::Style& style, window::Window& window,
    app::App& app) {
  // The outer optional is empty when the element has no id, the inner one when no state was stored
  // yet.
  return window.with_optional_element_state<ElementState>(
      uid, [&](std::optional<std::optional<ElementState>> previous, window::Window& w) {
        std::optional<ElementState> state;
        // From here on an empty state means no id: such an element shows frame 0 and gets neither
        // a loading timer nor a loading element.
        if (previous) state = previous->has_value() ? std::move(**previous) : ElementState{};
        RequestLayoutState layout_state;
        // Read before the animation advances, so layout and paint both use this frame, and the
        // next one shows on the following draw.
        layout_state.frame_index = state ? state->frame_index : 0;
        style::Style box = style;
        const auto data = asset::use_image_source(w, app, source, cache_in_force(w));
        if (data && std::holds_alternative<image::SharedRenderImage>(*data)) {
          const image::RenderImage& image = *std::get<image::SharedRenderImage>(*data);
          if (state) {
            advance_animation(*state, image, app.now(), w.is_active());
            state->started_loading.reset();
          }
          const auto [fw, fh] = image.size(layout_state.frame_index % image.frame_count());
          // Frame sizes are in image pixels; at a scale factor of 2, a frame 200 wide is laid out
          // as 100.
          size_for_image(box, static_cast<float>(fw) / image.scale_factor(),
                         static_cast<float>(fh) / image.scale_factor(), w.rem_size());
          // A running animation keeps itself going by asking for another frame on each layout, and
          // stops asking when the window is inactive.
          if (state && image.frame_count() > 1 && w.is_active()) w.request_animation_frame();
        } else if (data) {
          // The load has finished with something other than an image, so the fallback takes its
          // place at once, without a delay.
          if (fallback) layout_state.replacement.emplace(fallback());
          if (state) state->started_loading.reset();
        } else if (state) {
          // The first layout that finds the image pending only notes the time and starts a timer.
          // Its redraw brings a later layout here, which shows the loading element once the delay
          // has passed, so a quick load does not flash one.
          if (!state->started_loading) {
            std::optional<app::EntityId> view;
            if (!w.rendered_entity_stack().empty()) view = w.rendered_entity_stack().back();
            auto timer = w.spawn(app, [view](app::AsyncWindowContext cx) {
              return redraw_after_loading_delay(std::move(cx), view);
            });
            // The task is held beside the start time, so resetting this field when the load ends
            // drops both.
            state->started_loading.emplace(app.now(), std::move(timer));
          } else if (app.now() - state->started_loading->first > LOADING_DELAY && loading) {
            layout_state.replacement.emplace(loading());
          }
        }
        xlayout::LayoutId id;
        if (layout_state.replacement) {
          // The replacement must have its layout before the box, which takes it as its only child.
          const xlayout::LayoutId child = layout_state.replacement->request_layout(w, app);
          id = w.request_layout(std::move(box), {child}, app);
        } else {
          id = w.request_layout(std::move(box), {}, app);
        }
        return std::pair{std::pair{id, std::move(layout_state)}, std::move(state)};
      });
}

Img::PrepaintState Img::prepaint(const std::optional<window::UniqueElementId>& uid, Bounds<Pixels> bounds,
                                 RequestLayoutState& state, window::Window& window, app::App& app) {
  return interactivity.prepaint(uid, bounds, bounds.size, window, app,
                                [&](const style::Style&, geometry::Point<Pixels>,
                                    const std::optional<window::Hitbox>&, window::Window& window, app::App& app) {
                                  if (state.replacement) (void)state.replacement->prepaint(window, app);
                                });
}

void Img::paint(const std::optional<window::UniqueElementId>& uid, Bounds<Pixels> bounds,
                RequestLayoutState& state, PrepaintState& hitbox, window::Window& window, app::App& app) {
  interactivity.paint(uid, bounds, hitbox, window, app,
                      [&](const style::Style& style, window::Window& window, app::App& app) {
                        paint_image(style, bounds, state, window, app);
                      });
}

void Img::paint_image(const style::Style& style, Bounds<Pixels> bounds, RequestLayoutState& state,
                      window::Window& window, app::App& app) {
  // Asked again because the load may have finished since layout. In that case the image is painted
  // into the box as it was laid out, and the replacement is not painted.
  const auto data = asset::use_image_source(window, app, source, cache_in_force(window));
  if (!data || !std::holds_alternative<image::SharedRenderImage>(*data)) {
    if (state.replacement) state.replacement->paint(window, app);
    return;
  }
  const image::SharedRenderImage& image = std::get<image::SharedRenderImage>(*data);
  const std::size_t frame = state.frame_index % image->frame_count();
  const Bounds<Pixels> fitted = object_fit_bounds(object_fit, bounds, image->size(frame));
  platform::NativeWindow* native = window.native_window();
  if (native == nullptr) return;  // a window without a platform window has no atlas
  const auto atlas = native->sprite_atlas();
  // Tiles are keyed by image and frame, so each frame of an animation has its own. The pixel bytes
  // are copied only inside the callback.
  auto tile = atlas->get_or_insert_with(
      scene::RenderImageParams{image->id(), frame},
      [&]() -> xstd::Result<std::optional<platform::AtlasUpload>> {
        const auto [w, h] = image->size(frame);
        const auto bytes = image->as_bytes(frame);
        return std::optional<platform::AtlasUpload>(platform::AtlasUpload{
            {geometry::DevicePixels{static_cast<std::int32_t>(w)}, geometry::DevicePixels{static_cast<std::int32_t>(h)}},
            std::vector<std::uint8_t>(bytes.begin(), bytes.end())});
      });
  if (!tile.is_ok()) {
    kLog.error("{}", tile.error().to_string());
    return;
  }
  // The callback always supplies an upload, so an empty tile here means a broken invariant.
  if (!tile.value()) xstd::fatal("Callback above only returns Some");
  window::PaintContext& paint = window.paint_context();
  const float s = paint.scale_factor();
  const Pixels rem = window.rem_size();
  // Radii are limited by the fitted picture and not the box, since the sprite covers only the
  // picture.
  const geometry::Corners<Pixels> radii =
      geometry::Corners<Pixels>{style.corner_radii.top_left.to_pixels(rem), style.corner_radii.top_right.to_pixels(rem),
                                style.corner_radii.bottom_right.to_pixels(rem),
                                style.corner_radii.bottom_left.to_pixels(rem)}
          .clamp_radii(fitted.size.width, fitted.size.height);
  scene::PolychromeSprite sprite;
  sprite.order = 0;
  sprite.grayscale = grayscale ? 1 : 0;
  sprite.opacity = paint.element_opacity();
  const float x = fitted.origin.x.value * s, y = fitted.origin.y.value * s;
  // Snaps to whole device pixels: at scale 1.5, an x of 10.4 becomes 15.6 and then 15, and a width
  // of 33.3 becomes 49.95 and then 50.
  sprite.bounds = Bounds<geometry::ScaledPixels>::from_xywh(
      geometry::ScaledPixels(std::floor(x)), geometry::ScaledPixels(std::floor(y)),
      geometry::ScaledPixels(std::ceil(fitted.size.width.value * s)),
      geometry::ScaledPixels(std::ceil(fitted.size.height.value * s)));
  // A fit that overflows the box (cover, none) is cut at the box when the style says so.
  scene::ContentMask<Pixels> mask = paint.content_mask();
  // Intersecting keeps the clipping of surrounding elements in force.
  if (const auto own = style.overflow_mask(bounds, rem)) mask = own->intersect(mask);
  sprite.content_mask = scene::scale_content_mask(mask, s);
  sprite.corner_radii = {geometry::ScaledPixels(radii.top_left.value * s),
                         geometry::ScaledPixels(radii.top_right.value * s),
                         geometry::ScaledPixels(radii.bottom_right.value * s),
                         geometry::ScaledPixels(radii.bottom_left.value * s)};
  sprite.tile = **tile;
  sprite.corner_superellipse = style.corner_superellipse.value_or(0.0f);
  sprite.transformation = paint.transformation();
  paint.scene().insert_primitive(sprite);
}

}  // namespace davi::components::img

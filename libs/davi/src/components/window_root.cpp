/*
 * Builds the root view of a window: the content at the bottom, overlays above it in list order,
 * and a frame rate counter in the top right corner. Tab and Shift-Tab actions reaching the root
 * move the focus between tab stops. The counter is an entity of its own, rendered as part of the
 * root; while refreshing is enabled, each render books a next-frame callback that marks a frame
 * and notifies the counter.
 */
#include "davi/components/window_root.h"

#include <chrono>
#include <cstdlib>

#include <fmt/core.h>

#include "davi/action/action.h"
#include "davi/components/div.h"
#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace davi::components::window::window_root {

using ::davi::components::div;

using ::davi::window::Window;
using element::AnyElement;
using geometry::px;

// [Switches]

namespace fps_counter {

// Only presence and valid UTF-8 count, not the content: a variable set to "0" or to nothing still
// turns its switch on.
bool switch_is_set(const char* value) {
  return value != nullptr && xstd::is_valid_utf8(value);
}

// The environment is read on the first call only; the static keeps that answer, so later changes
// to the variables have no effect.
Switches Switches::from_environment() {
  static const Switches switches{switch_is_set(std::getenv("DAVI_DEBUG_FPS")),
                                 switch_is_set(std::getenv("DAVI_DEBUG_FPS_NO_REFRESH"))};
  return switches;
}

// [FpsCounter]

FpsCounter::FpsCounter(Switches switches) : switches_(switches) {}

std::string FpsCounter::text() const { return fmt::format("{:.2f} fps", fps_); }

// Goes through app.update to get mutable access to the counter, since rendering changes its frame
// times, rate and blink state.
AnyElement FpsCounter::render(const app::Entity<FpsCounter>& counter, Window& window,
                              app::App& app) {
  return app.update(counter, [&](FpsCounter& self, app::Context<FpsCounter>& cx) {
    return self.render_on(cx.weak_entity(), window, app);
  });
}

AnyElement FpsCounter::render_on(const app::WeakEntity<FpsCounter>& self, Window& window,
                                 app::App& app) {
  if (!switches_.on()) return AnyElement::make(element::Empty{});

  const scheduler::Instant now = app.now();
  // The exchange clears the flag as it reads it, so several renders after one frame callback
  // record a single time.
  if (frame_flag_->exchange(false)) frame_times_.push_back(now);
  constexpr std::chrono::seconds kWindow{1};
  while (!frame_times_.empty() && now - frame_times_.front() > kWindow) frame_times_.pop_front();
  // The recorded times enclose one interval fewer than their number: 61 times with the oldest 1 s
  // ago give 60 / 1 = 60.00 fps. With fewer than two times, or no time elapsed, the previous rate
  // stays.
  if (frame_times_.size() > 1) {
    const std::chrono::duration<double> elapsed = now - frame_times_.front();
    if (elapsed.count() > 0)
      fps_ = static_cast<double>(frame_times_.size() - 1) / elapsed.count();
  }

  if (!switches_.no_refresh) {
    // The callback holds its own handle to the flag and only a weak one to the counter, so a
    // pending frame does not keep the counter alive.
    window.on_next_frame([flag = frame_flag_, self](Window&, app::App& app) {
      flag->store(true);
      app.notify(self.id());
    });
  }

  // The background swaps between blue and red on each render, which makes redraws visible even
  // when the number stays the same.
  const bool was_blinking = blink_;
  blink_ = !blink_;
  return element::into_any_element(
      div()
          .py(geometry::rems(0.25f))
          .px(geometry::rems(0.5f))
          .text_color(color::hsla(0.0f, 0.0f, 1.0f, 1.0f))
          .bg(color::hsla(was_blinking ? 2.0f / 3.0f : 0.0f, 1.0f, 0.5f, 0.5f))
          .child(xstd::SharedString::copy_of(text())));
}

}  // namespace fps_counter

// [WindowRoot]

namespace window_root {

namespace {
enum class TabDirection { Forward, Backward };

// The handlers of Tab and Shift-Tab: a root that is gone does nothing; the root is leased
// while the focus moves.
void move_focus(const app::WeakEntity<WindowRoot>& weak, TabDirection direction, Window& window,
                app::App& app) {
  std::optional<app::Entity<WindowRoot>> root = weak.upgrade();
  if (!root) return;
  app.update(*root, [&](WindowRoot&, app::Context<WindowRoot>&) {
    if (direction == TabDirection::Forward)
      window.focus_next_tab_stop(app);
    else
      window.focus_prev_tab_stop(app);
  });
}
}  // namespace

AnyElement WindowRoot::render(Window& window, app::Context<WindowRoot>& cx) {
  // The action handlers capture a weak handle, so the element tree does not keep the root alive.
  const app::WeakEntity<WindowRoot> self = cx.weak_entity();
  auto root = div()
                  .size_full()
                  .relative()
                  .track_focus(focus_)
                  .on_action<focus_tab::Tab>([self](const focus_tab::Tab&, Window& window, app::App& app) {
                    move_focus(self, TabDirection::Forward, window, app);
                  })
                  .on_action<focus_tab::ShiftTab>(
                      [self](const focus_tab::ShiftTab&, Window& window, app::App& app) {
                        move_focus(self, TabDirection::Backward, window, app);
                      })
                  .child(div().size_full().relative().child(content_));
  // Each overlay is absolutely positioned over the full root, so it takes no space from the
  // content or from other overlays.
  for (const element::AnyView& overlay : overlays_)
    root.push_child(element::into_any_element(
        div().size_full().absolute().top(px(0)).left(px(0)).child(overlay)));
  return element::into_any_element(
      std::move(root).child(div().absolute().top(px(0)).right(px(0)).child(
          fps_counter::FpsCounter::render(fps_counter_, window, cx.app()))));
}

app::Entity<WindowRoot> new_window_root(element::AnyView content, app::App& app) {
  auto counter = app.new_entity_value(fps_counter::FpsCounter());
  return app.new_entity_value(WindowRoot(std::move(content), std::move(counter), app.focus_handle()));
}

// The type is compared before the conversion, so a window with no root view, or with one of
// another type, ends in a fatal error instead of a wrongly typed handle.
app::Entity<WindowRoot> window_root_from_window(const Window& window) {
  const auto& root = window.root_view();
  if (!root || root->entity().entity_type() != app::type_id<WindowRoot>())
    xstd::fatal("root should be window root");
  return app::Entity<WindowRoot>::from_any(root->entity());
}

}  // namespace window_root

}  // namespace davi::components::window::window_root

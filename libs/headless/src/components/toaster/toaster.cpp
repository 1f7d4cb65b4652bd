// Toaster: the list of toasts, their dismiss timers and the overlay they are drawn in.
#include "headless/components/toaster/toaster.h"

#include <algorithm>
#include <string>
#include <utility>

#include "headless/components/popover/overlay_positioner.h"
#include "scheduler/async.h"
#include "xlog/log.h"

namespace headless::components::toaster::toaster::toaster {

namespace {

inline constexpr xlog::Target kLog{"headless::components::toaster::toaster"};
// At most this many of the newest toasts are drawn.
inline constexpr std::size_t kMaxDrawn = 5;

using davi::app::Entity;
using davi::app::WeakEntity;
using davi::components::div;
using davi::geometry::px;
using davi::geometry::rems;

// A duration as logs show it: "3s", "1.5s", "250ms", "None".
std::string duration_text(const std::optional<std::chrono::nanoseconds>& d) {
  if (!d) return "None";
  const auto ns = d->count();
  const auto scaled = [&](std::int64_t unit, const char* suffix) {
    std::string whole = std::to_string(ns / unit);
    std::int64_t rest = ns % unit;
    if (rest == 0) return "Some(" + whole + suffix + ")";
    std::string frac = std::to_string(rest);
    frac.insert(0, std::to_string(unit).size() - 1 - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return "Some(" + whole + "." + frac + suffix + ")";
  };
  if (ns >= 1'000'000'000) return scaled(1'000'000'000, "s");
  if (ns >= 1'000'000) return scaled(1'000'000, "ms");
  if (ns >= 1'000) return scaled(1'000, "µs");
  return "Some(" + std::to_string(ns) + "ns)";
}

// Laid out in place, drawn after the rest of the window.
struct DeferredDraw {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;
  std::optional<AnyElement> child;
  std::uint64_t priority = 0;

  std::optional<ElementId> id() const { return std::nullopt; }
  std::pair<davi::element::LayoutId, std::monostate> request_layout(
      const std::optional<davi::window::UniqueElementId>&, Window& window, App& app) {
    return {child->request_layout(window, app), {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels>,
                          std::monostate&, Window& window, App&) {
    window.defer_draw(std::move(*child), priority);
    child.reset();
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, davi::geometry::Bounds<davi::geometry::Pixels>,
             std::monostate&, std::monostate&, Window&, App&) {}
};

// Waits out the toast's duration and asks it to leave. The timer was started when the toast
// was added; the task is dropped (and with it the wait) when the toast goes another way.
scheduler::Async<void> dismiss_later(davi::app::AsyncApp cx, scheduler::Task<void> wait, ElementId id,
                                     WeakEntity<ToastElementRenderer> target) {
  co_await std::move(wait);
  if (xlog::level_enabled(xlog::Level::debug)) kLog.debug("dismiss, toast_id={}", to_string(id));
  (void)cx.update([&](App& app) {
    if (auto renderer = target.upgrade()) {
      renderer->update(app, [](ToastElementRenderer&, davi::app::Context<ToastElementRenderer>& rcx) {
        rcx.emit(PopoverContentEvent::dismiss_requested());
      });
    }
  });
}

// Runs `f(Toaster&)` when the toaster still exists. Event handlers and window observers run
// between updates, so the toaster is never leased then; a dropped timer task that is running
// (the one that emitted the event) is only marked cancelled and ends after its step.
template <typename F>
void with_toaster(App& app, const WeakEntity<Toaster>& weak, F f) {
  if (auto toaster = weak.upgrade()) toaster->update(app, [&](Toaster& t, davi::app::Context<Toaster>&) { f(t); });
}
// The same after the current effects: for dropping the very subscription that calls it.
template <typename F>
void later(App& app, WeakEntity<Toaster> weak, F f) {
  app.defer([weak = std::move(weak), f = std::move(f)](App& app) mutable { with_toaster(app, weak, std::move(f)); });
}

}  // namespace

Entity<Toaster> Toaster::create(App& app) {
  Entity<ToastList> list = app.new_entity_value(ToastList{});
  return app.new_entity_value(Toaster{std::move(list), ToasterPlacement::TopRight, {}, {}, {}});
}

std::size_t Toaster::armed_timers() const {
  return static_cast<std::size_t>(
      std::count_if(watches.begin(), watches.end(), [](const auto& w) { return w.second.timer.has_value(); }));
}

void Toaster::add_toast(const Entity<Toast>& toast, davi::app::Context<Toaster>& cx) {
  App& app = cx.app();
  // The toast's id, target and duration; it takes the toaster's placement.
  const ToastStateCell cell = toast.read(app).state;
  Entity<ToastElementRenderer> target = cell->borrow()->event_target.get();
  ElementId id = cell->borrow()->id;
  const std::optional<std::chrono::nanoseconds> duration = cell->borrow()->duration;
  cell->borrow_mut()->placement = placement;
  // Debug records of its id and time-out.
  if (xlog::level_enabled(xlog::Level::debug)) {
    kLog.debug("toast_id={}", to_string(id));
    kLog.debug("toast_timeout={}", duration_text(duration));
  }
  // Dismiss timer: kept, so that it can be cancelled.
  Watch watch;
  if (duration) {
    scheduler::Task<void> wait = app.background_executor().timer(*duration);
    watch.timer.emplace(app.foreground_executor().spawn(
        dismiss_later(app.to_async(), std::move(wait), id, target.downgrade())));
  }
  // Appended to the list, which tells its listeners where.
  toasts.update(app, [&](ToastList& list, davi::app::Context<ToastList>& lcx) {
    list.toasts.push_back(toast);
    lcx.emit(ToastListEvent{{list.toasts.size() - 1, toast}});
  });
  cx.notify();
  // Its dismissal: a request cancels the timer, completion takes the toast out of the list.
  const davi::app::EntityId key = target.id();
  watch.subscription = app.subscribe<PopoverContentEvent>(
      target, [id, key, list = toasts.downgrade(), weak = cx.weak_entity(), done = false](
                  Entity<ToastElementRenderer>, const PopoverContentEvent& event, App& app) mutable {
        if (done) return;
        if (event.is_dismiss_requested()) {
          // Dismissed before its time: the timer has nothing left to do.
          with_toaster(app, weak, [key](Toaster& t) {
            if (auto it = t.watches.find(key); it != t.watches.end()) it->second.timer.reset();
          });
          return;
        }
        if (!event.is_dismiss_completed()) return;
        done = true;
        if (auto l = list.upgrade()) {
          l->update(app, [&](ToastList& toasts, davi::app::Context<ToastList>&) {
            std::erase_if(toasts.toasts, [&](const Entity<Toast>& t) { return t.read(app).state->borrow()->id == id; });
          });
        }
        later(app, weak, [key](Toaster& t) { t.watches.erase(key); });
      });
  watches.insert_or_assign(key, std::move(watch));
}

AnyElement Toaster::render(Window& window, davi::app::Context<Toaster>& cx) {
  App& app = cx.app();
  // A closed window takes its toasts' timers with it.
  const davi::window::WindowId here = window.handle().id;
  if (!window_id || *window_id != here) {
    window_id = here;
    window_closed = app.on_window_closed([weak = cx.weak_entity(), here](Window&, App& app, davi::window::WindowId closed) {
      if (closed != here) return;
      with_toaster(app, weak, [](Toaster& t) {
        for (auto& [key, watch] : t.watches) watch.timer.reset();
      });
    });
  }

  // The newest toasts, at most kMaxDrawn.
  const std::vector<Entity<Toast>>& all = toasts.read(app).toasts;
  const std::size_t first = all.size() > kMaxDrawn ? all.size() - kMaxDrawn : 0;
  std::vector<Entity<Toast>> drawn(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
  kLog.debug("toast_entities.len={}", drawn.size());

  // Stacked in a column.
  davi::components::Div list = div().flex().flex_col().gap(rems(0.75f));
  for (const Entity<Toast>& t : drawn) list.push_child(davi::element::into_any_element(davi::element::view_of(t)));

  // A viewport-sized frame aligns the column by placement, below the top inset.
  const davi::geometry::Size<davi::geometry::Pixels> viewport = window.viewport_size();
  davi::components::Div frame =
      div().p(px(8)).pt(px(8 + top_inset)).w(viewport.width).h(viewport.height).flex().flex_col();
  using davi::style::AlignContent;
  using davi::style::AlignItems;
  switch (placement) {
    case ToasterPlacement::TopLeft:
    case ToasterPlacement::BottomLeft: frame.style().align_items = AlignItems::FlexStart; break;
    case ToasterPlacement::TopCenter:
    case ToasterPlacement::BottomCenter: frame.style().align_items = AlignItems::Center; break;
    case ToasterPlacement::TopRight:
    case ToasterPlacement::BottomRight: frame.style().align_items = AlignItems::FlexEnd; break;
  }
  const bool top = placement == ToasterPlacement::TopLeft || placement == ToasterPlacement::TopCenter ||
                   placement == ToasterPlacement::TopRight;
  frame.style().justify_content = top ? AlignContent::Start : AlignContent::End;
  frame.push_child(davi::element::into_any_element(std::move(list)));

  // Drawn deferred above the content.
  popover::OverlayPositioner positioner;
  positioner.children.push_back(
      AnyElement::make(DeferredDraw{davi::element::into_any_element(std::move(frame)), 0}));
  return AnyElement::make(std::move(positioner));
}

}  // namespace headless::components::toaster::toaster::toaster

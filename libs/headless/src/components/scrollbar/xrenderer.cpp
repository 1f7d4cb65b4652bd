// ScrollbarRenderer: showing the thumb on pointer activity and hiding it after a pause.
#include "headless/components/scrollbar/xrenderer.h"

#include "davi/text_form.h"
#include "scheduler/async.h"
#include "xlog/log.h"

namespace headless::components::scrollbar::xrenderer {

namespace {
inline constexpr xlog::Target kLog{"headless::components::scrollbar::xrenderer"};

bool contains(davi::geometry::Bounds<Pixels> b, Point<Pixels> p) {
  return b.origin.x.value <= p.x.value && p.x.value < b.origin.x.value + b.size.width.value &&
         b.origin.y.value <= p.y.value && p.y.value < b.origin.y.value + b.size.height.value;
}

// `delay` runs from the activity, not from when this task first runs.
scheduler::Async<void> hide_later(davi::app::AsyncApp cx, davi::app::WeakEntity<ScrollbarRenderer> weak,
                                  scheduler::Task<void> delay) {
  kLog.debug("visible");
  co_await std::move(delay);
  // The app or the renderer may be gone by now: then there is nothing to hide.
  (void)cx.update([&](davi::app::App& app) {
    if (auto renderer = weak.upgrade()) {
      renderer->update(app, [](ScrollbarRenderer& r, davi::app::Context<ScrollbarRenderer>&) {
        r.visibility = ScrollbarVisibility::Hidden;
      });
    }
  });
}
}  // namespace

void ScrollbarRenderer::show_if_inside(Point<Pixels> position, davi::app::Context<ScrollbarRenderer>& cx) {
  const davi::geometry::Bounds<Pixels> viewport = props.get().handle.bounds();
  const bool inside = contains(viewport, position);
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("viewport={} position={} contains={}", davi::debug_string(viewport),
               davi::debug_string(position), inside);
  if (!inside) return;
  kLog.debug("set_visible");
  visibility = ScrollbarVisibility::Shown;
  // Replacing the task cancels the pending hide.
  hide_task.emplace(cx.app().spawn([weak = cx.weak_entity(),
                                    delay = cx.app().background_executor().timer(kHideDelay)](
                                       davi::app::AsyncApp async) mutable {
    return hide_later(std::move(async), weak, std::move(delay));
  }));
}

}  // namespace headless::components::scrollbar::xrenderer

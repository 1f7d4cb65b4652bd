// Toast: recording its renderer's events, and drawing itself with its presence animation.
#include "headless/components/toaster/toast.h"

#include <cmath>
#include <utility>

#include "headless/components/tooltip/tooltip.h"

namespace headless::components::toaster::toast::toast {

using davi::components::div;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using motion::animation_driver::kEps;

davi::app::Entity<Toast> Toast::create(ToastStateCell state, App& app) {
  return app.new_entity<Toast>([&](davi::app::Context<Toast>& cx) {
    // Read before the state is moved into the Toast at the end of this lambda.
    const davi::app::Entity<ToastElementRenderer> target = state->borrow()->event_target.get();
    davi::app::Subscription subscription = app.subscribe<PopoverContentEvent>(
        target, [weak = cx.weak_entity()](davi::app::Entity<ToastElementRenderer>, const PopoverContentEvent& event,
                                          App& app) {
          std::optional<davi::app::Entity<Toast>> toast = weak.upgrade();
          if (!toast) return;
          toast->update(app, [&](Toast& t, davi::app::Context<Toast>& tcx) {
            // The phase is the link between events and drawing: the event is stored here, and the
            // notify makes render run again and choose its animation goal from it.
            t.state->borrow_mut()->phase = event;
            tcx.notify();
          });
        });
    return Toast{std::move(state), std::move(subscription)};
  });
}

namespace {

// Presence: a slide from the nearer edge coming in, by placement going out.
void apply_presence(Div& root, float p, bool leaving, ToasterPlacement placement) {
  // The distance still to travel: at p 0.25 the toast is a quarter opaque and three quarters of
  // kSlideDistance from its place, and at p 1 it rests there.
  const float slide = (1 - p) * kSlideDistance;
  davi::style::StyleRefinement& s = root.style();
  s.opacity = p;
  const auto offset = [](float v) { return Length(AbsoluteLength(px(v))); };
  const bool top = placement == ToasterPlacement::TopLeft || placement == ToasterPlacement::TopCenter ||
                   placement == ToasterPlacement::TopRight;
  if (!leaving) {
    // Coming in, top placements start above their place and bottom ones below it, whatever their
    // horizontal side.
    s.inset.top = offset(top ? -slide : slide);
    return;
  }
  // Going out, corner toasts leave sideways towards their own side, while centred ones have no
  // near side and leave up or down.
  switch (placement) {
    case ToasterPlacement::TopLeft:
    case ToasterPlacement::BottomLeft: s.inset.left = offset(-slide); break;
    case ToasterPlacement::TopRight:
    case ToasterPlacement::BottomRight: s.inset.left = offset(slide); break;
    case ToasterPlacement::TopCenter: s.inset.top = offset(-slide); break;
    case ToasterPlacement::BottomCenter: s.inset.top = offset(slide); break;
  }
}

}  // namespace

AnyElement Toast::render(Window& window, davi::app::Context<Toast>& cx) {
  App& app = cx.app();
  ToastStateCell cell = state;
  const bool leaving = cell->borrow()->phase.is_dismiss_requested();
  const davi::app::Entity<motion::MotionValue> presence = cell->borrow()->presence.get();
  const davi::app::Entity<ToastElementRenderer> target = cell->borrow()->event_target.get();

  // Presence: head for the phase's target; once out, say so.
  const float goal = leaving ? 0.0f : 1.0f;
  // Starts an animation only when the goal has changed. Render runs repeatedly while the value
  // moves, and without this test each pass would ask for the animation anew.
  if (std::abs(presence.read(app).target - goal) >= kEps) {
    presence.update(app, [&](motion::MotionValue& m, davi::app::Context<motion::MotionValue>&) { m.animate_to(goal, app); });
  }
  // Completion waits for the value to reach zero, not just for the request. Toaster::add_toast
  // reacts to the event by taking the toast out of its list, so emitting it sooner would cut the
  // exit animation short.
  if (leaving && std::abs(presence.read(app).value) < kEps) {
    target.update(app, [](ToastElementRenderer&, davi::app::Context<ToastElementRenderer>& tcx) {
      tcx.emit(PopoverContentEvent::dismiss_completed());
    });
  }
  // Read after animate_to, so this frame is drawn from the value as it stands once the goal is
  // set.
  const float p = presence.read(app).value;

  // The row (leading, clamped content, close button for a toast without a duration), with the
  // state borrowed only while nothing it holds is called back into.
  std::function<AnyElement(Window&, App&)> leading;
  std::function<AnyElement(App&)> content;
  std::function<Div(Div, App&)> decorate;
  std::function<button::Button(App&)> close_button;
  std::optional<std::vector<std::function<Div(Div)>>> builders;
  std::vector<davi::style::StyleRefiner> refinements;
  bool has_duration = false;
  ToasterPlacement placement = ToasterPlacement::TopRight;
  {
    // The inner block ends the borrow before the copied callbacks run, since a callback may reach
    // the same state and need to borrow it mutably, as the event handler in create does.
    auto s = cell->borrow();
    leading = s->leading;
    content = s->content;
    decorate = s->decorate;
    close_button = s->close_button;
    builders = s->element_builders;
    refinements = s->style_refinements;
    has_duration = s->duration.has_value();
    placement = s->placement;
  }

  Div root = div();
  if (builders) {
    // Builders run from last to first, each receiving the previous one's Div, so the first in the
    // list has the final say.
    for (auto it = builders->rbegin(); it != builders->rend(); ++it) root = (*it)(std::move(root));
  }
  (void)std::move(root).flex().flex_row().items_center().gap(rems(0.5f));  // in place
  // Refinements come after the builders and the row layout, so the fields they set override both.
  if (auto folded = davi::style::fold_style_refinements(refinements)) root.style().refine(*folded);

  if (leading) root.push_child(leading(window, app));
  Div body = div().flex_grow().overflow_hidden();
  body.style().text.line_clamp = 3;
  body.style().text.text_overflow =
      davi::style::TextOverflow{davi::style::TextOverflow::Kind::Truncate, xstd::SharedString::from_static("…")};
  if (content) body.push_child(content(app));
  root.push_child(davi::element::into_any_element(std::move(body)));
  // A toast with a duration is dismissed by the toaster's timer; one without has no timer, so it
  // gets the button if a builder for it was given.
  if (!has_duration && close_button) {
    root.push_child(
        div()
            .id("CloseButton")
            .tooltip([](Window&, App& a) { return tooltip::tooltip_view("Close", a); })
            .on_click([target](const davi::components::ClickEvent&, Window& w, App& a) {
              // Only asks for dismissal. The event returns through the subscription made in
              // create, which sets the phase, and the next render starts the exit animation.
              target.update(a, [](ToastElementRenderer&, davi::app::Context<ToastElementRenderer>& tcx) {
                tcx.emit(PopoverContentEvent::dismiss_requested());
              });
              // Keeps the click from also reaching handlers on the elements around the button.
              w.stop_propagation();
            })
            .child(close_button(app))
            .into_any_element());
  }

  // The kit's decoration, then the presence, then the motion value's view so it advances.
  if (decorate) root = decorate(std::move(root), app);
  // Applied after the decoration, which would otherwise be able to overwrite the animated opacity
  // and inset.
  apply_presence(root, p, leaving, placement);
  if (auto view = motion::motion_value_view(presence)) root.push_child(std::move(*view));
  return davi::element::into_any_element(std::move(root));
}

}  // namespace headless::components::toaster::toast::toast

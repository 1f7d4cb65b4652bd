// The sliding, resizable sidebar and the title bar's toggle buttons.
#include "vantry-ui/components/sidebar/sidebar_motion.h"

#include <cmath>
#include <memory>
#include <utility>

#include "davi/components/svg.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/tooltip/tooltip.h"
#include "radix-themes/components/button/button_props.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace vantry_ui::components::sidebar::sidebar_motion {

namespace {

// Keeps a sidebar's width, collapsed flag and slide animation between frames and draws it beside
// the main panel in a resizer. SidebarMotion::render finds the lasting SidebarMotionRenderer by id
// and fills it with this frame's contents, listeners and resizer state, which must be there before
// the renderer itself draws. The renderer then advances the animation, writes its value to the
// panel and builds both panels. Dragging feeds sizes back into the stored width, and a drag that
// ends below the threshold goes through toggle, as does a click on the toggle button.
constexpr xlog::Target kLog{"vantry_ui::components::sidebar::sidebar_motion::xrenderer"};

namespace motion = headless::components::motion;
namespace resizer = headless::components::resizer;
using davi::app::Context;
using headless::components::button::Button;

ElementId child_id(const ElementId& id, const char* name) {
  return ElementId::named_child(id, xstd::SharedString::from_static(name));
}

// Returns the entity stored for this id, creating a default T on first use. The id is pushed only
// while the unique id is computed, and the pop keeps the window's id stack balanced. Since that
// stack takes part, the same id used inside another element can name a different state.
template <typename T>
Entity<T> state_under(const ElementId& id, Window& window, App& app) {
  window.push_element_id(id);
  const davi::window::UniqueElementId uid = window.unique_element_id();
  window.pop_element_id();
  return davi::window::element_state_entity<T>(window, uid, app, [](Context<T>&) { return T{}; });
}

std::optional<float> panel_size(const Entity<ResizerRenderer>& resizer, const ElementId& id, App& app) {
  return ResizerRenderer::size_of(resizer.read(app).resizable_renderers, id, app);
}

void set_panel_size(const Entity<ResizerRenderer>& resizer, const ElementId& id, float size, App& app) {
  const std::optional<Entity<resizer::ResizableRenderer>> panel = resizer.read(app).panel(id);
  if (!panel) return;  // not drawn yet: the first frame takes the default size
  panel->update(app, [&](resizer::ResizableRenderer& r, Context<resizer::ResizableRenderer>& cx) {
    r.size = size;
    // Changing the field alone does not ask for a redraw; the notify does.
    cx.notify();
  });
}

}  // namespace

namespace xrenderer {

// Flips the flag and aims the animation at the stored width or at 0. With a width of 240, opening
// slides towards 240 and closing towards 0.
void SidebarMotionRenderer::toggle(App& app) {
  const bool was_collapsed = is_collapsed();
  collapsed = !was_collapsed;
  const float goal = was_collapsed ? width.value_or(0) : 0.0f;
  // Before the first render there is nothing to animate. The flag is enough, because render picks
  // its starting value from it.
  if (!animated_width) return;
  animated_width->update(app, [&](motion::MotionValue& m, Context<motion::MotionValue>& cx) {
    // A slide already on its way to this goal is left running, since starting it again would
    // restart its timing.
    if (std::abs(m.target - goal) < motion::animation_driver::kEps && !m.settled) return;
    m.animate_to(goal, app);
    cx.notify();
  });
}

AnyElement SidebarMotionRenderer::render(Window& window, Context<SidebarMotionRenderer>& cx) {
  App& app = cx.app();
  if (!resizer_renderer) xstd::fatal("resizer_renderer_entity must be initialized by init");
  const Entity<ResizerRenderer> group = *resizer_renderer;
  if (!animated_width) {
    // Starting at the final value means the sidebar appears open or closed at once, with no slide
    // on its first frame.
    const float start = is_collapsed() ? 0.0f : width.value_or(0);
    animated_width = app.new_entity_value(motion::MotionValue(
        start, motion::animation_driver::Tween{motion::animation_driver::ease_in_out_quad_easing(), kSlideSeconds}));
  }
  const Entity<motion::MotionValue> animated = *animated_width;

  // Motion: advance, then drive the panel while moving or pin it shut once settled.
  // The frame an animation ends on still writes its last value, so the panel lands exactly.
  const bool was_running = animated.read(app).active.has_value() || !animated.read(app).settled;
  const bool moving = animated.update(app, [&](motion::MotionValue& m, Context<motion::MotionValue>&) { return m.tick(app); });
  const float value = animated.read(app).value;
  const bool first_frame = !group.read(app).panel(id).has_value();
  // A settled, open sidebar takes neither branch, so the size the user dragged it to is left
  // alone.
  if (moving || was_running) {
    kLog.debug("animated_width={}", value);
    set_panel_size(group, id, value, app);
    // Frames are requested only while the value moves; the request stops by itself once the slide
    // is over.
    if (moving) window.request_animation_frame();
    if (!moving && is_collapsed()) width = last_width;
  } else if (is_collapsed()) {
    set_panel_size(group, id, 0, app);
    // The panel is held at 0 while width keeps the open size, which toggle needs as its goal for
    // the next opening.
    width = last_width;
  }

  // Layout: the two panels and the listeners.
  const davi::app::WeakEntity<SidebarMotionRenderer> self = cx.weak_entity();
  const ElementId panel_id = id;
  resizer::Resizer group_element =
      resizer::Resizer().id(child_id(id, "resizer")).axis(headless::Axis::Horizontal).renderer(group);
  resizer::ResizerSettings& settings = group_element.settings();
  // The caller's listeners are copied and the own one is added to the copy, so on_resize does not
  // grow with each render.
  settings.on_resize.emplace(on_resize);
  settings.on_resize->push_back(std::make_shared<const std::function<void(const Entity<ResizerRenderer>&, App&)>>(
      [self, panel_id](const Entity<ResizerRenderer>& renderer, App& app) {
        const std::optional<float> size = panel_size(renderer, panel_id, app);
        const std::optional<Entity<SidebarMotionRenderer>> strong = self.upgrade();
        if (!size || !strong) return;
        strong->update(app, [&](SidebarMotionRenderer& r, Context<SidebarMotionRenderer>&) {
          r.width = *size;
          r.last_width = *size;
        });
      }));
  settings.on_resize_end.emplace(on_resize_end);
  settings.on_resize_end->push_back(std::make_shared<const std::function<void(const Entity<ResizerRenderer>&, App&)>>(
      [self, panel_id](const Entity<ResizerRenderer>& renderer, App& app) {
        const std::optional<float> size = panel_size(renderer, panel_id, app);
        const std::optional<Entity<SidebarMotionRenderer>> strong = self.upgrade();
        // A drag that ends at or above the threshold needs nothing more, because the resize
        // listener has already stored its size.
        if (!size || !strong || *size >= kCollapseBelow) return;
        strong->update(app, [&](SidebarMotionRenderer& r, Context<SidebarMotionRenderer>& rcx) {
          r.width = *size;
          r.last_width = *size;
          if (r.animated_width) {
            r.animated_width->update(app, [&](motion::MotionValue& m, Context<motion::MotionValue>&) {
              // Moves the animation to where the drag stopped, so the slide starts from there and
              // not from the value of the last slide. For an open sidebar, toggle then aims it at
              // 0.
              m.set_value(*size, app);
            });
          }
          r.toggle(app);
          rcx.notify();
        });
      }));

  // No minimum: a drag must be able to go below the collapse threshold.
  resizer::Resizable sidebar_panel = resizer::Resizable().id(id).min_size(std::nullopt);
  // On the first frame the panel takes the animated value, so a collapsed sidebar with a width of
  // 240 starts at 0 instead of flashing open.
  sidebar_panel.settings().default_size = first_frame ? value : width.value_or(0);
  if (sidebar_element) sidebar_panel.settings().children.push_back(std::move(*sidebar_element));
  // The contents serve for one draw: they are moved into the panel and the slot is emptied.
  // SidebarMotion::render has to fill it again before the next.
  sidebar_element.reset();
  resizer::Resizable main_panel = resizer::Resizable().id(child_id(id, "main")).flexible(true);
  if (main_element) main_panel.settings().children.push_back(std::move(*main_element));
  main_element.reset();
  return davi::element::into_any_element(
      std::move(group_element).child(std::move(sidebar_panel)).child(std::move(main_panel)));
}

}  // namespace xrenderer

Entity<SidebarMotionRenderer> sidebar_motion_renderer(const ElementId& id, Window& window, App& app) {
  return state_under<SidebarMotionRenderer>(id, window, app);
}

AnyElement SidebarMotion::render(Window& window, App& app) && {
  const Entity<SidebarMotionRenderer> renderer = renderer_ ? *renderer_ : sidebar_motion_renderer(id_, window, app);
  // The resizer state lives under a child id of its own, so it stays apart from the renderer state
  // kept under id_.
  const Entity<ResizerRenderer> group = state_under<ResizerRenderer>(child_id(id_, "resizer_renderer"), window, app);
  renderer.update(app, [&](SidebarMotionRenderer& r, davi::app::Context<SidebarMotionRenderer>&) {
    r.id = id_;
    r.sidebar_element = std::move(sidebar_);
    r.main_element = std::move(main_);
    r.default_collapsed = default_collapsed_;
    r.resizer_renderer = group;
    r.on_resize = std::move(on_resize_);
    r.on_resize_end = std::move(on_resize_end_);
    // Only the first render takes the configured width, or 0 if none was given. Later ones must
    // not, or they would undo the user's dragging.
    if (!r.width) {
      r.width = width_.value_or(0);
      r.last_width = *r.width;
    }
  });
  return davi::element::AnyElement::make(davi::element::view_of(renderer));
}

Button icon_toggle_button(Button button) {
  // Reading the props first and writing the whole set back keeps the settings that are not changed
  // here.
  radix_themes::ButtonProps props = radix_themes::components::button::props::props(button);
  props.variant = radix_themes::ButtonVariant::Ghost;
  props.size = radix_themes::ButtonSize::Size4;
  props.intent = theme::ColorIntent::Muted;
  radix_themes::components::button::props::set_props(button, props);
  // Keeps the mouse from also hitting whatever lies underneath the button.
  button.interactivity_mut().hit_behavior = davi::window::HitboxBehavior::BlockMouse;
  return button;
}

Button button_icon(Button button, std::string_view icon_path) {
  return std::move(button).child(davi::components::svg::svg().with_path(icon_path));
}

Button sidebar_toggle(Button button, Entity<SidebarMotionRenderer> renderer) {
  davi::components::Interactivity& i = button.interactivity_mut();
  i.tooltip_source = davi::components::TooltipSource{
      std::make_shared<std::function<std::optional<davi::element::AnyView>(Window&, App&)>>(
          [](Window&, App& app) -> std::optional<davi::element::AnyView> {
            return headless::components::tooltip::tooltip_view("Toggle sidebar", app);
          }),
      false};
  i.click_listeners.push_back(std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
      [renderer](const davi::components::ClickEvent&, Window& window, App& app) {
        renderer.update(app, [&](SidebarMotionRenderer& r, Context<SidebarMotionRenderer>& cx) {
          r.toggle(app);
          // toggle notifies only the motion value, so the renderer needs its own notify to draw
          // again and advance the slide.
          cx.notify();
        });
        // Ends the click here, so handlers further along do not react to it as well.
        window.stop_propagation();
      }));
  return button;
}

}  // namespace vantry_ui::components::sidebar::sidebar_motion

/*
 * Turns a text field's props into an element drawn from a TextInputRenderer entity.
 * TextField::render consumes the field, adds a style refinement carrying the window's font and
 * colour, uses the renderer it was given or gets one keyed by the element id, and moves the props
 * into that entity. The view it returns carries the entity with its type erased, and render_input
 * restores the type when the view is drawn. Pasting takes a separate path: a container hook stored
 * with the props attaches a clipboard handler that updates the same entity.
 */
#include "headless/components/text_field/text_field.h"

#include <functional>
#include <memory>

#include "davi/components/div.h"
#include "davi/platform/platform.h"
#include "davi/text_form.h"
#include "davi/window/window.h"
#include "headless/actions.h"
#include "headless/components/text_input/xelement.h"
#include "headless/components/text_input/xhelper.h"
#include "xlog/log.h"

namespace headless::components::text_input::xhelper {

davi::style::TextStyle compute_text_style(davi::window::Window& window) {
  static constexpr xlog::Target kLog{"headless::components::text_input::xhelper::compute_text_style"};
  davi::style::TextStyle style = window.text_style();
  // The level is tested first so that the colour string is not built when debug logging is off.
  if (xlog::level_enabled(xlog::Level::debug))
    kLog.debug("font_family={} text_color={}", style.font_family.view(), davi::color::display_string(style.color));
  return style;
}

}  // namespace headless::components::text_input::xhelper

namespace headless::components::text_field::xaction::text_field_actions {

using davi::components::Div;
using text_input::xrenderer::TextInputRenderer;

Div register_paste(Div container, const davi::app::Entity<TextInputRenderer>& renderer) {
  static constexpr xlog::Target kLog{"headless::components::text_field::xaction::text_field_actions"};
  // The lambda captures the entity by value, because it runs on a later paste, when the reference
  // parameter may be gone.
  return std::move(container).on_action<headless::text_input::Paste>(
      [renderer](const headless::text_input::Paste&, davi::window::Window& window, davi::app::App& app) {
        kLog.debug("paste");
        const std::optional<davi::platform::ClipboardItem> item = app.platform()->read_from_clipboard();
        if (!item) return;
        const std::optional<std::string> text = text_input::xhelper::paste_text(*item);
        if (!text) return;
        renderer.update(app, [&](TextInputRenderer& r, davi::app::Context<TextInputRenderer>& cx) {
          // No range is given, so the edit falls on the marked text, else on the selection, else
          // at the caret, and the renderer's read-only and accept_text checks still apply.
          r.replace_text_in_range(std::nullopt, *text, window, cx);
        });
      });
}

}  // namespace headless::components::text_field::xaction::text_field_actions

namespace headless::components::text_field::text_field {

using davi::app::App;
using davi::window::ElementId;
using davi::window::Window;

namespace {

davi::element::AnyElement render_input(const davi::element::AnyView& view, Window& window, App& app) {
  const davi::app::Entity<TextInputRenderer> renderer =
      davi::app::Entity<TextInputRenderer>::from_any(view.entity());
  return text_input::xcomponents::text_input_div(renderer, window, app);
}

}  // namespace

davi::element::AnyElement TextField::render(Window& window, App& app) && {
  // The window's font and colour come first; every style the caller added overrides them.
  const davi::style::TextStyle base = text_input::xhelper::compute_text_style(window);
  if (!props.style_refinements) props.style_refinements.emplace();
  props.style_refinements->push_back(std::make_shared<const std::function<davi::style::StyleRefinement(
                                         davi::style::StyleRefinement)>>(
      [family = base.font_family, color = base.color](davi::style::StyleRefinement s) {
        s.text.font_family = family;
        s.text.color = color;
        return s;
      }));

  // The id is read before the props are moved away below. Fields without one share the id 0, so
  // those under the same parent ids that must keep separate text need ids of their own.
  const ElementId id =
      props.interactivity ? props.interactivity->element_id.value_or(ElementId::integer(0)) : ElementId::integer(0);
  if (!renderer) renderer = text_input::xrenderer::text_input_renderer(window, id, app);
  renderer->update(app, [&](TextInputRenderer& r, davi::app::Context<TextInputRenderer>& cx) {
    text_input::xrenderer::apply_props(r, std::move(props),
                                       [entity = *renderer](davi::components::Div div) {
                                         return xaction::text_field_actions::register_paste(std::move(div), entity);
                                       },
                                       cx.app());
  });
  return davi::element::AnyElement::make(davi::element::AnyView(renderer->any(), &render_input));
}

}  // namespace headless::components::text_field::text_field

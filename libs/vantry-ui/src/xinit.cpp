// Kit set-up, the window root, the link look and the tooltip look.
#include "vantry-ui/xinit.h"

#include <functional>
#include <memory>
#include <utility>

#include "color/color.h"
#include "davi/app/open_file.h"
#include "davi/components/window_root.h"
#include "headless/components/kit_style/kit_style.h"
#include "headless/components/resizer/resizer.h"
#include "headless/components/tooltip/tooltip.h"
#include "radix-themes/typography/typography.h"
#include "shadcn-ui/typography/link.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/button/button.h"

namespace vantry_ui {

using davi::app::App;
using davi::components::Div;
using davi::geometry::AbsoluteLength;
using davi::geometry::px;
using davi::style::StyleRefinement;
using davi::window::Window;
using theme::ColorIntent;
using theme::Theme;
using theme::ThemeVariant;

namespace {

// Applies the shared box style first and then the kit's colours, taken from opposite ends of one
// scale: step 12 behind, step 1 for the text. This sets the tooltip off from the page in light and
// dark themes alike.
Div tooltip_look(Div d, Window&, App& app) {
  d = headless::components::tooltip::tooltip_box_style(std::move(d));
  const Theme& t = theme::global_theme(app);
  StyleRefinement& s = d.style();
  if (t.variant == ThemeVariant::ShadowUI) {
    const color::ColorScale& muted = t.active_polychromy().muted_solid_scale;
    s.background = davi::style::Background(muted.step(12));
    s.text.color = muted.step(1);
    return headless::components::kit_style::quarter_rem_corners(std::move(d));
  }
  const color::ColorScale& gray = t.radix.gray_palette().solid;
  s.background = davi::style::Background(gray.step(12));
  s.text.color = gray.step(1);
  // FromTheme leaves the radius to the theme, so the 0 passed as the custom value is only a
  // filler.
  const AbsoluteLength r = px(t.control_radius(theme::RadiusSize::FromTheme, 0));
  s.corner_radii = {r, r, r, r};
  return d;
}

}  // namespace

// The builder holds no theme data, because tooltip_look reads the global theme at each call. One
// builder therefore serves both kits and need not be replaced when the variant changes.
theme::TooltipBuilder tooltip_builder() {
  return std::make_shared<const std::function<Div(Div, Window&, App&)>>(&tooltip_look);
}

// Position carries the meaning: entry i in both lists fills slot i of KitIcons, so a new or moved
// icon must change both lists in step.
theme::KitIcons kit_icons(ThemeVariant variant) {
  constexpr std::array<const char*, 6> kLucide = {
      "lucide-icons/sun.svg",          "lucide-icons/moon.svg",           "lucide-icons/info.svg",
      "lucide-icons/circle-alert.svg", "lucide-icons/triangle-alert.svg", "lucide-icons/circle-check.svg"};
  constexpr std::array<const char*, 6> kRadix = {
      "radix-icons/sun.svg",           "radix-icons/moon.svg",
      "radix-icons/info-circled.svg",  "radix-icons/exclamation-triangle.svg",
      "radix-icons/question-mark-circled.svg", "radix-icons/check-circled.svg"};
  const auto& paths = variant == ThemeVariant::ShadowUI ? kLucide : kRadix;
  theme::KitIcons icons{};
  // The loop runs over the size of KitIcons, so neither list may be shorter than that.
  for (std::size_t i = 0; i < icons.size(); ++i) icons[i] = xstd::SharedString::from_static(paths[i]);
  return icons;
}

// The icon paths are chosen now and fixed in the returned templates, so a change of variant needs
// a new set, which set_kit_variant installs.
headless::components::select::SelectElements select_elements(ThemeVariant variant) {
  using Template = headless::components::select::SelectElements::Template;
  const bool shadow = variant == ThemeVariant::ShadowUI;
  const auto icon = [](const char* path) -> Template {
    // Captures just the pointer, which stays valid because the paths are string literals. Each
    // call builds a new icon element.
    return std::make_shared<const std::function<davi::element::AnyElement(Window&, App&)>>(
        [path](Window&, App&) { return davi::element::into_any_element(rem_icon_element(path)); });
  };
  return {.trigger_element = icon(shadow ? "lucide-icons/chevron-down.svg" : "radix-icons/chevron-down.svg"),
          .selected_indicator = icon(shadow ? "lucide-icons/check.svg" : "radix-icons/check.svg")};
}

// Installs only the tooltip builder; variant, icons and select elements are set by
// set_kit_variant.
void xinit(App& app) { theme::global_theme_mut(app).tooltip_builder = tooltip_builder(); }

// Switches everything that is fixed per kit: the variant and icons in the theme, and the select
// elements, which are a global of their own. Setting t.variant alone would leave the other kit's
// icons in place.
void set_kit_variant(App& app, ThemeVariant variant) {
  // Variant and icons change inside one change_theme call, so they are updated together.
  theme::change_theme(app, [variant](theme::Theme& t) {
    t.variant = variant;
    t.kit_icons = kit_icons(variant);
  });
  app.set_global(select_elements(variant));
}

namespace components::resizer {

void xinit(App& app) {
  using headless::components::resizer::ResizerComponents;
  // Defaults are stored only when there is no global yet. This keeps settings made earlier and
  // makes sure that global_mut below finds something to change.
  if (!app.has_global<ResizerComponents>()) app.set_global(ResizerComponents::defaults());
  // The builder returns the handle as it came, so this kit adds no styling to it.
  app.global_mut<ResizerComponents>().handle_builder =
      std::make_shared<const std::function<Div(Div, Window&, App&)>>([](Div d, Window&, App&) { return d; });
}

}  // namespace components::resizer

namespace components::window {

namespace {

// The window's own view drawn full size under the root style; the framework's WindowRoot has
// no styler of its own, so the styling sits between it and the content.
struct StyledRoot {
  davi::element::AnyView content;

  // Reads the theme at each render, so a new variant or palette reaches the window without
  // rebuilding the root.
  davi::element::AnyElement render(Window&, davi::app::Context<StyledRoot>& cx) {
    Div root = davi::components::div();
    root.style().refine(window_root_style(theme::global_theme(cx.app())));
    root.push_child(davi::element::AnyElement::make(content));
    // Full size is applied after the root style, so the background covers the whole window.
    return davi::element::into_any_element(std::move(root).size_full());
  }
};

}  // namespace

// Font family and text colour are set on the root, so text further down inherits them unless it
// sets its own. The background comes from the same kit as the text colour, which keeps the pair
// matched.
StyleRefinement window_root_style(const Theme& t) {
  StyleRefinement s;
  s.text.font_family = t.sans_font_family;
  if (t.variant == ThemeVariant::ShadowUI) {
    s.text.color = t.active_polychromy().foreground;
    s.background = davi::style::Background(t.active_polychromy().background);
  } else {
    s.text.color = t.radix.gray_palette().solid.step(12);
    s.background = davi::style::Background(t.radix.app_background());
  }
  return s;
}

// Builds two layers: the view goes into a StyledRoot entity, and a view of that entity goes into
// the framework's window root.
davi::element::AnyView window_root(davi::element::AnyView view, App& app) {
  const auto styled = app.new_entity_value(StyledRoot{std::move(view)});
  return davi::element::view_of(
      davi::components::window::window_root::window_root::new_window_root(davi::element::view_of(styled), app));
}

}  // namespace components::window

namespace typography {

// Without an intent the link is styled as Primary. The Radix branch names no colour of its own and
// passes only the role.
davi::style::TextStyleRefinement link_text_style(std::optional<ColorIntent> intent, App& app) {
  const Theme& t = theme::global_theme(app);
  const ColorIntent role = intent.value_or(ColorIntent::Primary);
  if (t.variant == ThemeVariant::ShadowUI) return shadcn_ui::typography::link::link_style({role}, t);
  return radix_themes::typography::link::link({theme::RadixColor::None, role}, t);
}

Div link(App& app) {
  Div d = davi::components::div();
  d.interactivity.element_id = davi::window::ElementId::name(xstd::SharedString::from_static("link"));
  // The text style is worked out once, here, so a link must be built again to show a changed
  // theme.
  d.style().text.refine(link_text_style(std::nullopt, app));
  // Hovering changes the cursor and nothing else; the Div takes ownership of the hover style.
  auto hover = std::make_unique<StyleRefinement>();
  hover->mouse_cursor = davi::style::CursorStyle::PointingHand;
  d.interactivity.hover_style = std::move(hover);
  return d;
}

bool open_link(std::string_view url, App& app) { return davi::app::open_file(url, app); }

}  // namespace typography

}  // namespace vantry_ui

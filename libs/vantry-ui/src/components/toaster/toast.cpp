// Toasts in the look of the kit chosen when they are made, and the update toast.
#include "vantry-ui/components/toaster/toast.h"

#include <random>
#include <string>
#include <utility>

#include "davi/components/svg.h"
#include "davi/platform/platform.h"
#include "radix-themes/components/button/button_props.h"
#include "radix-themes/components/button/button_style.h"
#include "shadcn-ui/components/button/button.h"
#include "theme/theme_global.h"
#include "vantry-ui/components/toaster/update_toast.h"
#include "xlog/log.h"

namespace vantry_ui::components::toaster::toast::toast {

using davi::app::App;
using davi::app::Entity;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::rems;
using davi::style::BoxShadow;
using davi::style::StyleRefinement;
using davi::window::ElementId;
using headless::components::button::Button;
using theme::Theme;
using theme::ThemeVariant;
namespace hl = headless::components;

// Builds a random UUID from four 32-bit words, each split into four bytes with the low byte first,
// and then overwrites the six bits that the format fixes.
std::array<std::uint8_t, 16> new_toast_uuid() {
  std::random_device source;  // the system's random source, not a seeded generator
  std::array<std::uint8_t, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size(); i += 4) {
    const std::uint32_t word = source();
    for (std::size_t k = 0; k < 4; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  // The mask keeps the low four bits and sets the high four: 0xff becomes 0x4f.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  // Here the low six bits stay random and the top two become 10, so 0xff becomes 0xbf and the byte
  // lies between 0x80 and 0xbf.
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return bytes;
}

// Size, padding, border width and radius are common to both kits; only the colours, the corner
// shape and the shadows differ. The result is a plain value, so it does not follow later changes
// to the theme.
StyleRefinement toast_look(const Theme& t) {
  StyleRefinement s;
  s.size.width = Length(AbsoluteLength(rems(20)));
  const DefiniteLength py = AbsoluteLength(rems(0.5f));
  const DefiniteLength px_ = AbsoluteLength(rems(1));
  // The order is top, right, bottom, left: half a rem above and below, one rem at the sides.
  s.padding = {py, px_, py, px_};
  const AbsoluteLength border = px(1);
  s.border_widths = {border, border, border, border};
  const AbsoluteLength radius = px(t.radii[3]);
  s.corner_radii = {radius, radius, radius, radius};
  if (t.variant == ThemeVariant::ShadowUI) {
    const theme::PolychromyTheme& p = t.active_polychromy();
    s.border_color = p.gray_solid_scale.step(6);
    s.corner_superellipse = 0.5f;
    s.background = davi::style::Background(p.muted_solid_scale.step(2));
    const davi::color::Hsla shade{0, 0, 0, 0.1f};
    // Both shadows are black at 10 percent. The far one has a 15 px blur and sits 10 px down, the
    // near one has 6 px and 4 px. The negative spreads shrink them, so they show mainly below the
    // toast.
    BoxShadow far{px(15), shade, false, {px(0), px(10)}, px(-3)};
    BoxShadow near{px(6), shade, false, {px(0), px(4)}, px(-4)};
    s.box_shadow = std::vector<BoxShadow>{far, near};
  } else {
    s.background = davi::style::Background(t.radix.panel_background());
    s.box_shadow = t.radix.shadows()[2];
  }
  return s;
}

// The kit comes from the variant argument while colours and scale come from the current theme, so
// the two can differ if the theme changed after the toast was made.
Button toast_close_button(ThemeVariant variant, App& app) {
  const Theme& t = theme::global_theme(app);
  const bool shadow = variant == ThemeVariant::ShadowUI;
  // from_static is given string literals, which live as long as the program does.
  Button button = Button::with_id(ElementId::name(xstd::SharedString::from_static(
      shadow ? "shadcn_ui::components::toaster::toast::close_button" : "radix_themes::components::toaster::toast::close_button")));
  // Variant and size are set through the Radix props for both kits, before either style function
  // receives the button.
  radix_themes::components::button::props::set_variant(button, radix_themes::ButtonVariant::Ghost);
  radix_themes::components::button::props::set_size(button, radix_themes::ButtonSize::Size2);
  // The kit Button look (an icon-only Size2 square, hover, pressed and focus states) of the
  // toast's kit, coloured by the Theme of the frame that draws it.
  if (shadow) {
    return shadcn_ui::components::button::shadcn_button_style(
        shadcn_ui::components::button::shadcn_button_icon(std::move(button), "lucide-icons/x.svg"), t);
  }
  davi::components::svg::Svg glyph = davi::components::svg::svg().with_path("radix-icons/cross-2.svg");
  // The glyph follows the theme's scale: at 1.2 it is 15 * 1.2 = 18 px. With flex_shrink at 0 a
  // tight row cannot squeeze it.
  const float icon = 15 * t.scale;
  glyph.style().size.width = Length(AbsoluteLength(px(icon)));
  glyph.style().size.height = Length(AbsoluteLength(px(icon)));
  glyph.style().flex_shrink = 0;
  return radix_themes::radix_button_style(std::move(button).child(std::move(glyph)), t);
}

// Fixes the kit and the box look from the theme of this moment, fills a shared state cell, and
// builds the headless toast on that cell. The returned Toast keeps the same cell, so
// set_text_content can still change the toast afterwards.
Entity<Toast> Toast::create(App& app) {
  const Theme& t = theme::global_theme(app);
  const ThemeVariant look = t.variant;
  const StyleRefinement refinement = toast_look(t);

  hl::toaster::ToastStateCell state = davi::components::new_cell<hl::toaster::ToastState>();
  {
    // The block limits the mutable borrow: it must end before Toast::create below is given the
    // same cell and may need to borrow it.
    auto s = state->borrow_mut();
    // A fresh random id for each toast keeps several toasts apart.
    s->id = ElementId::uuid(new_toast_uuid());
    s->event_target.set(app.new_entity_value(hl::toaster::ToastElementRenderer{}));
    // Presence starts at 0 and moves with an ease-in-out tween of 0.15 seconds.
    s->presence.set(app.new_entity_value(hl::motion::MotionValue(
        0, hl::motion::animation_driver::Tween{hl::motion::animation_driver::ease_in_out_quad_easing(), 0.15f})));
    s->duration = std::nullopt;
    // The refinement is captured by value, so the box keeps its colours when the theme changes.
    // The close button below captures only the variant and looks the theme up when it is built.
    s->style_refinements.push_back(hl::button::refiner([refinement](StyleRefinement r) {
      r.refine(refinement);
      return r;
    }));
    s->close_button = [look](App& a) { return toast_close_button(look, a); };
  }
  Entity<hl::toaster::Toast> view = hl::toaster::Toast::create(state, app);
  return app.new_entity_value(Toast{std::move(state), std::move(view), look});
}

// Stores a function that makes a new text element at each call and owns its copy of the text. A
// second call replaces the earlier content.
void set_text_content(const ToastStateCell& state, xstd::SharedString text) {
  state->borrow_mut()->content = [text = std::move(text)](App&) { return davi::element::text_element(text); };
}

}  // namespace vantry_ui::components::toaster::toast::toast

namespace vantry_ui::xtoaster::app {

namespace {
constexpr xlog::Target kLog{"vantry_ui::xtoaster::app"};
}  // namespace

using davi::app::App;
using davi::app::Entity;
namespace hl = headless::components;

// Without a platform this does nothing. When the application's path cannot be found, the restart
// is still requested, with an empty path.
void restart(App& app) {
  const std::shared_ptr<davi::platform::Platform>& platform = app.platform();
  if (!platform) return;
  std::optional<std::filesystem::path> path;
  if (auto found = platform->app_path()) path = std::move(*found);
  platform->restart(std::move(path));
}

// Shows a toast only when the update status holds Updated; any other status returns before a toast
// is created. The toast gets its text and click handler first and is added to the toaster last, so
// it is complete when it appears.
void toast_app_update(const Entity<xupdate::UpdateState>& update, const Entity<hl::toaster::Toaster>& toaster,
                      App& app) {
  const auto* updated = std::get_if<xupdate::update_state::Updated>(&update.read(app).status);
  if (updated == nullptr) return;
  kLog.debug("toast_app_update");
  const Entity<components::toaster::Toast> toast = components::toaster::Toast::create(app);
  const components::toaster::Toast& made = toast.read(app);
  // For version 1.2.3 the text reads "Click to update to v1.2.3".
  components::toaster::toast::toast::set_text_content(
      made.state, xstd::SharedString::copy_of("Click to update to v" + updated->version.to_string()));
  {
    auto s = made.state->borrow_mut();
    s->duration = std::nullopt;
    // The list is created only if there is none, so builders already in the state are kept.
    if (!s->element_builders) s->element_builders.emplace();
    s->element_builders->push_back([](davi::components::Div d) {
      d.interactivity.element_id = davi::window::ElementId::name(xstd::SharedString::from_static("Toast"));
      // The handler sits on the toast's own Div, and a click restarts the application.
      return std::move(d).on_click([](const davi::components::ClickEvent&, davi::window::Window&, App& a) {
        restart(a);
      });
    });
  }
  // The toaster takes the headless view, not the kit's Toast. The handle is copied so that the
  // update below does not depend on the made reference into app.
  const Entity<hl::toaster::Toast> view = made.view;
  toaster.update(app, [&](hl::toaster::Toaster& t, davi::app::Context<hl::toaster::Toaster>& cx) {
    t.add_toast(view, cx);
  });
}

// Runs toast_app_update whenever the update state notifies; the filter on the status is in that
// function.
davi::app::Subscription observe_app_update(const Entity<xupdate::UpdateState>& update,
                                           const Entity<hl::toaster::Toaster>& toaster, App& app) {
  // Weak handles keep the observer from holding the update state or the toaster alive. Once either
  // is gone the callback does nothing and returns false.
  return app.observe(update, [weak_update = update.downgrade(), weak_toaster = toaster.downgrade()](App& app) {
    const std::optional<Entity<xupdate::UpdateState>> u = weak_update.upgrade();
    const std::optional<Entity<hl::toaster::Toaster>> t = weak_toaster.upgrade();
    if (!u || !t) return false;
    toast_app_update(*u, *t, app);
    return true;
  });
}

}  // namespace vantry_ui::xtoaster::app

// WindowIcon: the caption button's box, colours and window-control kind, and its glyph: a text
// span in the caption icon font, or a vector outline of the font's shape where the font is absent.
#include "title-bar/window_button/window_button.h"

#include <array>

#include "color/color.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/components/span/span.h"
#include "davi/platform/platform.h"
#include "davi/scene/path_builder.h"
#include "davi/window/paint_path.h"
#include "davi/window/window.h"
#include "xstd/string_utf.h"

namespace title_bar::window_button::window_button {

namespace {

using davi::app::App;
using davi::geometry::Bounds;
using davi::geometry::Pixels;
using davi::geometry::px;
using davi::window::Window;

// Builds one caption button as an element. render picks a font family from the platform's build
// number, checks that the text system can draw the icon's character in it, and puts either a text
// span or a CaptionGlyph into a flex box with the hover and pressed colours, the element id and
// the control area. The free functions map a WindowIcon to its name, character, area and hover
// colour and keep no state, so a new icon or font shows at the next render.
davi::color::Hsla from_bytes(std::uint32_t rgba) { return color::rgba_to_hsla(color::rgba_from_u32(rgba)); }

// The glyph of one caption button in its 10 px em box: the shapes of the caption icon fonts,
// strokes one pixel wide on pixel centres so they stay crisp at scale 1.
struct CaptionGlyph {
  using RequestLayoutState = std::monostate;
  using PrepaintState = std::monostate;

  WindowIcon icon;

  std::optional<davi::window::ElementId> id() const { return std::nullopt; }
  std::pair<davi::element::LayoutId, std::monostate> request_layout(const std::optional<davi::window::UniqueElementId>&,
                                                                    Window& window, App& app) {
    davi::style::Style s;
    s.size = {davi::geometry::Length(px(kGlyphSize)), davi::geometry::Length(px(kGlyphSize))};
    // Without this a narrow flex row could squeeze the box, while paint draws at kGlyphSize
    // whatever bounds it is given.
    s.flex_shrink = 0.0f;
    return {window.request_layout(s, {}, app), {}};
  }
  std::monostate prepaint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels>, std::monostate&,
                          Window&, App&) {
    return {};
  }
  void paint(const std::optional<davi::window::UniqueElementId>&, Bounds<Pixels> bounds, std::monostate&,
             std::monostate&, Window& window, App&) {
    const float x = bounds.origin.x.value;
    const float y = bounds.origin.y.value;
    const auto at = [&](float dx, float dy) { return davi::geometry::Point<Pixels>{px(x + dx), px(y + dy)}; };
    const float e = kGlyphSize;
    davi::scene::StrokeOptions line;
    line.line_width = 1.0f;
    line.line_join = davi::scene::LineJoin::Miter;
    davi::scene::PathBuilder path = davi::scene::PathBuilder::stroke(line);
    switch (icon.value) {
      case WindowIcon::Minimize:
        // With e at 10 the centre line lies at y 5.5, so the stroke fills the pixel row from 5 to
        // 6.
        path.move_to(at(0, e / 2 + 0.5f));
        path.line_to(at(e, e / 2 + 0.5f));
        break;
      case WindowIcon::Maximize:
        // Corners at 0.5 and 9.5 put the outer edge of the stroke at 0 and 10, just inside the
        // box.
        path.move_to(at(0.5f, 0.5f));
        path.line_to(at(e - 0.5f, 0.5f));
        path.line_to(at(e - 0.5f, e - 0.5f));
        path.line_to(at(0.5f, e - 0.5f));
        path.close();
        break;
      case WindowIcon::Restore:
        // The front window, and the back one's two edges that show above and right of it.
        path.move_to(at(0.5f, 2.5f));
        path.line_to(at(e - 2.5f, 2.5f));
        path.line_to(at(e - 2.5f, e - 0.5f));
        path.line_to(at(0.5f, e - 0.5f));
        path.close();
        // The back window's outline starts on the front one's top edge at (2.5, 2.5) and ends on
        // its right edge at (7.5, 7.5). It stays open, since closing it would draw a diagonal
        // across the front window.
        path.move_to(at(2.5f, 2.5f));
        path.line_to(at(2.5f, 0.5f));
        path.line_to(at(e - 0.5f, 0.5f));
        path.line_to(at(e - 0.5f, e - 2.5f));
        path.line_to(at(e - 2.5f, e - 2.5f));
        break;
      case WindowIcon::Close:
        path.move_to(at(0, 0));
        path.line_to(at(e, e));
        // The second move_to starts a separate stroke; a line_to here would also draw the right
        // edge.
        path.move_to(at(e, 0));
        path.line_to(at(0, e));
        break;
    }
    xstd::Result<davi::scene::Path> built = std::move(path).build();
    if (!built) return;  // finite constants: cannot fail, and a glyph is not worth a stop
    davi::window::paint_path(window.paint_context(), std::move(*built),
                             davi::scene::Fill::solid(window.text_style().color));
  }
};

// Whether the text system has `family` itself (not a stand-in) with a glyph for `ch`.
bool font_has_glyph(Window& window, std::string_view family, char32_t ch) {
  // This has to come first, because the next line dereferences the text system.
  if (!window.has_text_system()) return false;
  davi::text_system::TextSystem& text = *window.text_system().text_system;
  const xstd::Result<davi::text_system::FontId> font =
      text.font_id(davi::text_system::Font::from_static_family(xstd::SharedString::from_static(family)));
  return font.is_ok() && text.platform()->glyph_for_char(font.value(), ch).has_value();
}

// Encodes one character as UTF-8, for example U+E921 as the three bytes EE A4 A1.
std::string utf8_of(char32_t ch) {
  std::string text;
  xstd::append_utf8(text, ch);
  return text;
}

}  // namespace

// icon.value is the index, so the order must follow the numeric values of WindowIcon, with Restore
// before Maximize; the table in glyph relies on the same order. render also uses the name as the
// element id, so buttons shown together need different names.
std::string_view name(WindowIcon icon) {
  static constexpr std::array<std::string_view, 4> kNames{"Minimize", "Restore", "Maximize", "Close"};
  return kNames[icon.value];
}

char32_t glyph(WindowIcon icon) {
  static constexpr std::array<char32_t, 4> kGlyphs{U'\uE921', U'\uE923', U'\uE922', U'\uE8BB'};
  return kGlyphs[icon.value];
}

davi::platform::WindowControlKind control_kind(WindowIcon icon) {
  using davi::platform::WindowControlKind;
  switch (icon.value) {
    case WindowIcon::Minimize: return WindowControlKind::Minimize;
    // Restore shares the Maximize area, so the button answers the hit test the same way in both
    // window states.
    case WindowIcon::Restore:
    case WindowIcon::Maximize: return WindowControlKind::Maximize;
    case WindowIcon::Close: break;
  }
  return WindowControlKind::Close;
}

davi::color::Hsla hover_background(WindowIcon icon) {
  return icon == WindowIcon::Close ? from_bytes(0xE81120FF) : from_bytes(0x20100010);
}

davi::color::Hsla pressed_background() { return from_bytes(0x1F150019); }

// No build number counts as an old build: none and 21999 give Segoe MDL2 Assets, 22000 gives Segoe
// Fluent Icons. Both results are string literals, so callers may hand the view to from_static.
std::string_view icon_font_family(std::optional<std::uint32_t> build_number) {
  return build_number && *build_number >= 22000 ? "Segoe Fluent Icons" : "Segoe MDL2 Assets";
}

davi::element::AnyElement WindowIcon::render(Window& window, App& app) && {
  const WindowIcon icon = *this;
  // Asked on every render, as the system may be updated under a running program.
  const std::string_view family = icon_font_family(app.platform()->os_build_number());
  // The check uses the same family and character that the span will draw. The text goes through
  // copy_of because utf8_of returns a temporary that ends with this statement.
  davi::element::AnyElement glyph_element =
      font_has_glyph(window, family, glyph(icon))
          ? davi::element::into_any_element(
                davi::components::span::span(xstd::SharedString::copy_of(utf8_of(glyph(icon)))))
          : davi::element::into_any_element(CaptionGlyph{icon});
  // The style callbacks capture these colours by value, so they hold no reference to locals of
  // render.
  const davi::color::Hsla hover = hover_background(icon);
  const davi::color::Hsla pressed = pressed_background();
  davi::components::Div box;
  box.style().align_content = davi::style::AlignContent::Center;
  return davi::element::into_any_element(
      std::move(box)
          .flex()
          .items_center()
          .justify_center()
          .cursor(davi::style::CursorStyle::PointingHand)
          .w(px(kButtonWidth))
          .h_full()
          .text_size(px(10))
          .font_family(xstd::SharedString::from_static(family))
          .id(davi::window::ElementId::name(xstd::SharedString::from_static(name(icon))))
          .hover([hover](auto s) { return std::move(s).bg(hover); })
          .active([pressed](auto s) { return std::move(s).bg(pressed); })
          .window_control_area(control_kind(icon))
          .child(std::move(glyph_element)));
}

}  // namespace title_bar::window_button::window_button

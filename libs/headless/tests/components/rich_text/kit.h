/*
 * Turns a markdown string into the props of a rich text element and shows that element in a test
 * window that tests drive by pointer and read back. The props hold callbacks that return a box for
 * each kind of block or a text style for each kind of span, and the boxes share one type so that
 * they can hold one another. On each frame the window builds the props afresh and passes them
 * through an optional hook before drawing. The renderer entity is made once and reused, so the
 * selection carries over from frame to frame. Pointer helpers redraw after each event, so the next
 * event meets an up-to-date frame.
 */
#pragma once
// A small kit for the rich text tests: one component type over the framework's Div and the
// library's table containers, with a plain look for every block (headings larger and bold, quotes
// and code blocks on a tinted ground, code and math in the code font) and a window of the test
// platform or of the CPU rasteriser to draw in.

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "headless/components/rich_text/rich_text.h"
#include "rich-text/convert.h"

namespace headless::testing {

namespace rt = headless::components::rich_text;
using davi::components::Div;
using davi::element::AnyElement;
using davi::geometry::Pixels;
using davi::geometry::Point;
using davi::geometry::px;
using davi::style::StyleRefinement;
using davi::style::TextStyleRefinement;

// Has to match the family name of a loaded font; the golden image test loads the Lilex file for
// it.
inline const char* kCodeFont = "Lilex";

// The kit's component: a Div or one of the library's table containers.
struct KitBox {
  // RichTextProps takes a single component type, while a table needs the library's own containers,
  // so the variant brings them under one type.
  std::variant<Div, rt::TableContainer, rt::TableHeadContainer, rt::TableRowContainer, rt::TableCellContainer> value;

  void push_child(AnyElement child) {
    std::visit([&](auto& v) { v.push_child(std::move(child)); }, value);
  }
  // Uses the box up. A Div has to be wrapped as an element, while the table containers have their
  // own conversion, so the branch is chosen at compile time for each alternative.
  AnyElement into_any_element() && {
    return std::visit(
        [](auto& v) -> AnyElement {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Div>) return AnyElement::make(std::move(v));
          else return std::move(v).into_any_element();
        },
        value);
  }
  // Hides that a Div gives its style through a method and the table containers through a field.
  // The reference points into this box, so it must not be kept after the box is moved from.
  StyleRefinement& style() {
    return std::visit(
        [](auto& v) -> StyleRefinement& {
          if constexpr (std::is_same_v<std::decay_t<decltype(v)>, Div>) return v.style();
          else return v.style;
        },
        value);
  }
};

inline davi::geometry::DefiniteLength len(float v) { return davi::geometry::DefiniteLength(px(v)); }
// With no hue or saturation the lightness alone decides: 0 is black and 1 is white.
inline davi::color::Hsla grey(float l) { return davi::color::hsla(0, 0, l, 1); }

// Sets the gap on both axes, though in a single column only the height separates the children.
inline KitBox column(float gap = 0) {
  Div d = davi::components::div();
  d.style().display = davi::style::Display::Flex;
  d.style().flex_direction = davi::style::FlexDirection::Column;
  d.style().gap.width = len(gap);
  d.style().gap.height = len(gap);
  return {std::move(d)};
}

// Copies the text because the view may not outlive the call, while the element is drawn later.
// Wrapping is off, so a formula stays on one line.
inline KitBox code_font_text(std::string_view text) {
  Div d = davi::components::div();
  d.style().text.font_family = xstd::SharedString::from_static(kCodeFont);
  d.style().text.white_space = davi::style::WhiteSpace::Nowrap;
  d.push_child(davi::element::into_any_element(xstd::SharedString::copy_of(text)));
  return {std::move(d)};
}

// Builds a full set of callbacks. A test can replace or clear single ones afterwards, as the
// inline math test does with inline_math.
inline rt::RichTextProps<KitBox> kit_props(std::string markdown, bool selectable = true) {
  rt::RichTextProps<KitBox> p;
  p.markup = [markdown = std::move(markdown)] {
    ::rich_text::RichTextMarkup m;
    // Items and text come from the same string, because the items refer to the source by byte
    // position; a different text would shift what is shown and selected.
    m.rich_text_markups = ::rich_text::markdown(markdown);
    m.text = xstd::SharedString::copy_of(markdown);
    return m;
  };
  p.selectable = selectable;
  // The trailing auto&... accepts whatever else a callback is handed, so each one names just the
  // arguments it uses.
  p.root = [](auto&...) {
    KitBox b = column(8);
    b.style().padding.left = len(8);
    b.style().padding.right = len(8);
    b.style().padding.top = len(8);
    return b;
  };
  // Level 1 gets 24 px and the other levels share 20 px, so a dump does not tell levels 2 and 3
  // apart by size.
  p.heading = [](std::uint8_t level, auto&...) {
    KitBox b = column();
    b.style().text.font_size = davi::geometry::AbsoluteLength(px(level == 1 ? 24.0f : 20.0f));
    b.style().text.font_weight = davi::style::FontWeight{700};
    return b;
  };
  p.paragraph = [](auto&...) { return column(); };
  p.blockquote = [](auto&...) {
    KitBox b = column();
    b.style().padding.left = len(8);
    b.style().border_widths.left = davi::geometry::AbsoluteLength(px(3));
    b.style().border_color = grey(0.6f);
    return b;
  };
  // Adds the code text itself, unlike the paragraph and quote callbacks, which return empty boxes.
  p.code_block = [](const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag, auto&...) {
    KitBox b = column();
    b.style().background = davi::style::Background(grey(0.93f));
    b.style().padding.left = len(6);
    b.push_child(rt::plain_code_text(code, tag, xstd::SharedString::from_static(kCodeFont)));
    return b;
  };
  // The tag is ignored, so the box is the same whatever the kind of list.
  p.list = [](const ::rich_text::ListTag&, auto&...) {
    KitBox b = column(2);
    b.style().padding.left = len(16);
    return b;
  };
  p.list_item = [](auto&...) { return column(); };
  p.table = [](const ::rich_text::TableTag&, auto&...) {
    rt::TableContainer t;
    t.style.border_widths.top = davi::geometry::AbsoluteLength(px(1));
    t.style.border_color = grey(0.7f);
    return KitBox{std::move(t)};
  };
  p.table_head = [](auto&...) {
    rt::TableHeadContainer h;
    h.style.text.font_weight = davi::style::FontWeight{700};
    return KitBox{std::move(h)};
  };
  p.table_row = [](const ::rich_text::TableRowTag&, const std::optional<::rich_text::TableTag>&, auto&...) {
    return KitBox{rt::TableRowContainer{}};
  };
  p.table_cell = [](const ::rich_text::TableCellTag& cell, const std::optional<::rich_text::TableTag>& table,
                    auto&...) {
    rt::TableCellContainer c;
    // Without a table tag the cell keeps the container's default column count and alignment.
    if (table) {
      c.column_count = table->column_alignments.size();
      // A row can have more cells than the table has alignments; with three alignments, a cell at
      // index 3 keeps the default one instead of reading past the end.
      if (cell.column_ix < table->column_alignments.size()) c.alignment = table->column_alignments[cell.column_ix];
    }
    return KitBox{std::move(c)};
  };
  p.rule = [](auto&...) {
    // An empty Div has no height of its own, so the line gets its 1 px here.
    Div d = davi::components::div();
    d.style().size.height = davi::geometry::Length(len(1));
    d.style().background = davi::style::Background(grey(0.7f));
    return KitBox{std::move(d)};
  };
  // Shows the TeX source as it is, in the code font, so the tests need no math typesetting.
  p.inline_math = [](std::string_view tex, auto&...) { return code_font_text(tex); };
  p.display_math = [](std::string_view tex, auto&...) { return code_font_text(tex); };
  // Spans give a refinement instead of a box because they style part of a line. Fields left unset,
  // such as the size, come from the surrounding text.
  p.code_span = [](std::string_view, auto&...) {
    TextStyleRefinement r;
    r.font_family = xstd::SharedString::from_static(kCodeFont);
    r.background_color = grey(0.9f);
    return r;
  };
  p.emphasis = [](auto&...) { return rt::emphasis_style(); };
  p.strong = [](auto&...) { return rt::strong_style(); };
  p.strikethrough = [](auto&...) { return rt::strikethrough_style(); };
  p.link = [](auto&...) {
    TextStyleRefinement r;
    r.color = davi::color::hsla(0.6f, 0.8f, 0.4f, 1);
    r.underline = davi::style::UnderlineStyle{px(1), std::nullopt, false};
    return r;
  };
  return p;
}

// Reads bytes without newline translation, so comparisons with goldens are exact. A file that
// cannot be opened gives an empty string and no error.
inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

using davi::element::testing::Scripted;

// A window of the test platform, `width` × `height`, showing one rich text over `markdown`.
struct RichTextWindow {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  davi::app::Entity<Scripted> root;
  davi::app::Entity<rt::RichTextRenderer> renderer;
  davi::window::WindowHandle handle;
  // Empty at first and shared with the view, so a test can set it after the window is open. It
  // takes effect with the next redraw.
  std::shared_ptr<std::function<void(rt::RichTextProps<KitBox>&)>> adjust =
      std::make_shared<std::function<void(rt::RichTextProps<KitBox>&)>>();

  RichTextWindow(std::string markdown, float width, float height, bool selectable = true) {
    handle = app.update([&](davi::app::App& app) {
      renderer = app.new_entity_value(rt::RichTextRenderer{});
      return davi::element::testing::open_scripted_window(
          app, root,
          [markdown, selectable, adjust = adjust, renderer = renderer](davi::window::Window&,
                                                                       davi::app::App&) {
            // Built anew because the props are moved into the element each frame, and so that a
            // hook set later is applied to fresh defaults.
            rt::RichTextProps<KitBox> props = kit_props(markdown, selectable);
            if (*adjust) (*adjust)(props);
            // A strip below the text, for presses outside it.
            Div below = davi::components::div();
            below.style().size.height = davi::geometry::Length(len(40));
            KitBox page = column();
            page.style().size.width =
                davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
            page.push_child(davi::element::into_any_element(
                rt::RichText<KitBox>(
                    davi::window::ElementId::name(xstd::SharedString::from_static("doc")),
                    std::move(props))
                    .renderer(renderer)));
            page.push_child(AnyElement::make(std::move(below)));
            return std::move(page).into_any_element();
          },
          {px(width), px(height)});
    });
  }
  davi::test::TestWindow& native() { return *platform->window(handle); }
  // The callback runs inside an app update, and decltype(auto) passes its result on unchanged,
  // references included.
  template <typename F>
  decltype(auto) with_window(F&& f) {
    return app.update([&](davi::app::App& app) -> decltype(auto) { return f(*app.window(handle.id), app); });
  }
  void redraw() {
    with_window([](davi::window::Window& w, davi::app::App&) { w.refresh(); });
  }
  // The renderer's selection state.
  rt::TextSelectionState selection() {
    // Returns a copy, so the caller holds no borrow while it goes on to send events.
    return app.update([&](davi::app::App& app) { return *renderer.read(app).text_selection.get()->borrow(); });
  }
  std::string copied(const davi::action::Action& action) {
    // The marker tells the outcomes apart: an action that copies nothing leaves "<nothing>", and a
    // clipboard item without text gives "<no text>".
    platform->write_to_clipboard(davi::platform::ClipboardItem::text("<nothing>"));
    with_window([&](davi::window::Window& w, davi::app::App& app) { w.dispatch_action(action, app); });
    return platform->read_from_clipboard().value().first_text().value_or("<no text>");
  }
  void press(Point<Pixels> at, std::size_t click_count = 1,
             davi::platform::MouseButton button = davi::platform::MouseButton::left()) {
    // Moves the pointer there first, so the button goes down at a place the window already knows
    // the pointer to be.
    native().simulate_mouse_move(at);
    native().simulate_mouse_down(at, button, click_count);
    redraw();
  }
  void drag_to(Point<Pixels> at) {
    // The left button is passed as held, which makes this a drag and not a plain hover.
    native().simulate_mouse_move(at, davi::platform::MouseButton::left());
    redraw();
  }
  void release(Point<Pixels> at, davi::platform::MouseButton button = davi::platform::MouseButton::left()) {
    native().simulate_mouse_up(at, button);
    redraw();
  }
  // Sends one press and release carrying the count, so a count of 2 is not preceded by a single
  // click.
  void click(Point<Pixels> at, std::size_t click_count = 1) {
    press(at, click_count);
    release(at);
  }
  // Reads the last rendered frame without drawing a new one, so call redraw() first after changing
  // adjust.
  std::string dump() {
    return with_window(
        [](davi::window::Window& w, davi::app::App&) { return davi::scene::scene_dump(w.rendered_frame().scene); });
  }
};

}  // namespace headless::testing

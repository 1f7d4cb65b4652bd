// The kits' rich-text components and wrapper.
#include "vantry-ui/components/rich_text/kit_rich_text.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "davi/components/svg.h"
#include "davi/platform/platform.h"
#include "headless/components/code_block/code_block.h"
#include "radix-themes/components/button/button_style.h"
#include "radix-themes/rich_text/rich_text_components.h"
#include "shadcn-ui/components/button/button.h"
#include "shadcn-ui/components/rich_text/rich_text_components.h"
#include "shadcn-ui/typography/link.h"
#include "syntax/syntax_language.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"
#include "xtypst/typst_element.h"

namespace vantry_ui::components::rich_text::kit {

using davi::app::App;
using davi::components::Div;
using davi::components::div;
using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::px;
using davi::geometry::rems;
using davi::window::Window;
using theme::ColorIntent;
using theme::RadixColor;
using theme::Theme;
using theme::ThemeVariant;

namespace {

// 14 px at a 16 px rem.
AbsoluteLength small_text() { return AbsoluteLength(rems(0.875f)); }

void set_padding(StyleRefinement& s, float y, float x) {
  // The sides run top, right, bottom, left, so y is the vertical padding and x the horizontal. The
  // trailing underscore in px_ keeps the px function from being hidden.
  const DefiniteLength py = AbsoluteLength(px(y));
  const DefiniteLength px_ = AbsoluteLength(px(x));
  s.padding = {py, px_, py, px_};
}

// The Ruravav text functions; a Typography without a colour takes the primary palette's, as
// radix_text_color gives it.
void radix_typography(StyleRefinement& s, const Typography& t, const Theme& theme) {
  namespace ty = radix_themes::typography;
  // An unset wrap leaves the white space to the surrounding text; true wraps and false keeps the
  // text on one line.
  if (t.wrap) s.text.white_space = *t.wrap ? davi::style::WhiteSpace::Normal : davi::style::WhiteSpace::Nowrap;
  s.text = ty::radix_text_weight(std::move(s.text), t.weight, theme);
  s.text = ty::radix_text_color(std::move(s.text), t.color, theme);
  s.text = ty::radix_text_size(std::move(s.text), t.size, theme);
}

// The kit is ignored: a Typography takes the Radix look whichever kit it was made for. The Theme
// is read here, at draw time.
AnyElement render_typography(Typography t, ThemeVariant, Window& window, App& app) {
  const Theme& theme = theme::global_theme(app);
  StyleRefinement s;
  radix_typography(s, t, theme);
  if (t.kind == Typography::Kind::Blockquote) {
    const float rem = window.rem_size().value;
    // The bar is a quarter rem but never thinner than the first space step: at a 16 px rem it is 4
    // px, or space[0] if that is larger.
    s.border_widths.left = AbsoluteLength(px(std::max(theme.space[0], 0.25f * rem)));
    s.border_color = theme.radix.palette(t.color, ColorIntent::Primary).alpha.step(6);
    // Half a rem, held between two space steps. At a 16 px rem that is 8 px, raised to space[2]
    // when that is larger. The clamp needs space[2] to be no greater than space[4].
    s.padding.left = DefiniteLength(AbsoluteLength(px(std::clamp(0.5f * rem, theme.space[2], theme.space[4]))));
  }
  // Laid on last, so what the component's own style sets wins over the text functions and the
  // blockquote bar.
  s.refine(t.style);
  Div d = div();
  d.style() = std::move(s);
  for (AnyElement& child : t.children) d.push_child(std::move(child));
  return davi::element::into_any_element(std::move(d));
}

// Turns a radius size into a multiple of the Shadow UI block radius. FromTheme is replaced by the
// Theme's own size first. Full gives the largest float, a marker that the caller must test for
// before multiplying.
float shadow_radius_factor(theme::RadiusSize kind, const Theme& theme) {
  if (kind == theme::RadiusSize::FromTheme) kind = theme.radius_size;
  switch (kind) {
    case theme::RadiusSize::None: return 0;
    case theme::RadiusSize::Small: return 0.5f;
    case theme::RadiusSize::Large: return 2;
    case theme::RadiusSize::Full: return std::numeric_limits<float>::max();
    default: return 1;
  }
}

headless::components::button::Button copy_button(const CodeBlock& block, ThemeVariant kit, const Theme& theme) {
  using headless::components::button::Button;
  // The id is the same for each code block, so copy buttons are told apart only by the elements
  // around them.
  Button button = Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("Copy")));
  radix_themes::ButtonProps props;
  props.size = radix_themes::ButtonSize::Size1;
  props.variant = radix_themes::components::button::props::link_variant(radix_themes::LinkUnderline::Never);
  // The props must be on the button before either kit's styler takes it at the end of this
  // function.
  radix_themes::components::button::props::set_props(button, props);
  (void)std::move(button).with_hover_style(headless::components::button::refiner([](StyleRefinement r) {
    r.mouse_cursor = davi::style::CursorStyle::PointingHand;
    return r;
  }));
  // The listener holds its own code text, since the block is gone once render_code_block returns.
  button.interactivity_mut().click_listeners.push_back(
      std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
          [code = block.code](const davi::components::ClickEvent&, Window& window, App& app) {
            // Without a platform nothing is copied, yet the click is still stopped below, so it
            // does not reach listeners around the button.
            if (app.platform()) app.platform()->write_to_clipboard(davi::platform::ClipboardItem::text(std::string(code.view())));
            window.stop_propagation();
          }));
  // The kit's Link look: no background, no underline; its own hover, pressed and focus states.
  if (kit == ThemeVariant::ShadowUI) {
    return shadcn_ui::components::button::shadcn_button_style(
        shadcn_ui::components::button::shadcn_button_icon(std::move(button), "lucide-icons/copy.svg"), theme);
  }
  davi::components::svg::Svg icon = davi::components::svg::svg().with_path("radix-icons/copy.svg");
  // The icon grows with the UI scale: 14 px at scale 1 and 21 px at 1.5.
  icon.style().size.width = davi::geometry::Length(AbsoluteLength(px(14 * theme.scale)));
  icon.style().size.height = davi::geometry::Length(AbsoluteLength(px(14 * theme.scale)));
  icon.style().flex_shrink = 0;
  return radix_themes::radix_button_style(std::move(button).child(std::move(icon)), theme);
}

// Joins the kit's three layers with the block's own style. That style is laid over the container
// alone and after the kit's values, so it can override the frame but does not directly change
// header or body.
AnyElement render_code_block(CodeBlock block, ThemeVariant kit, Window&, App& app) {
  const Theme& theme = theme::global_theme(app);
  const CodeBlockLayers layers = code_block_layers(block, kit, theme);
  StyleRefinement container = layers.container;
  container.refine(block.style);
  StyleRefinement header = layers.header;
  header.align_items = davi::style::AlignItems::Center;
  header.align_content = davi::style::AlignContent::Center;
  // Stays empty for a block without a language name. The view points into the block, which lives
  // until the end of this function.
  std::optional<std::string_view> info;
  if (block.tag.syntax_name) info = block.tag.syntax_name->view();
  headless::components::code_block::CodeBlock element(block.code, syntax::parse_syntax_language(info));
  // The header callback adds the copy button behind whatever the header already holds. The button
  // sits in a shared optional because it can be handed over only once.
  return davi::element::into_any_element(
      std::move(element)
          .span_layout(block.tag.span_layout)
          .container_style(std::move(container))
          .header_style(std::move(header))
          .body_style(layers.body)
          .header_extension([button = std::make_shared<std::optional<headless::components::button::Button>>(
                                 copy_button(block, kit, theme))](Div header, Window&, App&) {
            if (*button) header.push_child(std::move(**button).into_any_element());
            // An optional still counts as filled after its value is moved out, so this reset is
            // what makes a second call return the header without a button.
            button->reset();
            return header;
          }));
}

// Draws a component at layout, when the window and the Theme are at hand.
struct Deferred {
  RichTextComponent::Value value;
  // The kit is fixed when the component is made, while the colours are read from the Theme when it
  // is drawn. After a change of kit the components have to be built again.
  ThemeVariant kit;
  AnyElement render(Window& window, App& app) && { return render_component(std::move(value), kit, window, app); }
};

}  // namespace

// Depends on its arguments alone and needs no window. Both kits share text size, padding and the
// line under the header; they differ in how the frame is drawn and which palette colours it.
CodeBlockLayers code_block_layers(const CodeBlock& block, ThemeVariant kit, const Theme& theme) {
  CodeBlockLayers l;
  for (StyleRefinement* s : {&l.container, &l.header, &l.body}) s->text.font_size = small_text();
  const float sy = theme.space[1], sx = theme.space[3];  // 8 and 16 px
  set_padding(l.header, sy, sx);
  set_padding(l.body, sy, sx);
  l.body.text.white_space = davi::style::WhiteSpace::Normal;
  l.header.border_widths.bottom = AbsoluteLength(px(1));
  // Shadow UI frames the block with a real border, which takes 1 px of layout on each side, and
  // sets corner radii on the container only.
  if (kit == ThemeVariant::ShadowUI) {
    const theme::PolychromyTheme& p = theme.active_polychromy();
    const AbsoluteLength one = px(1);
    l.container.border_widths = {one, one, one, one};
    l.container.border_color = p.intent_border_color(block.intent);
    l.container.corner_superellipse = 0.5f;
    const float factor = shadow_radius_factor(block.radius.kind, theme);
    // The Full marker is used as it stands, because multiplying it by a radius above 1 would
    // overflow to infinity. Otherwise the factor scales radii[5]: Large doubles it, Small halves
    // it and None gives square corners.
    const float r = factor == std::numeric_limits<float>::max() ? factor : theme.radii[5] * factor;
    const AbsoluteLength radius = px(r);
    l.container.corner_radii = {radius, radius, radius, radius};
    l.header.border_color = p.border;
    l.body.background = davi::style::Background(p.intent_faded_color(block.intent));
    return l;
  }
  const theme::RadixPalette& palette = theme.radix.palette(block.color, block.intent);
  // The text colour is chosen apart from the frame's palette: a block without a text colour takes
  // the primary palette even when its frame follows another intent.
  l.container.text.color = theme.radix.palette(block.text_color, ColorIntent::Primary).alpha.step(11);
  const AbsoluteLength radius = px(theme.block_radius(block.radius.kind, block.radius.custom_px));
  l.container.corner_radii = {radius, radius, radius, radius};
  // The frame here is an inset shadow with a 1 px spread and no blur set. It draws a line inside
  // the edge without taking layout space, so the content does not move.
  davi::style::BoxShadow ring;
  ring.color = palette.alpha.step(5);
  ring.inset = true;
  ring.spread_radius = px(1);
  l.container.box_shadow = std::vector<davi::style::BoxShadow>{ring};
  l.header.border_color = palette.alpha.step(5);
  // The header repeats the container's radius at the top and the body does so at the bottom.
  // Otherwise the body's background would paint square corners over the rounded frame.
  l.header.corner_radii.top_left = radius;
  l.header.corner_radii.top_right = radius;
  l.body.corner_radii.bottom_left = radius;
  l.body.corner_radii.bottom_right = radius;
  l.body.background = davi::style::Background(palette.alpha.step(2));
  return l;
}

// Div and List take children through their own push_child, and the other alternatives keep a
// children vector. A new alternative must offer one of the two or this does not compile.
void RichTextComponent::push_child(AnyElement child) {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Div> || std::is_same_v<T, List>) v.push_child(std::move(child));
        else v.children.push_back(std::move(child));
      },
      value_);
}

// Gives a reference into the stored value, for a List that of its container. It must not be used
// after into_any_element, which moves the value away.
StyleRefinement& RichTextComponent::style() {
  return std::visit(
      [](auto& v) -> StyleRefinement& {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Div>) return v.style();
        else if constexpr (std::is_same_v<T, List>) return v.container.style;
        else return v.style;
      },
      value_);
}

// Nothing is drawn yet: the value waits in a Deferred, so render_component runs with the window
// and Theme of the draw.
AnyElement RichTextComponent::into_any_element() && {
  return davi::element::into_any_element(Deferred{std::move(value_), kit_});
}

// Moves out of its own parameter, so the value is spent afterwards. Typography and CodeBlock are
// the alternatives that need the window and the Theme here; the rest already carry their style.
AnyElement render_component(RichTextComponent::Value value, ThemeVariant kit, Window& window, App& app) {
  return std::visit(
      [&](auto& v) -> AnyElement {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Div>) return davi::element::into_any_element(std::move(v));
        else if constexpr (std::is_same_v<T, Typography>) return render_typography(std::move(v), kit, window, app);
        else if constexpr (std::is_same_v<T, CodeBlock>) return render_code_block(std::move(v), kit, window, app);
        else if constexpr (std::is_same_v<T, List>) return davi::element::into_any_element(std::move(v.container).render());
        else return std::move(v).into_any_element();
      },
      value);
}


namespace {

using C = RichTextComponent;
namespace rx = radix_themes::rich_text;
namespace sx = shadcn_ui::components::rich_text::defaults;
using ::rich_text::TableTag;

Div styled_div(StyleRefinement style) {
  Div d = div();
  // Replaces the whole style, so flex settings or the like must come in with the argument or be
  // added afterwards.
  d.style() = std::move(style);
  return d;
}

// The typeset formula, in the size and colour of the text around it.
AnyElement formula(std::string_view tex) {
  // The text is copied because tex is only a view, while the element is drawn after this call.
  return davi::element::into_any_element(xtypst::typst_element::TypstElement(xstd::SharedString::copy_of(tex)));
}

// Gives null both for an item that is not a tag and for a tag of another kind. The pointer refers
// into the item, so it is good only as long as the item is.
const ::rich_text::ImageTag* image_tag(const rt::RichTextMarkupItem& item) {
  const auto* tag = std::get_if<::rich_text::RichTextTag>(&item);
  return tag ? std::get_if<::rich_text::ImageTag>(tag) : nullptr;
}

template <typename Slot, typename Make>
void fill(Slot& slot, Make make) {
  // The first writer wins: a slot the caller has filled is left alone, so an application can
  // replace single components and still get the kit's defaults for the others.
  if (!slot) slot = std::move(make);
}

// What both looks share: containers, lists, HTML divs, the three plain text refinements and math.
void fill_shared(rt::RichTextProps<C>& p, ThemeVariant kit) {
  // The closures capture no Theme, only the kit where a component needs it, so they can be kept
  // and called for many documents.
  fill(p.paragraph, [kit](Window&, App&) { return C(styled_div(rx::text_container_style()), kit); });
  fill(p.list, [kit](const ::rich_text::ListTag& tag, Window&, App&) {
    List list;
    list.container.start = tag.start_ix;
    list.container.depth = tag.list_level;
    // A start index makes the list a numbered one with marker kind 1; a list without it gets
    // bullets. The depth is passed along for nested lists.
    list.container.marker_kind = tag.start_ix ? 1 : headless::typography::list::kBulletMarker;
    list.container.style = rx::plain_container_style();
    return C(std::move(list), kit);
  });
  // A column, so that an item's paragraphs and nested lists stack below each other.
  fill(p.list_item, [kit](Window&, App&) { return C(div().flex().flex_col(), kit); });
  fill(p.div, [kit](const ::rich_text::DivTag& tag, Window&, App&) { return C(rx::html_div(*tag.style), kit); });
  // These three give a text refinement and not a component, because they change a run inside a
  // paragraph and have no box of their own.
  fill(p.emphasis, [](Window&, App&) { return rx::emphasis_style(); });
  fill(p.strong, [](Window&, App&) { return rx::strong_style(); });
  fill(p.strikethrough, [](Window&, App&) { return rx::strikethrough_style(); });
  fill(p.inline_math, [kit](std::string_view tex, Window&, App&) {
    Div d = styled_div(rx::inline_math_style());
    d.push_child(formula(tex));
    return C(std::move(d), kit);
  });
  fill(p.display_math, [kit](std::string_view tex, Window&, App&) {
    Div d = styled_div(rx::display_math_style());
    d.push_child(formula(tex));
    return C(std::move(d), kit);
  });
}

// Holds what both kits' code blocks have in common. The radius defers to the Theme, which makes
// the custom length of 0 irrelevant; the callers add only their container style.
CodeBlock code_block_record(const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag) {
  CodeBlock b;
  b.code = code;
  b.tag = tag;
  b.radius = radix_themes::ButtonRadius{theme::RadiusSize::FromTheme, 0};
  return b;
}

void fill_ruravav(rt::RichTextProps<C>& p) {
  // Being constexpr, the kit can be used in the lambdas below without a capture.
  constexpr ThemeVariant kit = ThemeVariant::Ruravav;
  fill(p.image, [](const rt::RichTextMarkupItem& item, Window&, App& app) {
    // An item that is no image tag is passed on with an empty URL, so a component is still
    // returned.
    const auto* tag = image_tag(item);
    return C(rx::image_block(tag ? tag->url.view() : std::string_view(), theme::global_theme(app)), kit);
  });
  // Only the kind is set: the left bar and the padding are added by render_typography, which has
  // the window's rem size.
  fill(p.blockquote, [](Window&, App&) {
    Typography t;
    t.kind = Typography::Kind::Blockquote;
    return C(std::move(t), kit);
  });
  fill(p.heading, [](std::uint8_t level, Window&, App&) {
    // The level is turned into size, weight and colour here, and the text functions apply them at
    // draw time. Wrap stays unset, so a heading follows the text around it.
    const radix_themes::typography::HeadingProps h = rx::heading(level);
    Typography t;
    t.kind = Typography::Kind::Heading;
    t.size = h.size;
    t.weight = h.weight;
    t.color = h.color;
    return C(std::move(t), kit);
  });
  fill(p.code_block, [](const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag, Window&, App&) {
    CodeBlock b = code_block_record(code, tag);
    b.style = rx::code_block_style();
    return C(std::move(b), kit);
  });
  fill(p.code_span, [](std::string_view, Window&, App& app) { return rx::inline_code_style(theme::global_theme(app)); });
  fill(p.link, [](Window&, App& app) { return rx::link_style(theme::global_theme(app)); });
  fill(p.table, [](const TableTag&, Window&, App& app) {
    return C(rt::TableContainer{rx::table_style(theme::global_theme(app)), {}}, kit);
  });
  fill(p.table_head, [](Window&, App& app) {
    return C(rt::TableHeadContainer{rx::table_head_style(theme::global_theme(app)), {}}, kit);
  });
  // A row drawn without table data passes a row count of 0, so the style function must accept an
  // index that is not below the count.
  fill(p.table_row, [](const ::rich_text::TableRowTag& row, const std::optional<TableTag>& table, Window&, App& app) {
    return C(rt::TableRowContainer{rx::table_row_style(row.row_ix, table ? table->row_count : 0, theme::global_theme(app)), {}},
             kit);
  });
  fill(p.table_cell, [](const ::rich_text::TableCellTag& cell, const std::optional<TableTag>& table, Window&, App& app) {
    rt::TableCellContainer c;
    // The alignments are a view into the table tag and are used only within this call. Without a
    // table the view is empty and the column count is 0; with three alignments it is 3.
    const std::span<const ::rich_text::Alignment> columns =
        table ? std::span<const ::rich_text::Alignment>(table->column_alignments) : std::span<const ::rich_text::Alignment>();
    c.style = rx::table_cell_style(cell.column_ix, columns, theme::global_theme(app));
    c.column_count = columns.size();
    return C(std::move(c), kit);
  });
}

void fill_shadow_ui(rt::RichTextProps<C>& p) {
  constexpr ThemeVariant kit = ThemeVariant::ShadowUI;
  fill(p.image, [](const rt::RichTextMarkupItem& item, Window&, App& app) {
    const auto* tag = image_tag(item);
    // An address that cannot be read as an image source gives the placeholder picture, so a broken
    // image does not stop the document from being drawn.
    xstd::Result<davi::asset::ImageSource> source = rx::read_image_source(tag ? tag->url.view() : std::string_view());
    return C(sx::image(source ? std::move(*source) : davi::asset::placeholder_png_image(), theme::global_theme(app)), kit);
  });
  fill(p.blockquote, [](Window&, App& app) { return C(sx::quote(theme::global_theme(app)), kit); });
  fill(p.heading, [](std::uint8_t level, Window&, App& app) { return C(sx::heading(level, theme::global_theme(app)), kit); });
  fill(p.code_block, [](const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag, Window&, App& app) {
    CodeBlock b = code_block_record(code, tag);
    b.style = sx::code_block_style(theme::global_theme(app));
    return C(std::move(b), kit);
  });
  fill(p.code_span, [](std::string_view, Window&, App&) { return sx::inline_code(); });
  fill(p.link, [](Window&, App& app) { return shadcn_ui::typography::link::link({}, app); });
  fill(p.table, [](const TableTag&, Window&, App& app) {
    return C(rt::TableContainer{sx::table(theme::global_theme(app)), {}}, kit);
  });
  fill(p.table_head, [](Window&, App& app) { return C(rt::TableHeadContainer{sx::table_head(theme::global_theme(app)), {}}, kit); });
  fill(p.table_row, [](const ::rich_text::TableRowTag& row, const std::optional<TableTag>& table, Window&, App& app) {
    return C(rt::TableRowContainer{sx::table_row(row.row_ix, table ? table->row_count : 0, theme::global_theme(app)), {}},
             kit);
  });
  // Follows the same rules as the Ruravav cell: the number of alignments is the column count, and
  // a missing table gives an empty view and 0.
  fill(p.table_cell, [](const ::rich_text::TableCellTag& cell, const std::optional<TableTag>& table, Window&, App& app) {
    rt::TableCellContainer c;
    const std::span<const ::rich_text::Alignment> columns =
        table ? std::span<const ::rich_text::Alignment>(table->column_alignments) : std::span<const ::rich_text::Alignment>();
    c.style = sx::table_cell(cell.column_ix, columns, theme::global_theme(app));
    c.column_count = columns.size();
    return C(std::move(c), kit);
  });
}

}  // namespace

// Fills the gaps in the caller's props. Root and selection colour are exceptions: they are
// assigned without a test, so values the caller put there are lost.
rt::RichTextProps<RichTextComponent> complete_props(rt::RichTextProps<RichTextComponent> p, ThemeVariant kit,
                                                    const Theme& theme) {
  p.root = [kit](Window&, App&) { return C(styled_div(rx::root_style()), kit); };
  // Unlike the closures, this colour is taken from the Theme now, so after a change of palette or
  // kit it stays the same until the props are completed again.
  p.selection_color = kit == ThemeVariant::ShadowUI ? theme.active_polychromy().primary_alpha_scale.step(5)
                                                    : theme.radix.primary_palette().alpha.step(5);
  // The kit's slots and the shared ones do not overlap at present. If one were added to both, the
  // kit's version would win because it is filled first.
  if (kit == ThemeVariant::ShadowUI) fill_shadow_ui(p);
  else fill_ruravav(p);
  fill_shared(p, kit);
  return p;
}

}  // namespace vantry_ui::components::rich_text::kit

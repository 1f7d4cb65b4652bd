// The kits' rich-text components and wrapper.
#include "vantry-ui/components/rich_text/kit_rich_text.h"

#include <algorithm>
#include <limits>
#include <memory>
#include <utility>

#include "davi/components/svg.h"
#include "davi/platform/platform.h"
#include "theme/theme_global.h"
#include "vantry-ui/xinit.h"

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

AbsoluteLength small_text() { return AbsoluteLength(rems(0.875f)); }

void set_padding(StyleRefinement& s, float y, float x) {
  const DefiniteLength py = AbsoluteLength(px(y));
  const DefiniteLength px_ = AbsoluteLength(px(x));
  s.padding = {py, px_, py, px_};
}

// The Ruravav text functions: size from the type scale, weight, colour alpha 11.
void radix_typography(StyleRefinement& s, const Typography& t, const Theme& theme) {
  if (t.wrap) s.text.white_space = *t.wrap ? davi::style::WhiteSpace::Normal : davi::style::WhiteSpace::Nowrap;
  if (t.weight) {
    constexpr std::array<std::size_t, 4> kWeightIndex = {0, 1, 2, 4};  // 300, 400, 500, 700
    s.text.font_weight = davi::style::FontWeight{theme.font_weights[kWeightIndex[static_cast<std::size_t>(*t.weight)]]};
  }
  s.text.color = theme.radix.palette(t.color, ColorIntent::Primary).alpha.step(11);
  if (t.size && *t.size < 9) {
    s.text.font_size = AbsoluteLength(px(theme.font_sizes[*t.size]));
    s.text.line_height = DefiniteLength(AbsoluteLength(px(theme.line_heights[*t.size])));
  }
}

AnyElement render_typography(Typography t, ThemeVariant, Window& window, App& app) {
  const Theme& theme = theme::global_theme(app);
  StyleRefinement s;
  radix_typography(s, t, theme);
  if (t.kind == Typography::Kind::Blockquote) {
    const float rem = window.rem_size().value;
    s.border_widths.left = AbsoluteLength(px(std::max(theme.space[0], 0.25f * rem)));
    s.border_color = theme.radix.palette(t.color, ColorIntent::Primary).alpha.step(6);
    s.padding.left = DefiniteLength(AbsoluteLength(px(std::clamp(0.5f * rem, theme.space[2], theme.space[4]))));
  }
  s.refine(t.style);
  Div d = div();
  d.style() = std::move(s);
  for (AnyElement& child : t.children) d.push_child(std::move(child));
  return davi::element::into_any_element(std::move(d));
}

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

headless::components::button::Button copy_button(const CodeBlock& block, ThemeVariant kit, float scale) {
  using headless::components::button::Button;
  Button button = Button::with_id(davi::window::ElementId::name(xstd::SharedString::from_static("Copy")));
  radix_themes::ButtonProps props;
  props.size = radix_themes::ButtonSize::Size1;
  props.variant = radix_themes::components::button::props::link_variant(radix_themes::LinkUnderline::Never);
  radix_themes::components::button::props::set_props(button, props);
  (void)std::move(button).with_hover_style(headless::components::button::refiner([](StyleRefinement r) {
    r.mouse_cursor = davi::style::CursorStyle::PointingHand;
    return r;
  }));
  // A Size1 icon button: a 20 px square around the icon.
  (void)std::move(button).with_base_style(headless::components::button::refiner([side = 20 * scale](StyleRefinement r) {
    r.size.width = davi::geometry::Length(AbsoluteLength(px(side)));
    r.size.height = davi::geometry::Length(AbsoluteLength(px(side)));
    r.display = davi::style::Display::Flex;
    r.align_items = davi::style::AlignItems::Center;
    r.justify_content = davi::style::AlignContent::Center;
    return r;
  }));
  davi::components::svg::Svg icon = davi::components::svg::svg().with_path(
      kit == ThemeVariant::ShadowUI ? "lucide-icons/copy.svg" : "radix-icons/copy.svg");
  icon.style.size.width = davi::geometry::Length(AbsoluteLength(px(14)));
  icon.style.size.height = davi::geometry::Length(AbsoluteLength(px(14)));
  (void)std::move(button).child(std::move(icon));
  button.interactivity_mut().click_listeners.push_back(
      std::make_shared<std::function<void(const davi::components::ClickEvent&, Window&, App&)>>(
          [code = block.code](const davi::components::ClickEvent&, Window& window, App& app) {
            if (app.platform()) app.platform()->write_to_clipboard(davi::platform::ClipboardItem::text(std::string(code.view())));
            window.stop_propagation();
          }));
  return button;
}

AnyElement render_code_block(CodeBlock block, ThemeVariant kit, Window&, App& app) {
  const Theme& theme = theme::global_theme(app);
  const CodeBlockLayers layers = code_block_layers(block, kit, theme);
  Div header = div().flex().flex_row().items_center().justify_center();
  header.style().refine(layers.header);
  header.push_child(std::move(copy_button(block, kit, theme.scale)).into_any_element());
  Div body = div();
  body.style().refine(layers.body);
  body.push_child(rt::plain_code_text(block.code, block.tag, theme.sans_font_family));
  for (AnyElement& child : block.children) body.push_child(std::move(child));
  Div container = div().flex().flex_col();
  container.style().refine(layers.container);
  container.style().refine(block.style);
  container.push_child(davi::element::into_any_element(std::move(header)));
  container.push_child(davi::element::into_any_element(std::move(body)));
  return davi::element::into_any_element(std::move(container));
}

// Draws a component at layout, when the window and the Theme are at hand.
struct Deferred {
  RichTextComponent::Value value;
  ThemeVariant kit;
  AnyElement render(Window& window, App& app) && { return render_component(std::move(value), kit, window, app); }
};

}  // namespace

CodeBlockLayers code_block_layers(const CodeBlock& block, ThemeVariant kit, const Theme& theme) {
  CodeBlockLayers l;
  for (StyleRefinement* s : {&l.container, &l.header, &l.body}) s->text.font_size = small_text();
  const float sy = theme.space[1], sx = theme.space[3];  // 8 and 16 px
  set_padding(l.header, sy, sx);
  set_padding(l.body, sy, sx);
  l.body.text.white_space = davi::style::WhiteSpace::Normal;
  l.header.border_widths.bottom = AbsoluteLength(px(1));
  if (kit == ThemeVariant::ShadowUI) {
    const theme::PolychromyTheme& p = theme.active_polychromy();
    const AbsoluteLength one = px(1);
    l.container.border_widths = {one, one, one, one};
    l.container.border_color = p.intent_border_color(block.intent);
    l.container.corner_superellipse = 0.5f;
    const float factor = shadow_radius_factor(block.radius.kind, theme);
    const float r = factor == std::numeric_limits<float>::max() ? factor : theme.radii[5] * factor;
    const AbsoluteLength radius = px(r);
    l.container.corner_radii = {radius, radius, radius, radius};
    l.header.border_color = p.border;
    l.body.background = davi::style::Background(p.intent_faded_color(block.intent));
    return l;
  }
  const theme::RadixPalette& palette = theme.radix.palette(block.color, block.intent);
  l.container.text.color = theme.radix.palette(block.text_color, ColorIntent::Primary).alpha.step(11);
  const AbsoluteLength radius = px(theme.block_radius(block.radius.kind, block.radius.custom_px));
  l.container.corner_radii = {radius, radius, radius, radius};
  davi::style::BoxShadow ring;
  ring.color = palette.alpha.step(5);
  ring.inset = true;
  ring.spread_radius = px(1);
  l.container.box_shadow = std::vector<davi::style::BoxShadow>{ring};
  l.header.border_color = palette.alpha.step(5);
  l.header.corner_radii.top_left = radius;
  l.header.corner_radii.top_right = radius;
  l.body.corner_radii.bottom_left = radius;
  l.body.corner_radii.bottom_right = radius;
  l.body.background = davi::style::Background(palette.alpha.step(2));
  return l;
}

void RichTextComponent::push_child(AnyElement child) {
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Div>) v.push_child(std::move(child));
        else v.children.push_back(std::move(child));
      },
      value_);
}

StyleRefinement& RichTextComponent::style() {
  return std::visit(
      [](auto& v) -> StyleRefinement& {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Div>) return v.style();
        else return v.style;
      },
      value_);
}

AnyElement RichTextComponent::into_any_element() && {
  return davi::element::into_any_element(Deferred{std::move(value_), kit_});
}

AnyElement render_component(RichTextComponent::Value value, ThemeVariant kit, Window& window, App& app) {
  return std::visit(
      [&](auto& v) -> AnyElement {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Div>) return davi::element::into_any_element(std::move(v));
        else if constexpr (std::is_same_v<T, Typography>) return render_typography(std::move(v), kit, window, app);
        else if constexpr (std::is_same_v<T, CodeBlock>) return render_code_block(std::move(v), kit, window, app);
        else return std::move(v).into_any_element();
      },
      value);
}

rt::RichTextProps<RichTextComponent> complete_props(rt::RichTextProps<RichTextComponent> p, ThemeVariant kit) {
  using C = RichTextComponent;
  const auto column = [kit](float gap_rem) {
    Div d = div().flex().flex_col();
    const DefiniteLength g = AbsoluteLength(rems(gap_rem));
    d.style().gap.width = g;
    d.style().gap.height = g;
    return C(std::move(d), kit);
  };
  p.root = [column](Window&, App&) { return column(1); };
  // Stand-in defaults until the looks' own rich-text components exist: readable blocks in the
  // kit's colours, never overriding what the caller set.
  const auto text_block = [kit](Typography::Kind kind, std::optional<std::uint8_t> size, std::optional<TextWeight> weight) {
    Typography t;
    t.kind = kind;
    t.size = size;
    t.weight = weight;
    t.color = RadixColor::Gray;
    t.wrap = true;
    return C(std::move(t), kit);
  };
  if (!p.paragraph) p.paragraph = [text_block](Window&, App&) { return text_block(Typography::Kind::Text, 1, std::nullopt); };
  if (!p.heading)
    p.heading = [text_block](std::uint8_t level, Window&, App&) {
      constexpr std::array<std::uint8_t, 6> kSize = {4, 4, 3, 3, 2, 2};
      return text_block(Typography::Kind::Heading, kSize[std::clamp<std::uint8_t>(level, 1, 6) - 1], TextWeight::Bold);
    };
  if (!p.blockquote) p.blockquote = [text_block](Window&, App&) { return text_block(Typography::Kind::Blockquote, 1, std::nullopt); };
  if (!p.code_block)
    p.code_block = [kit](const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag, Window&, App&) {
      CodeBlock b;
      b.code = code;
      b.tag = tag;
      return C(std::move(b), kit);
    };
  if (!p.list) p.list = [column](const ::rich_text::ListTag&, Window&, App&) { return column(0.25f); };
  if (!p.list_item) p.list_item = [column](Window&, App&) { return column(0); };
  if (!p.table) p.table = [kit](const ::rich_text::TableTag&, Window&, App&) { return C(rt::TableContainer{}, kit); };
  if (!p.table_head) p.table_head = [kit](Window&, App&) { return C(rt::TableHeadContainer{}, kit); };
  if (!p.table_row)
    p.table_row = [kit](const ::rich_text::TableRowTag&, const std::optional<::rich_text::TableTag>&, Window&, App&) {
      return C(rt::TableRowContainer{}, kit);
    };
  if (!p.table_cell)
    p.table_cell = [kit](const ::rich_text::TableCellTag&, const std::optional<::rich_text::TableTag>& table, Window&,
                         App&) {
      rt::TableCellContainer cell;
      if (table) cell.column_count = table->column_alignments.size();
      return C(std::move(cell), kit);
    };
  if (!p.emphasis) p.emphasis = [](Window&, App&) { return rt::emphasis_style(); };
  if (!p.strong) p.strong = [](Window&, App&) { return rt::strong_style(); };
  if (!p.strikethrough) p.strikethrough = [](Window&, App&) { return rt::strikethrough_style(); };
  if (!p.link) p.link = [](Window&, App& app) { return vantry_ui::typography::link_text_style(ColorIntent::Primary, app); };
  return p;
}

}  // namespace vantry_ui::components::rich_text::kit

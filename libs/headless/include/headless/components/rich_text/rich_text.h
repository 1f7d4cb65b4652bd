#pragma once
// RichText: a rich text document (Markdown source plus markup items) shown as selectable,
// copyable rich text, with no look of its own. It walks the markup in document order and asks
// the kit, through RichTextProps' callbacks, for the container of every block and the style of
// every inline span; the running text of each block is laid out as framework spans. Built anew
// every frame; its RichTextRenderer (under the child id "renderer" of its id) outlives frames.
//
//   RichText<Div>(ElementId::name("summary"_ss), std::move(props))
//
// [Kit]   C is the kit's component type: it takes children (`push_child(AnyElement)`) and turns
//         into an element (`into_any_element`); when it has `style()` the props' style refines
//         the root's.
// [Walk]  Every tag start and end and display math flushes the pending span into the component
//         on top, so text at the end of a block stays in that block. A container whose callback
//         is absent is not pushed: its text flows into the enclosing component. A span that holds
//         only inline elements (a paragraph made of inline math) is kept, with an empty range at
//         the last position seen.
// [Tables] TableContainer and friends are the plain containers kits build tables from; a cell
//         is 1 / column_count of its row wide and breaks long words.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "davi/components/span/span.h"
#include "davi/element/element.h"
#include "davi/window/element_state_entity.h"
#include "headless/components/rich_text/xelement.h"
#include "headless/components/rich_text/xrenderer.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace headless::components::rich_text {

using davi::element::AnyElement;
using davi::style::StyleRefinement;
using davi::style::TextStyleRefinement;
using davi::window::Window;
using App = davi::app::App;

template <typename C>
concept RichTextComponent = std::movable<C> && requires(C c, AnyElement e) {
  c.push_child(std::move(e));
  { davi::element::into_any_element(std::move(c)) } -> std::same_as<AnyElement>;
};

template <typename C>
struct RichTextProps {
  template <typename... A>
  using Make = std::function<C(A..., Window&, App&)>;
  template <typename... A>
  using Style = std::function<TextStyleRefinement(A..., Window&, App&)>;

  std::function<::rich_text::RichTextMarkup()> markup;  // called once, while the renderer has no text
  bool selectable = false;
  std::optional<StyleRefinement> style;
  LinkClickHandler on_link_click;

  Make<> root;  // required
  Make<std::uint8_t> heading;
  Make<> paragraph;
  Make<> blockquote;
  Make<const xstd::SharedString&, const ::rich_text::CodeBlockTag&> code_block;
  Make<const ::rich_text::ListTag&> list;
  Make<> list_item;
  Make<const ::rich_text::TableTag&> table;
  Make<> table_head;
  Make<const ::rich_text::TableRowTag&, const std::optional<::rich_text::TableTag>&> table_row;
  Make<const ::rich_text::TableCellTag&, const std::optional<::rich_text::TableTag>&> table_cell;
  Make<const ::rich_text::DivTag&> div;
  Make<const RichTextMarkupItem&> image;
  Make<const ::rich_text::VideoTag&> video;
  Make<const ::rich_text::EmbedTag&> embed;
  Make<> rule;
  Make<std::string_view> inline_math;
  Make<std::string_view> display_math;
  Style<std::string_view> code_span;
  Style<> emphasis;
  Style<> strong;
  Style<> strikethrough;
  Style<> link;
};

// [Building blocks for kits]

TextStyleRefinement emphasis_style();
TextStyleRefinement strong_style();
TextStyleRefinement strikethrough_style();

struct TableContainer {
  StyleRefinement style;
  std::vector<AnyElement> children;
  void push_child(AnyElement child) { children.push_back(std::move(child)); }
  AnyElement into_any_element() &&;
};
struct TableHeadContainer {
  StyleRefinement style;
  std::vector<AnyElement> children;
  void push_child(AnyElement child) { children.push_back(std::move(child)); }
  AnyElement into_any_element() &&;
};
struct TableRowContainer {
  StyleRefinement style;
  std::vector<AnyElement> children;
  void push_child(AnyElement child) { children.push_back(std::move(child)); }
  AnyElement into_any_element() &&;
};
struct TableCellContainer {
  StyleRefinement style;
  std::vector<AnyElement> children;
  std::uint64_t column_count = 0;
  std::optional<::rich_text::Alignment> alignment;
  void push_child(AnyElement child) { children.push_back(std::move(child)); }
  AnyElement into_any_element() &&;
};

// A code block's text as plain text in `family`, laid out into the tag's own span layout so that
// it takes part in hit testing and selection like any paragraph. Stands in for a highlighted code
// block.
AnyElement plain_code_text(const xstd::SharedString& code, const ::rich_text::CodeBlockTag& tag,
                           xstd::SharedString family);

// Source text between two text indices, both clamped and moved down to character boundaries.
xstd::SharedString source_slice(const xstd::SharedString& text, std::size_t start, std::size_t end);

namespace detail {

inline constexpr xlog::Target kBuilderLog{"headless::components::rich_text::xbuilder"};

// The renderer of the rich text `id`, made ready for this frame: focus handle, selection state,
// selectable flag and (once) the markup.
davi::app::Entity<RichTextRenderer> prepare_renderer(
    const davi::window::ElementId& id, std::optional<davi::app::Entity<RichTextRenderer>> given, bool selectable,
    std::function<::rich_text::RichTextMarkup()>& markup, LinkClickHandler on_link_click, Window& window, App& app);

// The pending span of the walk: its text and style runs, the range of pairs it covers and the
// links found in it.
class PendingSpan {
 public:
  void push_text(std::string_view text, const RichTextRange& range);
  void push_inline(AnyElement element);
  void push_style(TextStyleRefinement refinement) { styles_.push_back(std::move(refinement)); }
  void pop_style() {
    if (!styles_.empty()) styles_.pop_back();
  }
  void add_link(SpanLink link) { links_.push_back(std::move(link)); }
  // The span to add to the top component, if any; `at` is the position an inline-only span
  // takes as its empty range.
  std::optional<AnyElement> flush(const RichTextIx& at, std::vector<RichTextSpanLayout>& layouts,
                                  std::vector<SpanLink>& links);

 private:
  davi::components::span::SpanBuilder builder_;
  bool has_content_ = false;
  std::optional<RichTextRange> range_;
  std::vector<TextStyleRefinement> styles_;
  std::vector<SpanLink> links_;
};

// The last position an item names, for an inline-only span.
RichTextIx item_position(const RichTextMarkupItem& item, const RichTextIx& previous);

template <RichTextComponent C>
BuiltRichText build_components(const RichTextProps<C>& props, const xstd::SharedString& text,
                               const std::vector<RichTextMarkupItem>& items, Window& window, App& app) {
  using namespace ::rich_text;
  std::vector<C> stack;
  stack.push_back(props.root(window, app));
  if constexpr (requires(C c) { c.style(); }) {
    if (props.style) stack.back().style().refine(*props.style);
  }
  BuiltRichText built{AnyElement(), {}, {}};
  PendingSpan pending;
  RichTextIx at;
  std::optional<TableTag> table;
  std::vector<bool> span_pushed;
  auto flush = [&] {
    if (auto span = pending.flush(at, built.span_layouts, built.span_links)) stack.back().push_child(std::move(*span));
  };
  auto add = [&](C component) { stack.back().push_child(davi::element::into_any_element(std::move(component))); };
  auto pop = [&] {
    if (stack.size() < 2) return;
    C top = std::move(stack.back());
    stack.pop_back();
    add(std::move(top));
  };
  auto push_if = [&](const auto& make, auto&&... args) {
    if (make) stack.push_back(make(args..., window, app));
  };

  for (const RichTextMarkupItem& item : items) {
    const bool flushes = std::holds_alternative<RichTextTag>(item) || std::holds_alternative<RichTextTagEnd>(item) ||
                         std::holds_alternative<DisplayMath>(item);
    if (flushes) flush();
    at = item_position(item, at);
    if (const auto* tag = std::get_if<RichTextTag>(&item)) {
      std::visit(
          [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, HeadingTag>) push_if(props.heading, t.heading_level);
            else if constexpr (std::is_same_v<T, ParagraphTag>) push_if(props.paragraph);
            else if constexpr (std::is_same_v<T, BlockquoteTag>) push_if(props.blockquote);
            else if constexpr (std::is_same_v<T, ListTag>) push_if(props.list, t);
            else if constexpr (std::is_same_v<T, ListItemTag>) push_if(props.list_item);
            else if constexpr (std::is_same_v<T, TableHeadTag>) push_if(props.table_head);
            else if constexpr (std::is_same_v<T, DivTag>) push_if(props.div, t);
            else if constexpr (std::is_same_v<T, ImageTag>) push_if(props.image, item);
            else if constexpr (std::is_same_v<T, VideoTag>) push_if(props.video, t);
            else if constexpr (std::is_same_v<T, TableRowTag>) push_if(props.table_row, t, table);
            else if constexpr (std::is_same_v<T, TableCellTag>) push_if(props.table_cell, t, table);
            else if constexpr (std::is_same_v<T, TableTag>) {
              if (props.table) {
                stack.push_back(props.table(t, window, app));
                table = t;
              }
            } else if constexpr (std::is_same_v<T, CodeBlockTag>) {
              if (props.code_block) {
                // The final line break is not shown.
                const std::size_t end = t.text_rich_text_range.end.utf8_ix;
                const xstd::SharedString code =
                    source_slice(text, t.text_rich_text_range.start.utf8_ix, end > 0 ? end - 1 : 0);
                stack.push_back(props.code_block(code, t, window, app));
                built.span_layouts.push_back({t.span_layout, t.text_rich_text_range});
              }
            } else if constexpr (std::is_same_v<T, EmbedTag>) {
              if (props.embed) add(props.embed(t, window, app));
            }
          },
          *tag);
    } else if (const auto* end = std::get_if<RichTextTagEnd>(&item)) {
      const bool pushed = std::visit(
          [&](const auto& e) {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, HeadingTagEnd>) return bool(props.heading);
            else if constexpr (std::is_same_v<T, ParagraphTagEnd>) return bool(props.paragraph);
            else if constexpr (std::is_same_v<T, BlockquoteTagEnd>) return bool(props.blockquote);
            else if constexpr (std::is_same_v<T, CodeBlockTagEnd>) return bool(props.code_block);
            else if constexpr (std::is_same_v<T, ListTagEnd>) return bool(props.list);
            else if constexpr (std::is_same_v<T, ListItemTagEnd>) return bool(props.list_item);
            else if constexpr (std::is_same_v<T, TableTagEnd>) return bool(props.table);
            else if constexpr (std::is_same_v<T, TableHeadTagEnd>) return bool(props.table_head);
            else if constexpr (std::is_same_v<T, TableRowTagEnd>) return bool(props.table_row);
            else if constexpr (std::is_same_v<T, TableCellTagEnd>) return bool(props.table_cell);
            else if constexpr (std::is_same_v<T, DivTagEnd>) return bool(props.div);
            else if constexpr (std::is_same_v<T, ImageTagEnd>) return bool(props.image);
            else if constexpr (std::is_same_v<T, VideoTagEnd>) return bool(props.video);
            else return false;
          },
          *end);
      if (pushed) pop();
    } else if (const auto* span = std::get_if<RichTextSpan>(&item)) {
      bool pushed = false;
      if (const auto* link = std::get_if<LinkSpan>(span)) {
        if (props.link) {
          pending.push_style(props.link(window, app));
          pending.add_link(SpanLink{link->utf8_range, link->url});
          pushed = true;
        }
      } else if (const auto* code = std::get_if<CodeSpan>(span)) {
        if (props.code_span) {
          const xstd::SharedString source =
              source_slice(text, code->rich_text_range.start.utf8_ix, code->rich_text_range.end.utf8_ix);
          pending.push_style(props.code_span(source.view(), window, app));
          pushed = true;
        }
      } else {
        const auto& make = std::holds_alternative<EmphasisSpan>(*span) ? props.emphasis
                           : std::holds_alternative<StrongSpan>(*span) ? props.strong
                                                                       : props.strikethrough;
        if (make) {
          pending.push_style(make(window, app));
          pushed = true;
        }
      }
      span_pushed.push_back(pushed);
    } else if (std::holds_alternative<RichTextSpanEnd>(item)) {
      if (!span_pushed.empty()) {
        if (span_pushed.back()) pending.pop_style();
        span_pushed.pop_back();
      }
    } else if (const auto* run = std::get_if<Text>(&item)) {
      const xstd::SharedString piece =
          source_slice(text, run->rich_text_range.start.utf8_ix, run->rich_text_range.end.utf8_ix);
      pending.push_text(piece.view(), run->rich_text_range);
    } else if (const auto* soft = std::get_if<SoftBreak>(&item)) {
      pending.push_text(" ", {soft->ix, {soft->ix.utf8_ix + 1, soft->ix.rich_text_utf8_ix + 1}});
    } else if (const auto* hard = std::get_if<HardBreak>(&item)) {
      pending.push_text("\n", {hard->ix, {hard->ix.utf8_ix + 1, hard->ix.rich_text_utf8_ix + 1}});
    } else if (const auto* math = std::get_if<InlineMath>(&item)) {
      if (props.inline_math)
        pending.push_inline(davi::element::into_any_element(props.inline_math(math->tex, window, app)));
    } else if (const auto* math = std::get_if<DisplayMath>(&item)) {
      if (props.display_math) add(props.display_math(math->tex, window, app));
    } else if (std::holds_alternative<Rule>(item)) {
      if (props.rule) add(props.rule(window, app));
    }
  }
  flush();
  if (stack.empty()) xstd::fatal("rich text components should not be empty");
  if (stack.size() != 1) kBuilderLog.error("rich text components should have exactly one component, count={}", stack.size());
  built.root = davi::element::into_any_element(std::move(stack.back()));
  return built;
}

}  // namespace detail

template <RichTextComponent C>
class RichText {
 public:
  RichText(davi::window::ElementId id, RichTextProps<C> props) : id_(std::move(id)), props_(std::move(props)) {}

  // Uses this renderer instead of the one kept as element state.
  RichText&& renderer(davi::app::Entity<RichTextRenderer> renderer) && {
    renderer_ = std::move(renderer);
    return std::move(*this);
  }

  AnyElement render(Window& window, App& app) && {
    davi::app::Entity<RichTextRenderer> renderer = detail::prepare_renderer(
        id_, std::move(renderer_), props_.selectable, props_.markup, props_.on_link_click, window, app);
    auto props = std::make_shared<const RichTextProps<C>>(std::move(props_));
    return AnyElement::make(RichTextElement(
        std::move(renderer), [props](const xstd::SharedString& text, const std::vector<RichTextMarkupItem>& items,
                                     Window& window, App& app) {
          return detail::build_components(*props, text, items, window, app);
        }));
  }
 private:
  davi::window::ElementId id_;
  RichTextProps<C> props_;
  std::optional<davi::app::Entity<RichTextRenderer>> renderer_;
};

}  // namespace headless::components::rich_text

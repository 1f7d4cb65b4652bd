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

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
  // The selection highlight; none: the unstyled default. Applied at every render.
  std::optional<davi::color::Hsla> selection_color;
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

// The renderer of the rich text `id`, made ready for this frame: focus handle, selection state
// and its colour, selectable flag and (once) the markup.
davi::app::Entity<RichTextRenderer> prepare_renderer(
    const davi::window::ElementId& id, std::optional<davi::app::Entity<RichTextRenderer>> given, bool selectable,
    std::optional<davi::color::Hsla> selection_color, std::function<::rich_text::RichTextMarkup()>& markup,
    LinkClickHandler on_link_click, Window& window, App& app);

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

// A block's laid-out size, recorded at prepaint by the wrapper of a freshly built block.
struct BlockMeasure {
  std::optional<float> height;
  float block_width = 0;
  float width = -1;  // of the rich text element when measured
};
// `width` is the rich text element's, recorded by its prepaint before its children's. `id` is
// the element id of the block's cached view, so that the block's elements (and their element
// state: a playing video) are the same ones whether it is built here or replayed.
AnyElement measured_block(AnyElement block, std::shared_ptr<BlockMeasure> measure, std::shared_ptr<const float> width,
                          davi::window::ElementId id);

// One pass over markup items into kit components. With a root the bottom component is never
// popped; without one (a block drawn on its own) finished top components land in `sink`.
template <RichTextComponent C>
struct Walk {
  Walk(const RichTextProps<C>& props, const xstd::SharedString& text, Window& window, App& app,
       std::vector<RichTextSpanLayout>& span_layouts, std::vector<SpanLink>& span_links, bool has_root)
      : props(props), text(text), window(window), app(app), span_layouts(span_layouts), span_links(span_links),
        has_root(has_root) {}

  const RichTextProps<C>& props;
  const xstd::SharedString& text;
  Window& window;
  App& app;
  std::vector<RichTextSpanLayout>& span_layouts;
  std::vector<SpanLink>& span_links;
  bool has_root = true;
  std::vector<C> stack;
  std::vector<AnyElement> sink;
  PendingSpan pending;
  RichTextIx at;
  std::optional<::rich_text::TableTag> table;
  std::vector<bool> span_pushed;

  void add_element(AnyElement element) {
    if (stack.empty()) sink.push_back(std::move(element));
    else stack.back().push_child(std::move(element));
  }
  void add(C component) { add_element(davi::element::into_any_element(std::move(component))); }
  void flush() {
    if (auto span = pending.flush(at, span_layouts, span_links)) add_element(std::move(*span));
  }
  void pop() {
    if (stack.empty() || (has_root && stack.size() < 2)) return;
    C top = std::move(stack.back());
    stack.pop_back();
    add(std::move(top));
  }
  template <typename Make, typename... A>
  void push_if(const Make& make, A&&... args) {
    if (make) stack.push_back(make(std::forward<A>(args)..., window, app));
  }

  void item(const RichTextMarkupItem& item) {
    using namespace ::rich_text;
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
                span_layouts.push_back({t.span_layout, t.text_rich_text_range});
              }
            } else if constexpr (std::is_same_v<T, EmbedTag>) {
              if (props.embed) add(props.embed(t, window, app));
            }
          },
          *tag);
    } else if (const auto* end = std::get_if<RichTextTagEnd>(&item)) {
      if (pushes(props, *end)) pop();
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

  // Whether the start matching this end pushed a component.
  static bool pushes(const RichTextProps<C>& props, const ::rich_text::RichTextTagEnd& end) {
    using namespace ::rich_text;
    return std::visit(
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
        end);
  }
};

// [Block cache] A finished top-level block (a tag and its end at the outermost level, whose
// component the kit supplies) is drawn, from the frame after the one that measured it, as a
// cached view of the measured height: later frames replay its scene instead of building, laying
// out and shaping it again, while its source is unchanged. A streamed document thus redoes only
// its last block per token. Blocks holding a picture are built every frame: the picture's size is
// known only once it has loaded.

template <RichTextComponent C>
struct RichTextBlock {
  std::shared_ptr<const RichTextProps<C>> props;
  xstd::SharedString text;
  std::shared_ptr<const std::vector<RichTextMarkupItem>> items;
  std::size_t begin = 0, end = 0;  // item range, end inclusive
  std::vector<RichTextSpanLayout> span_layouts;  // of the last render
  std::vector<SpanLink> span_links;

  AnyElement render(Window& window, davi::app::Context<RichTextBlock>& cx) {
    span_layouts.clear();
    span_links.clear();
    Walk<C> walk(*props, text, window, cx.app(), span_layouts, span_links, false);
    for (std::size_t k = begin; k <= end; ++k) walk.item((*items)[k]);
    walk.flush();
    // Laid out on its own at the bounds the cache gives: filled to them, as in the document.
    davi::components::Div group = davi::components::div();
    group.style().size.width = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
    group.style().size.height = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
    for (AnyElement& e : walk.sink) group.push_child(std::move(e));
    return AnyElement::make(std::move(group));
  }
};

template <RichTextComponent C>
struct BlockCache {
  struct Entry {
    xstd::SharedString source;  // the block's source text, from its start to its end position
    std::size_t item_count = 0;
    std::size_t start_utf8_ix = 0;
    std::shared_ptr<BlockMeasure> measure = std::make_shared<BlockMeasure>();
    std::optional<davi::app::Entity<RichTextBlock<C>>> entity;
    bool used = false;
  };
  std::unordered_map<std::size_t, Entry> entries;  // by the block's first rich text index
  std::shared_ptr<float> width = std::make_shared<float>(-1);  // of the element, at the last prepaint
};

template <RichTextComponent C>
BuiltRichText build_components(const std::shared_ptr<const RichTextProps<C>>& shared_props,
                               const xstd::SharedString& text,
                               const std::shared_ptr<const std::vector<RichTextMarkupItem>>& shared_items,
                               const std::optional<davi::window::UniqueElementId>& cache_id, Window& window,
                               App& app) {
  using namespace ::rich_text;
  const RichTextProps<C>& props = *shared_props;
  const std::vector<RichTextMarkupItem>& items = *shared_items;
  BuiltRichText built{AnyElement(), {}, {}, {}};
  Walk<C> walk(props, text, window, app, built.span_layouts, built.span_links, true);
  walk.stack.push_back(props.root(window, app));
  if constexpr (requires(C c) { c.style(); }) {
    if (props.style) walk.stack.back().style().refine(*props.style);
  }

  BlockCache<C> cache;
  auto run = [&](BlockCache<C>& cache) {
    built.element_width = cache.width;
    for (auto& [key, entry] : cache.entries) entry.used = false;
    std::size_t depth = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const auto* tag = std::get_if<RichTextTag>(&items[i]);
      if (depth > 0 || tag == nullptr) {
        if (tag) ++depth;
        if (std::holds_alternative<RichTextTagEnd>(items[i]) && depth > 0) --depth;
        walk.item(items[i]);
        continue;
      }
      // A top-level block: find its end.
      std::size_t j = i, d = 0;
      for (; j < items.size(); ++j) {
        if (std::holds_alternative<RichTextTag>(items[j])) ++d;
        else if (std::holds_alternative<RichTextTagEnd>(items[j]) && --d == 0) break;
      }
      const auto* end = j < items.size() ? std::get_if<RichTextTagEnd>(&items[j]) : nullptr;
      if (end == nullptr || !Walk<C>::pushes(props, *end)) {
        ++depth;
        walk.item(items[i]);
        continue;
      }
      walk.flush();
      const RichTextIx first = item_position(items[i], walk.at);
      const RichTextIx last = item_position(items[j], first);
      const xstd::SharedString source = source_slice(text, first.utf8_ix, last.utf8_ix);
      typename BlockCache<C>::Entry& entry = cache.entries[first.rich_text_utf8_ix];
      // A picture may arrive after the frame that measured its block: such a block is never
      // replayed, or it would keep the height it had without its picture.
      const bool has_picture = std::any_of(items.begin() + static_cast<std::ptrdiff_t>(i),
                                           items.begin() + static_cast<std::ptrdiff_t>(j) + 1, [](const RichTextMarkupItem& m) {
                                             const auto* t = std::get_if<RichTextTag>(&m);
                                             return t != nullptr && std::holds_alternative<ImageTag>(*t);
                                           });
      const bool same = entry.entity && !has_picture && entry.item_count == j - i + 1 &&
                        entry.start_utf8_ix == first.utf8_ix && entry.source.view() == source.view();
      const BlockMeasure measured = *entry.measure;
      if (entry.entity) entry.entity->update(app, [&](RichTextBlock<C>& b, auto&) { b.props = shared_props; });
      if (same && measured.height && measured.width == *cache.width) {
        // Settled: replayed from the frames before.
        davi::style::StyleRefinement size;
        // As wide as its container, as the block was (the document needs a container of definite
        // width: content-sized containers see no content in a replayed block).
        size.size.width = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
        size.size.height = davi::geometry::Length(davi::geometry::DefiniteLength(davi::geometry::px(*measured.height)));
        const RichTextBlock<C>& block = entry.entity->read(app);
        built.span_layouts.insert(built.span_layouts.end(), block.span_layouts.begin(), block.span_layouts.end());
        built.span_links.insert(built.span_links.end(), block.span_links.begin(), block.span_links.end());
        walk.add_element(davi::element::into_any_element(davi::element::view_of(*entry.entity).cached(size)));
      } else {
        // Fresh: built here and measured for the next frame.
        entry.source = source;
        entry.item_count = j - i + 1;
        entry.start_utf8_ix = first.utf8_ix;
        entry.measure = std::make_shared<BlockMeasure>();
        if (!entry.entity) entry.entity = app.new_entity_value(RichTextBlock<C>{});
        RichTextBlock<C> block{shared_props, text, shared_items, i, j, {}, {}};
        const std::size_t spans_before = built.span_layouts.size(), links_before = built.span_links.size();
        Walk<C> sub(props, text, window, app, built.span_layouts, built.span_links, false);
        for (std::size_t k = i; k <= j; ++k) sub.item(items[k]);
        sub.flush();
        block.span_layouts.assign(built.span_layouts.begin() + spans_before, built.span_layouts.end());
        block.span_links.assign(built.span_links.begin() + links_before, built.span_links.end());
        // Measured inside a column of its own, so that the height the cache keeps includes the
        // block's margins: the cached view would otherwise drop them from the next frame on. It
        // stands under its cached view's element id: a block switches between the two ways of
        // drawing (on the frame after it is measured, and again after every change of width), and
        // under another id its elements would lose their state each time (a video player its
        // backend, which would start the clip over and fetch it again).
        davi::components::Div boxed = davi::components::div().flex().flex_col();
        boxed.style().size.width = davi::geometry::Length(davi::geometry::DefiniteLength::from_fraction(1));
        for (AnyElement& element : sub.sink) boxed.push_child(std::move(element));
        walk.add_element(measured_block(AnyElement::make(std::move(boxed)), entry.measure, cache.width,
                                        davi::window::ElementId::view(entry.entity->id())));
        entry.entity->update(app, [&](RichTextBlock<C>& b, auto&) { b = std::move(block); });
      }
      entry.used = true;
      walk.at = last;
      i = j;
    }
    std::erase_if(cache.entries, [](const auto& e) { return !e.second.used; });
  };
  if (cache_id) {
    window.with_element_state<BlockCache<C>>(*cache_id, [&](std::optional<BlockCache<C>> previous, Window&) {
      BlockCache<C> kept = previous ? std::move(*previous) : BlockCache<C>{};
      run(kept);
      return std::pair{0, std::move(kept)};
    });
  } else {
    run(cache);
  }
  walk.flush();
  if (walk.stack.empty()) xstd::fatal("rich text components should not be empty");
  if (walk.stack.size() != 1)
    kBuilderLog.error("rich text components should have exactly one component, count={}", walk.stack.size());
  built.root = davi::element::into_any_element(std::move(walk.stack.back()));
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
        id_, std::move(renderer_), props_.selectable, props_.selection_color, props_.markup, props_.on_link_click,
        window, app);
    auto props = std::make_shared<const RichTextProps<C>>(std::move(props_));
    window.push_element_id(davi::window::ElementId::named_child(id_, xstd::SharedString::from_static("blocks")));
    std::optional<davi::window::UniqueElementId> blocks = window.unique_element_id();
    window.pop_element_id();
    return AnyElement::make(RichTextElement(
        std::move(renderer),
        [props, blocks = std::move(blocks)](const xstd::SharedString& text,
                                            const std::shared_ptr<const std::vector<RichTextMarkupItem>>& items,
                                            Window& window, App& app) {
          return detail::build_components(props, text, items, blocks, window, app);
        }));
  }
 private:
  davi::window::ElementId id_;
  RichTextProps<C> props_;
  std::optional<davi::app::Entity<RichTextRenderer>> renderer_;
};

}  // namespace headless::components::rich_text

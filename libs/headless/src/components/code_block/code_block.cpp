// CodeBlock: header, body, and the highlighted span.
#include "headless/components/code_block/code_block.h"

#include "davi/app/app.h"
#include "davi/text_form.h"
#include "davi/window/window.h"
#include "syntax/highlighter.h"
#include "syntax/syntax_manager.h"
#include "xlog/log.h"
#include "xstd/fatal.h"

namespace headless::components::code_block::code_block {

namespace {
constexpr xlog::Target kLog{"headless::components::code_block::code_block"};
}  // namespace

using davi::components::div;
using syntax::SyntaxManager;

// Starts with a span layout of its own and an empty container, so render needs no setter to have
// been called.
CodeBlock::CodeBlock(xstd::SharedString text, std::optional<syntax::SyntaxLanguage> language)
    : text_(std::move(text)),
      language_(language),
      span_layout_(std::make_shared<xstd::RefCell<davi::components::span::SpanLayout>>()),
      container_(div()) {}

// Replaces the layout made by the constructor. A caller that keeps its pointer shares the layout
// object that render hands to the span.
CodeBlock&& CodeBlock::span_layout(davi::components::span::SharedSpanLayout layout) && {
  span_layout_ = std::move(layout);
  return std::move(*this);
}
// Like the other style setters, only stores the refinement; render applies it. A second call
// replaces the first rather than merging with it.
CodeBlock&& CodeBlock::container_style(StyleRefinement style) && {
  container_style_ = std::move(style);
  return std::move(*this);
}
CodeBlock&& CodeBlock::header_style(StyleRefinement style) && {
  header_style_ = std::move(style);
  return std::move(*this);
}
CodeBlock&& CodeBlock::body_style(StyleRefinement style) && {
  body_style_ = std::move(style);
  return std::move(*this);
}
CodeBlock&& CodeBlock::header_extension(HeaderExtension extension) && {
  header_extension_ = std::move(extension);
  return std::move(*this);
}

// Fatal once render has moved the container out, so all changes must come before it.
Interactivity& CodeBlock::interactivity() {
  if (!container_) xstd::fatal("default option value must be present");
  return container_->interactivity;
}

// Changes the container directly. A container_style refinement is applied over it in render and
// wins for the fields it sets.
StyleRefinement& CodeBlock::style() { return *interactivity().base_style; }

davi::element::AnyElement CodeBlock::render(davi::window::Window& window, davi::app::App& app) && {
  (void)interactivity();
  const SyntaxManager& manager = app.global<SyntaxManager>();
  kLog.debug("syntax_theme.name={}", manager.syntax_theme.name.view());
  kLog.debug("background={} color={}", davi::debug_string(manager.background), davi::debug_string(manager.color));

  // Starts from the window's current text style, so whatever is not overridden here is inherited.
  // The size follows the rem: 12 px when a rem is 16 px.
  davi::style::TextStyle text_style = window.text_style();
  text_style.font_size = davi::geometry::rems(0.75f);
  text_style.font_family = manager.font_family;
  if (manager.color) text_style.color = *manager.color;
  // Taken after the overrides above, so that the highlighted runs build on them.
  const auto base = davi::text_system::SpanStyle::from_text_style(text_style);

  const syntax::SyntaxLanguage language = language_.value_or(syntax::SyntaxLanguage::Plain);
  davi::components::span::Span span(text_, span_layout_);
  // Kept in a local because the std::span below only points into its runs. Without a highlight
  // result the run list is empty, and the base style and text length are still passed.
  const auto highlighted = manager.highlight(language, text_);
  span.set_style_runs(syntax::highlighter::span_style_runs(
      highlighted ? std::span<const syntax::highlighter::HighlightRun>(highlighted->runs)
                  : std::span<const syntax::highlighter::HighlightRun>(),
      base, text_.size()));

  Div container = std::move(*container_);  // interactivity() above checked the slot
  container_.reset();
  if (container_style_) container.style().refine(*container_style_);

  Div header = div().flex().flex_row().items_center().justify_between();
  if (header_style_) header.style().refine(*header_style_);
  header.push_child(davi::element::into_any_element(
      xstd::SharedString::from_static(syntax::syntax_language::display_name(language))));
  // The extension receives the header already styled and labelled, and what it returns takes the
  // header's place, so it can add children or wrap it.
  if (header_extension_) header = header_extension_(std::move(header), window, app);

  Div body = div();
  if (body_style_) body.style().refine(*body_style_);
  // Set after body_style_, so the manager's background overrides one given there; without it, the
  // body's own stays.
  if (manager.background) body.style().background = davi::style::Background(*manager.background);
  body.push_child(davi::element::into_any_element(std::move(span)));

  container.push_child(davi::element::into_any_element(std::move(header)));
  container.push_child(davi::element::into_any_element(std::move(body)));
  return davi::element::into_any_element(std::move(container));
}

}  // namespace headless::components::code_block::code_block

#pragma once
// CodeBlock: one code block of a rich text: a container holding a header (the language's name)
// above a body (the code in the code font, coloured by syntax). Built fresh every frame by the
// kits' code-block callback.
//
//   CodeBlock(text, parse_syntax_language(info)).span_layout(tag.span_layout)
//       .header_style(header).body_style(body).header_extension(add_copy_button)
//
// [Highlighting] Through the SyntaxManager global, whose results are cached per language and
//   code text: an unchanged block is highlighted once, not every frame. A block without a
//   language is Plain; a language without a configuration shows the plain code colour.
// [Layout] The code lays out into `span_layout`, which the rich text hit-tests and selects in;
//   a new block has a fresh one.
// Rendering stops the program when no SyntaxManager is installed.

#include <functional>
#include <optional>

#include "davi/components/div.h"
#include "davi/components/span/span.h"
#include "syntax/syntax_language.h"
#include "xstd/shared_string.h"

namespace headless::components::code_block::code_block {

using davi::components::Div;
using davi::components::Interactivity;
using davi::components::StyleRefinement;

// header(div, window, app) -> the header with more children (a copy button, …).
using HeaderExtension = std::function<Div(Div, davi::window::Window&, davi::app::App&)>;

class CodeBlock : public davi::components::Styled<CodeBlock>,
                  public davi::components::InteractiveBuilders<CodeBlock> {
 public:
  CodeBlock(xstd::SharedString text, std::optional<syntax::SyntaxLanguage> language);

  CodeBlock&& span_layout(davi::components::span::SharedSpanLayout layout) &&;
  CodeBlock&& container_style(StyleRefinement style) &&;
  CodeBlock&& header_style(StyleRefinement style) &&;
  CodeBlock&& body_style(StyleRefinement style) &&;
  CodeBlock&& header_extension(HeaderExtension extension) &&;

  const xstd::SharedString& text() const { return text_; }
  std::optional<syntax::SyntaxLanguage> language() const { return language_; }
  const davi::components::span::SharedSpanLayout& layout() const { return span_layout_; }

  // The container's base style and interactivity; both stop the program once rendering took them.
  StyleRefinement& style();
  Interactivity& interactivity();
  Interactivity& interactivity_mut() { return interactivity(); }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  xstd::SharedString text_;
  std::optional<syntax::SyntaxLanguage> language_;
  davi::components::span::SharedSpanLayout span_layout_;
  std::optional<Div> container_;
  std::optional<StyleRefinement> container_style_;
  std::optional<StyleRefinement> header_style_;
  std::optional<StyleRefinement> body_style_;
  HeaderExtension header_extension_;
};

}  // namespace headless::components::code_block::code_block

namespace headless::components::code_block {
using code_block::CodeBlock;
}  // namespace headless::components::code_block

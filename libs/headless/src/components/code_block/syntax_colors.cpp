// Capture names to polychromy tokens.
#include "headless/components/code_block/syntax_colors.h"

namespace headless::components::code_block::syntax_colors {

namespace {
using syntax::HighlightStyle;
using davi::text_system::FontStyle;
using davi::text_system::FontWeight;

// Sets the colour alone; weight, slant and underline keep the defaults of HighlightStyle.
HighlightStyle color(davi::color::Hsla c) {
  HighlightStyle s;
  s.color = c;
  return s;
}
HighlightStyle italic() {
  HighlightStyle s;
  s.font_style = FontStyle::Italic;
  return s;
}
HighlightStyle bold() {
  HighlightStyle s;
  s.font_weight = FontWeight{700};
  return s;
}
}  // namespace

// Builds a fresh theme from the active palette. Styles that combine two attributes are prepared
// first, the rest are made inline.
syntax::SyntaxTheme syntax_theme(const theme::Theme& theme) {
  const theme::PolychromyTheme& p = theme.active_polychromy();
  // Shared by "comment", "comment.doc", "hint" and "predictive", so a change here alters all four.
  HighlightStyle comment = color(p.muted_foreground);
  comment.font_style = FontStyle::Italic;
  HighlightStyle title = color(p.blue);
  title.font_weight = FontWeight{700};
  HighlightStyle link_uri = color(p.link);
  link_uri.underline = davi::style::UnderlineStyle{davi::geometry::px(1), std::nullopt, false};

  syntax::SyntaxTheme t;
  t.name = p.name;
  // Dotted names are entries of their own and may differ from their parent: "string" is green
  // while "string.escape" is cyan. The two emphasis entries set no colour, and "emphasis.strong"
  // is bold without being italic.
  t.set("attribute", color(p.yellow))
      .set("boolean", color(p.cyan))
      .set("comment", comment)
      .set("comment.doc", comment)
      .set("constant", color(p.cyan))
      .set("constructor", color(p.yellow))
      .set("embedded", color(p.foreground))
      .set("emphasis", italic())
      .set("emphasis.strong", bold())
      .set("enum", color(p.yellow))
      .set("function", color(p.blue))
      .set("hint", comment)
      .set("keyword", color(p.magenta))
      .set("label", color(p.red))
      .set("link_text", color(p.link))
      .set("link_uri", link_uri)
      .set("number", color(p.cyan))
      .set("operator", color(p.muted_foreground))
      .set("predictive", comment)
      .set("preproc", color(p.magenta))
      .set("primary", color(p.foreground))
      .set("property", color(p.red))
      .set("punctuation", color(p.muted_foreground))
      .set("punctuation.bracket", color(p.muted_foreground))
      .set("punctuation.delimiter", color(p.muted_foreground))
      .set("punctuation.list_marker", color(p.red))
      .set("punctuation.special", color(p.red))
      .set("string", color(p.green))
      .set("string.escape", color(p.cyan))
      .set("string.regex", color(p.cyan))
      .set("string.special", color(p.cyan))
      .set("string.special.symbol", color(p.cyan))
      .set("tag", color(p.red))
      .set("tag.doctype", color(p.magenta))
      .set("text.literal", color(p.green))
      .set("title", title)
      .set("type", color(p.yellow))
      .set("variable", color(p.foreground))
      .set("variable.special", color(p.red))
      .set("variant", color(p.cyan));
  return t;
}

// Copies the palette into the manager, which keeps these colours until its fields are set again; a
// change of theme therefore needs another call. CodeBlock reads the fields when it renders: color
// for its text, background for its body. The manager's font family is left as it was.
void apply_theme_colors(syntax::SyntaxManager& manager, const theme::Theme& theme) {
  manager.syntax_theme = syntax_theme(theme);
  manager.color = theme.active_polychromy().foreground;
  manager.background = theme.active_polychromy().muted;
}

}  // namespace headless::components::code_block::syntax_colors

#pragma once
// The code colours of the application theme: the syntax theme, code text colour and code body
// background that the SyntaxManager gives code blocks, taken from the active polychromy's
// colour tokens so that code follows the theme pack and the appearance.
//
//   keyword, preproc                    magenta       string, text.literal     green
//   function, title, link_text          blue          type, constructor, enum  yellow
//   number, boolean, constant, variant  cyan          property, tag, label     red
//   string.escape/.regex/.special       cyan
//   punctuation, operator               muted fg      comment, hint: muted foreground, italic
//   emphasis italic, emphasis.strong bold, title blue bold, link_uri link colour underlined
// Span colours blend over the code colour, so every colour here is opaque in the packs.

#include "syntax/syntax_manager.h"
#include "theme/theme.h"

namespace headless::components::code_block::syntax_colors {

syntax::SyntaxTheme syntax_theme(const theme::Theme& theme);

// Sets the manager's syntax theme, code colour (the foreground) and body background (the muted
// background) from the theme.
void apply_theme_colors(syntax::SyntaxManager& manager, const theme::Theme& theme);

}  // namespace headless::components::code_block::syntax_colors

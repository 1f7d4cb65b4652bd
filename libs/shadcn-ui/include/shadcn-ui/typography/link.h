#pragma once
// The Shadow UI link text: text in R a11 of the intent, a 1 px straight underline in R a5 with
// the muted alpha step 6 laid over it, so the line is quieter than the text.

#include "davi/style/text_style.h"
#include "theme/theme.h"

namespace davi::app {
class App;
}

namespace shadcn_ui::typography::link {

struct LinkProps {
  theme::ColorIntent intent = theme::ColorIntent::Primary;
  theme::RadixColor color = theme::RadixColor::None;  // not read by this look
};

davi::style::TextStyleRefinement link_style(const LinkProps& props, const theme::Theme& theme);
// link_style with the App's Theme.
davi::style::TextStyleRefinement link(const LinkProps& props, const davi::app::App& app);

}  // namespace shadcn_ui::typography::link

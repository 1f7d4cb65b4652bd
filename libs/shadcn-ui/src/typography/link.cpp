/*
 * Styles link text from its intent: link looks up the global theme and passes it to link_style,
 * which can also be called with a theme directly.
 */
#include "shadcn-ui/typography/link.h"

#include "davi/app/app.h"
#include "shadcn-ui/tokens.h"
#include "theme/theme_global.h"

namespace shadcn_ui::typography::link {

davi::style::TextStyleRefinement link_style(const LinkProps& props, const theme::Theme& theme) {
  const theme::PolychromyTheme& p = tokens::active(theme);
  const theme::ColorScale& r = tokens::intent_alpha_scale(p, props.intent);
  davi::style::TextStyleRefinement s;
  s.color = r.step(11);
  // The underline blends a muted tone over the intent's step 5, so it is a softer colour than the
  // step 11 text.
  s.underline = davi::style::UnderlineStyle{davi::geometry::px(1), tokens::laid_over(r.step(5), p.muted_alpha_scale.step(6)),
                                            false};
  return s;
}

davi::style::TextStyleRefinement link(const LinkProps& props, const davi::app::App& app) {
  return link_style(props, theme::global_theme(app));
}

}  // namespace shadcn_ui::typography::link

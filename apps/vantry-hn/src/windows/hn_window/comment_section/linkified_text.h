#pragma once
// Linkified text: a display text whose URLs (with a scheme) and e-mail addresses are shown in
// the kit's link style and open when clicked. Used for comment text and story text.
//
// A click opens link k only when both its press and its release fall inside link k; addresses
// go to the system only through the allow-listed opener (http, https, mailto), so an address
// with any other scheme is shown as a link but opens nothing. An e-mail address opens as a
// "mailto:" address.

#include <span>
#include <vector>

#include "app/xhelper/xtext.h"
#include "davi/app/app.h"
#include "davi/components/interactive_text/interactive_text.h"
#include "davi/components/span/span.h"
#include "davi/element/element.h"
#include "davi/style/text_style.h"
#include "xstd/shared_string.h"

namespace vantry_hn::windows::hn_window::comment_section {

struct Linkified {
  davi::components::span::Span span;  // the text itself, shared, with its style runs
  std::vector<davi::components::interactive_text::ByteRange> ranges;  // the links, in order
  std::vector<xstd::SharedString> targets;                            // what each link opens
};

using app::xhelper::xtext::TextRange;

// The runs: text between links unstyled, each link in `link_style`; without links one unstyled
// run over the whole text. Bytes inside `code` (ranges in order; parts outside the text or not
// on character boundaries are ignored) take the `code_family` font, links in them keep their
// link look.
Linkified linkify(const xstd::SharedString& text, const davi::style::TextStyleRefinement& link_style,
                  std::span<const TextRange> code = {}, const xstd::SharedString& code_family = {});

// The family code is drawn in: the syntax highlighter's when the application has one.
xstd::SharedString code_font_family(const davi::app::App& app);

// What a click on link text `link` hands to the opener.
xstd::SharedString link_target(std::string_view link);

// The interactive text with the kit's link style and the click behaviour above.
davi::element::AnyElement linkified_text(const xstd::SharedString& text, davi::window::ElementId id,
                                         davi::app::App& app, std::span<const TextRange> code = {});

}  // namespace vantry_hn::windows::hn_window::comment_section

/*
 * Turns plain text into an element whose links are styled and open on a click. linkify finds the
 * links and derives three things from them that must agree: the style runs, the clickable byte
 * ranges, and the targets, where target k belongs to range k. linkified_text gives the ranges to
 * the element and keeps the targets for its click handler.
 */
#include "views/story/linkified_text.h"

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "rich-text/text_links.h"
#include "vantry-ui/xinit.h"

namespace vantry_hn::windows::hn_window::comment_section {

using davi::components::interactive_text::ByteRange;
using davi::text_system::SpanStyle;
using davi::text_system::SpanStyleRun;

xstd::SharedString link_target(std::string_view link) {
  // The finder only returns e-mail addresses without "://"; the opener's allow-list takes
  // them as mailto addresses only.
  if (link.find("://") == std::string_view::npos) return xstd::SharedString::copy_of("mailto:" + std::string(link));
  return xstd::SharedString::copy_of(link);
}

Linkified linkify(const xstd::SharedString& text, const davi::style::TextStyleRefinement& link_style) {
  const std::string_view t = text.view();
  Linkified out{davi::components::span::Span(text), {}, {}};
  const std::vector<rich_text::TextLink> links = rich_text::find_text_links(t);
  std::vector<SpanStyleRun> runs;
  // Without links a single unstyled run covers the whole text; for an empty text its length is 0.
  if (links.empty()) {
    runs.push_back({std::nullopt, t.size()});
    out.span.set_style_runs(std::move(runs));
    return out;
  }
  const SpanStyle style = SpanStyle::from_text_style_refinement(link_style);
  // End of the part already covered by runs. All offsets are bytes, and the links must come in
  // ascending order without overlap, or the subtraction below would wrap. For 20 bytes with a link
  // at 5 to 12, the runs are 5 plain, 7 styled and 8 plain, which add up to the text's length.
  std::size_t p = 0;
  for (const rich_text::TextLink& link : links) {
    // Skipped when a link starts the text or follows another directly, so no run of length 0 is
    // added.
    if (link.start > p) runs.push_back({std::nullopt, link.start - p});
    runs.push_back({style, link.end - link.start});
    p = link.end;
    out.ranges.push_back({link.start, link.end});
    out.targets.push_back(link_target(t.substr(link.start, link.end - link.start)));
  }
  if (p < t.size()) runs.push_back({std::nullopt, t.size() - p});
  out.span.set_style_runs(std::move(runs));
  return out;
}

davi::element::AnyElement linkified_text(const xstd::SharedString& text, davi::window::ElementId id,
                                         davi::app::App& app) {
  Linkified l = linkify(text, vantry_ui::typography::link_text_style(std::nullopt, app));
  davi::components::interactive_text::InteractiveText element(std::move(id), std::move(l.span));
  // No click handler is attached when there is nothing to open.
  if (l.ranges.empty()) return davi::element::into_any_element(std::move(element));
  // Shared, so copies of the handler use one list of targets.
  auto targets = std::make_shared<const std::vector<xstd::SharedString>>(std::move(l.targets));
  return davi::element::into_any_element(std::move(element).on_click(
      std::move(l.ranges), [targets](const std::vector<ByteRange>& ranges, std::uint64_t down, std::uint64_t up,
                                     davi::window::Window& window, davi::app::App& a) {
        for (std::size_t k = 0; k < ranges.size(); ++k) {
          // Press and release must fall in the same link; a drag from one link to another, or out
          // of a link to select text, opens nothing.
          if (ranges[k].contains(down) && ranges[k].contains(up)) {
            window.stop_propagation();
            vantry_ui::typography::open_link((*targets)[k].view(), a);
            return;
          }
        }
      }));
}

}  // namespace vantry_hn::windows::hn_window::comment_section

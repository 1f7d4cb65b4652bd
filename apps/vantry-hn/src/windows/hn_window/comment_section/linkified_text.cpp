/*
 * Turns a text into a styled span with clickable links and code ranges in their own font.
 * linkified_text is the entry point: it has linkify find the links and compute the style runs,
 * then attaches a click handler if there are links. Ranges and targets are parallel lists, so the
 * index of the clicked range picks the address to open. linkify cuts the text at each edge of a
 * link or code block and walks both lists once, which relies on both being in order and free of
 * overlaps.
 */
#include "windows/hn_window/comment_section/linkified_text.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "rich-text/text_links.h"
#include "syntax/syntax_manager.h"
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

namespace {

// A style run that began or ended on a UTF-8 continuation byte would split a character.
bool on_boundary(std::string_view t, std::size_t at) {
  return at >= t.size() || (static_cast<unsigned char>(t[at]) & 0xC0) != 0x80;
}

}  // namespace

xstd::SharedString code_font_family(const davi::app::App& app) {
  if (const auto* manager = app.try_global<syntax::SyntaxManager>()) return manager->font_family;
  return xstd::SharedString::from_static("Lilex");
}

Linkified linkify(const xstd::SharedString& text, const davi::style::TextStyleRefinement& link_style,
                  std::span<const TextRange> code, const xstd::SharedString& code_family) {
  const std::string_view t = text.view();
  Linkified out{davi::components::span::Span(text), {}, {}};
  const std::vector<rich_text::TextLink> links = rich_text::find_text_links(t);
  std::vector<TextRange> blocks;
  for (const TextRange& c : code) {
    // Starting no earlier than the previous block's end keeps the blocks ordered and disjoint, as
    // the walk below needs: 0 to 10 and 5 to 20 become 0 to 10 and 10 to 20. A block left empty or
    // with an edge inside a character is dropped whole.
    const std::size_t start = std::max(c.start, blocks.empty() ? std::size_t{0} : blocks.back().end);
    const std::size_t end = std::min(c.end, t.size());
    if (start < end && on_boundary(t, start) && on_boundary(t, end)) blocks.push_back({start, end});
  }
  std::vector<SpanStyleRun> runs;
  if (links.empty() && blocks.empty()) {
    runs.push_back({std::nullopt, t.size()});
    out.span.set_style_runs(std::move(runs));
    return out;
  }
  const SpanStyle link = SpanStyle::from_text_style_refinement(link_style);
  SpanStyle code_style;
  code_style.font_family = code_family;
  SpanStyle code_link = link;
  code_link.font_family = code_family;
  for (const rich_text::TextLink& l : links) {
    out.ranges.push_back({l.start, l.end});
    out.targets.push_back(link_target(t.substr(l.start, l.end - l.start)));
  }
  // Cut the text where any link or block starts or ends; each piece takes the style of what
  // holds it.
  std::vector<std::size_t> cuts{0, t.size()};
  for (const rich_text::TextLink& l : links) cuts.insert(cuts.end(), {l.start, l.end});
  for (const TextRange& b : blocks) cuts.insert(cuts.end(), {b.start, b.end});
  // Edges shared by links and blocks appear more than once; without removing the duplicates there
  // would be runs of length zero.
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::size_t li = 0, bi = 0;
  // With a link from 5 to 20 and code from 10 to 30 in 30 bytes, the cuts are 0, 5, 10, 20, 30 and
  // the runs are plain 5, link 5, link in code font 10, code 10. No piece straddles an edge, so
  // testing its start is enough.
  for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
    const std::size_t a = cuts[k], b = cuts[k + 1];
    while (li < links.size() && links[li].end <= a) ++li;
    while (bi < blocks.size() && blocks[bi].end <= a) ++bi;
    const bool in_link = li < links.size() && links[li].start <= a;
    const bool in_code = bi < blocks.size() && blocks[bi].start <= a;
    std::optional<SpanStyle> style;
    if (in_link) style = in_code ? code_link : link;
    else if (in_code) style = code_style;
    // Neighbours of equal style, such as two touching code blocks, join into one run.
    if (!runs.empty() && runs.back().span_style == style) {
      runs.back().len += b - a;
    } else {
      runs.push_back({std::move(style), b - a});
    }
  }
  out.span.set_style_runs(std::move(runs));
  return out;
}

davi::element::AnyElement linkified_text(const xstd::SharedString& text, davi::window::ElementId id,
                                         davi::app::App& app, std::span<const TextRange> code) {
  // The font is looked up only when there is code; linkify uses the family for nothing else.
  Linkified l = linkify(text, vantry_ui::typography::link_text_style(std::nullopt, app), code,
                        code.empty() ? xstd::SharedString() : code_font_family(app));
  davi::components::interactive_text::InteractiveText element(std::move(id), std::move(l.span));
  if (l.ranges.empty()) return davi::element::into_any_element(std::move(element));
  // The handler runs long after this call, so it shares ownership of the targets.
  auto targets = std::make_shared<const std::vector<xstd::SharedString>>(std::move(l.targets));
  return davi::element::into_any_element(std::move(element).on_click(
      std::move(l.ranges), [targets](const std::vector<ByteRange>& ranges, std::uint64_t down, std::uint64_t up,
                                     davi::window::Window& window, davi::app::App& a) {
        for (std::size_t k = 0; k < ranges.size(); ++k) {
          // Press and release must hit the same link, so a drag from one to another opens neither.
          // A click that matches no link is not stopped and travels on.
          if (ranges[k].contains(down) && ranges[k].contains(up)) {
            window.stop_propagation();
            vantry_ui::typography::open_link((*targets)[k].view(), a);
            return;
          }
        }
      }));
}

}  // namespace vantry_hn::windows::hn_window::comment_section

#pragma once
// The story header, item 0 of the story section's list: title, site, points, author and age,
// the story's own text, and three icon buttons — show or hide all replies, summarise the
// story's content, summarise its comments. It keeps no state: the first button's icon follows
// the section renderer's replies-hidden default, read when the header is built.
//
//   header root           width 100 %, flex column
//     body                flex column, padding and gap space 16
//       title block       title (1.125 rem, semibold); site link ("Url", only with a url);
//                         meta row ("N points", "by", author link "User", age)
//       story text        linkified (id ""), only with a text
//       action row        gap space 8; Soft, fully round, Primary icon buttons, tab index 10:
//                         plus/minus (disabled without comments), message (tooltip
//                         "Summarize story content"), messages ("Summarize story comments",
//                         disabled without comments)
//     separator strip

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "davi/app/app.h"
#include "app/xhelper/xtext.h"
#include "davi/element/element.h"
#include "app/app_state/xhelper/summarize.h"
#include "windows/hn_window/xrenderer/story_section_state.h"
#include "xstd/shared_string.h"

namespace vantry_hn::windows::hn_window::xrenderer {

// What the list's item renderer captured at the section's render for the header.
struct StoryHeaderProps {
  xstd::SharedString title;
  std::optional<xstd::SharedString> url;
  std::optional<xstd::SharedString> author;
  std::int64_t points = 0;
  std::int64_t created_at_i = 0;
  std::optional<xstd::SharedString> text;
  bool has_no_comments = false;
  davi::app::Entity<StorySectionRenderer> renderer;
  app::app_state::xhelper::SummaryContext summary;
  std::vector<app::xhelper::xtext::TextRange> text_code;  // code blocks of `text`
};

davi::element::AnyElement story_header(const StoryHeaderProps& props, davi::app::App& app);

}  // namespace vantry_hn::windows::hn_window::xrenderer

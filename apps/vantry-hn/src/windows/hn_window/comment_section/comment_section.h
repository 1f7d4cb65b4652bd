#pragma once
// A comment row of the story section's list: author and age, the comment's linkified text, and
// (for a comment with replies) the button that shows or hides them. It keeps no state: whether
// the replies show is the section renderer's, read when the row is built.
//
//   row root      width 100 %, left padding 2 rem per level below the top
//     body        flex column, gap and padding space 16
//       meta      "by", author link (User#id), age — 0.875 rem, muted step 8
//       text      linkified text (Comment#id), words breaking where they must; a long text
//                 in pieces (Comment#id / piece k), more of them each frame
//       toggle    only with replies: Soft, fully round icon button; minus (Close#id) while the
//                 replies show, plus (Open#id) while hidden; a click toggles the comment
//     separator strip

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/components/svg.h"
#include "davi/element/element.h"
#include "models/hn/story.h"
#include "windows/hn_window/comment_section/linkified_text.h"
#include "windows/hn_window/xrenderer/story_section_state.h"

namespace vantry_hn::windows::hn_window::comment_section {

// The author text shown (and looked up on the site): the author, or "-".
std::string author_text(const std::optional<xstd::SharedString>& author);

// A link in the kit's look showing `text` that opens `url` (through the allow-list) when clicked;
// the click goes no further.
davi::components::StatefulElement<davi::components::Div> link_to(davi::window::ElementId id, xstd::SharedString text,
                                                                 std::optional<std::string> url, davi::app::App& app);

// The kit's icon element of `asset_path`, 1 rem square: an svg has no size of its own.
davi::components::StatefulElement<davi::components::svg::Svg> button_icon(std::string_view asset_path);

// A text longer than kPiecewiseFrom bytes is laid out in pieces of about kPieceBytes, the first
// kPiecesPerFrame at once and as many more each frame, so that shaping a huge comment never
// holds the window for more than a frame.
inline constexpr std::size_t kPiecewiseFrom = 16 * 1024;
inline constexpr std::size_t kPieceBytes = 8 * 1024;
inline constexpr std::size_t kPiecesPerFrame = 2;

// The pieces of `text`: one for a text up to kPiecewiseFrom bytes; else consecutive ranges of at
// most kPieceBytes each (a longer one only for a code block without a line break), ending
// preferably before a blank line, else at a line feed, a space, or a character boundary, and
// outside the code blocks `code` when it can. A line feed at a cut belongs to no piece: the
// pieces drawn one below the other show the text as it was.
std::vector<TextRange> text_pieces(std::string_view text, std::span<const TextRange> code);

davi::element::AnyElement comment_row(const models::hn::story::Comment& comment,
                                      const davi::app::Entity<xrenderer::StorySectionRenderer>& renderer,
                                      bool replies_visible, davi::window::Window& window, davi::app::App& app);

}  // namespace vantry_hn::windows::hn_window::comment_section

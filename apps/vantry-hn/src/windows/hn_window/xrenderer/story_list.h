#pragma once
// The story section's list: what its item renderer captures per frame, the item renderer, and
// how the list state follows the rows.

#include <cstdint>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "windows/hn_window/xrenderer/story_header.h"
#include "windows/hn_window/xrenderer/story_section_state.h"

namespace vantry_hn::windows::hn_window::xrenderer {

// Rows outside the viewport that are still built and measured, above and below it.
inline constexpr float kListOverdraw = 128.0F;

struct StoryListCapture {
  StoryHeaderProps header;
  CommentRows rows;  // shared with the renderer; read, never copied
};

// Item 0 the header, item i the comment row of rows[i - 1], past the rows an empty div.
davi::element::AnyElement story_list_item(std::uint64_t ix, const StoryListCapture& capture, davi::window::Window& window,
                                          davi::app::App& app);

// Brings the list to rows + 1 items. A new story (or no list yet) gets a new list scrolled to the
// top; a changed count keeps the first visible item and its offset while that item still
// exists, else puts the top one past the last item; an unchanged count leaves the list alone.
void sync_list_state(StorySectionRenderer& state, bool story_changed);

}  // namespace vantry_hn::windows::hn_window::xrenderer

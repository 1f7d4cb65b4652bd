#pragma once
// The media blocks of the application's rich text, built by its image, video and embed tag
// handlers from the empty div the handler passes in. Every block's outer div is a stateful
// element keyed by the tag's URL (its click state and its video player's live there).
//
//   block                  tree                                               opens
//   assistant_image_div    200-400 px wide, theme radius > image (contain)    double click
//   user_image_div         chip row > 2 rem thumbnail (cover), title label    double click
//   assistant_video_div    200-400 px wide, min 300 high, black, radius       double click
//                          > VideoPlayer (100 % x 100 %)
//   user_video_div         the empty div, unchanged                           -
//   embed_file_div         chip row > red 2 rem box with the PDF icon, name   click
//
// Chip row: 150 x 50 px, 1 px border in Muted step 5, radius 0.25 rem, padding and gap
// 0.5 rem, a centred flex row; then the tag's own style refinement over it (the document wins).
// Labels stay on one line and end in "…". Opening goes through davi::app::open_file (its
// allow-list: http, https, mailto); keyboard clicks never open.

#include "davi/asset/image_source.h"
#include "davi/components/div.h"
#include "davi/element/element.h"
#include "rich-text/markup.h"
#include "theme/theme.h"

namespace vantry_ui::components::rich_text::rich_text::xcomponents {

using davi::components::Div;
using davi::element::AnyElement;

AnyElement assistant_image_div(Div d, const ::rich_text::ImageTag& tag, davi::asset::ImageSource source,
                               const theme::Theme& theme);
AnyElement user_image_div(Div d, const ::rich_text::ImageTag& tag, davi::asset::ImageSource source,
                          const theme::Theme& theme);
AnyElement assistant_video_div(Div d, const ::rich_text::VideoTag& tag, const theme::Theme& theme);
AnyElement user_video_div(Div d, const ::rich_text::VideoTag& tag);
AnyElement embed_file_div(Div d, const ::rich_text::EmbedTag& tag, const theme::Theme& theme);

}  // namespace vantry_ui::components::rich_text::rich_text::xcomponents

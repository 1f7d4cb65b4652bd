#pragma once
// RichText: the application's rich text: a Markdown document (with embedded HTML) shown as
// selectable rich text in the kit of the Theme's variant, chosen anew at every render. It sets
// the markup provider (the Markdown parsed once per renderer), the selectable flag and its own
// image, video and embed handlers; the kit fills the rest (kit_rich_text.h).
//
//   tag     class holds "user-content" (substring)   otherwise
//   image   a chip: thumbnail and title               the image block, 200-400 px wide
//   video   nothing (an empty div)                    the video player block
//   embed   a chip naming the file, opening it on a click
//
// The blocks are xcomponents.h's.
//
// Image sources: http and https URLs; anything else draws the empty placeholder image. Links open
// only through the allow-list (xfile::is_openable_link). Every record is DEBUG under
// "vantry_ui::components::rich_text::rich_text::rich_text". Main thread only.

#include <optional>

#include "davi/app/app.h"
#include "davi/element/element.h"
#include "headless/components/rich_text/xrenderer.h"
#include "xstd/shared_string.h"

namespace vantry_ui::components::rich_text::rich_text::rich_text {

class RichText {
 public:
  // Parses nothing yet: the Markdown is converted when a renderer first needs it.
  RichText(const char* id, xstd::SharedString markdown);

  // A renderer kept by the owner (the assistant message writes its markup itself).
  RichText&& renderer(davi::app::Entity<headless::components::rich_text::RichTextRenderer> renderer) && {
    renderer_ = std::move(renderer);
    return std::move(*this);
  }

  davi::element::AnyElement render(davi::window::Window& window, davi::app::App& app) &&;

 private:
  const char* id_;
  xstd::SharedString markdown_;
  std::optional<davi::app::Entity<headless::components::rich_text::RichTextRenderer>> renderer_;
};

// Whether a class attribute marks content the user wrote: a plain substring search.
bool is_user_content(const std::optional<xstd::SharedString>& class_attribute);

}  // namespace vantry_ui::components::rich_text::rich_text::rich_text

namespace vantry_ui::components::rich_text {
using rich_text::rich_text::RichText;
}  // namespace vantry_ui::components::rich_text

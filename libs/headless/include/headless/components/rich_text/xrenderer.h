#pragma once
// RichTextRenderer: what a rich text keeps from frame to frame, as an entity kept as element
// state under the child id "renderer" of the rich text's id: the document (source text and
// markup items), the selection, the focus handle, whether pointer drags select, the link under
// the last press, and the index the next prepaint scrolls into view.
//
// The application shows a new document by updating the renderer with `set_markup` and
// notifying; the next frame lays it out. The selection is left as it is.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "davi/app/app.h"
#include "davi/window/focus.h"
#include "headless/components/rich_text/rich_text_layout.h"
#include "headless/components/rich_text/selection.h"
#include "headless/defaultable.h"
#include "rich-text/markup.h"

namespace headless::components::rich_text {

// Given the clicked link's URL instead of opening it.
using LinkClickHandler =
    std::function<void(const xstd::SharedString& url, davi::window::Window& window, davi::app::App& app)>;

struct RichTextRenderer {
  std::optional<xstd::SharedString> text;
  std::shared_ptr<const std::vector<RichTextMarkupItem>> rich_text_markups =
      std::make_shared<const std::vector<RichTextMarkupItem>>();
  Defaultable<SharedTextSelectionState> text_selection;
  Defaultable<davi::window::FocusHandle> focus_handle;
  std::optional<bool> selectable;
  std::optional<SpanLink> pending_link;
  std::optional<std::size_t> autoscroll_utf8_ix;
  LinkClickHandler on_link_click;  // of the last render

  void set_markup(::rich_text::RichTextMarkup markup) {
    text = std::move(markup.text);
    rich_text_markups = std::make_shared<const std::vector<RichTextMarkupItem>>(std::move(markup.rich_text_markups));
  }
  bool is_selectable() const { return selectable.value_or(false); }
};

}  // namespace headless::components::rich_text

#include "views/title_bar/hn_title_bar.h"

#include "davi/components/div.h"

namespace vantry_hn::views::title_bar::hn_title_bar {

std::string_view story_type_name(StoryType type) {
  switch (type) {
    case StoryType::Top: return "Top";
    case StoryType::New: return "New";
    case StoryType::Ask: return "Ask";
    case StoryType::Show: return "Show";
    case StoryType::Jobs: return "Jobs";
    case StoryType::News:
    default: return "News";
  }
}

davi::element::AnyElement HNTitleBar::render(davi::window::Window&, davi::app::App&) && {
  return davi::element::into_any_element(davi::components::div().w_full().h(davi::geometry::px(48)));
}

}  // namespace vantry_hn::views::title_bar::hn_title_bar

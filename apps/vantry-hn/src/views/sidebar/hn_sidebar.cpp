#include "views/sidebar/hn_sidebar.h"

#include "davi/components/div.h"

namespace vantry_hn::views::sidebar::hn_sidebar {

davi::element::AnyElement HNSidebar::render(davi::window::Window&, davi::app::App&) && {
  return davi::element::into_any_element(davi::components::div().size_full().flex().flex_col());
}

std::vector<davi::element::AnyElement> story_preview_button(std::size_t, std::size_t, const PreviewList&,
                                                            const WindowState&, davi::color::Hsla, davi::app::App&) {
  return {};
}

}  // namespace vantry_hn::views::sidebar::hn_sidebar

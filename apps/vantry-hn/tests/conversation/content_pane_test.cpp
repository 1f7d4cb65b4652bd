// The content pane: the loading view, the story section, the user section or the placeholder,
// by the open story's load status and the content tab.

#include "views/content/hn_content.h"
#include "views_fixture.h"

namespace views_test {
namespace {

using davi::app::AsyncStatus;
using vantry_hn::views::content::HNContent;

class ContentPane : public Views {
 protected:
  void open_pane() {
    open([this](Window&, App&) { return davi::element::into_any_element(HNContent{window_, state_}); });
  }
};

TEST_F(ContentPane, BeforeAnyStoryIsOpenedThePlaceholderShows) {
  open_pane();
  const std::string scene = dump();
  EXPECT_EQ(lines_with(scene, "fill=slash").size(), 1u) << scene;
  EXPECT_EQ(lines_with(scene, "monochrome_sprite").size(), 1u) << scene;
}

}  // namespace
}  // namespace views_test

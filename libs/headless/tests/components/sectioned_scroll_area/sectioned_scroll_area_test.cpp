// The sectioned scroll area on the test platform: a fixed header over three sections, jumping
// to a section through the inner scroll area's handle, the header staying put while the
// sections scroll, and the column's defaults yielding to the caller's style.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "headless/components/sectioned_scroll_area/sectioned_scroll_area.h"
#include "tests/components/scroll/scroll_fixture.h"

namespace headless::components::sectioned_scroll_area {
namespace {

using davi::app::App;
using davi::components::div;
using davi::components::SharedCell;
using davi::components::scroll::ScrollHandle;
using davi::window::Window;
using testing::Pixels;
using testing::Point;
using testing::px;
using testing::ViewWindow;

// Hues 0, 120 and 240 for the sections; the header is grey.
constexpr const char* kHeader = "color=hsla(0, 0%, 50%, 1)";
const std::array<std::string, 3> kSection = {"color=hsla(0, 100%, 50%, 1)", "color=hsla(120, 100%, 50%, 1)",
                                             "color=hsla(240, 100%, 50%, 1)"};

// Three sections of 150 px under a 20 px header in the 200 x 100 window; each section's
// unscrolled origin is recorded while it is laid out.
struct SectionsFixture {
  ScrollHandle handle;
  std::array<SharedCell<Point<Pixels>>, 3> origins = {davi::components::new_cell<Point<Pixels>>(),
                                                      davi::components::new_cell<Point<Pixels>>(),
                                                      davi::components::new_cell<Point<Pixels>>()};
  ViewWindow w;
  explicit SectionsFixture(bool with_header = true, std::optional<float> height = std::nullopt)
      : w([this, with_header, height](Window&, App&) {
          SectionedScrollArea area;
          (void)std::move(area).w_full();
          (void)std::move(area.scroll_area()).scroll_handle(handle);
          if (with_header) {
            (void)std::move(area).header(div().h(px(20)).bg(davi::color::hsla(0, 0, 0.5f, 1)));
          }
          if (height) (void)std::move(area).h(px(*height));
          for (int i = 0; i < 3; ++i) {
            area.push_child(davi::element::into_any_element(
                div()
                    .h(px(150))
                    .bg(davi::color::hsla(static_cast<float>(i) / 3, 1, 0.5f, 1))
                    .anchor_scroll(handle, origins[static_cast<std::size_t>(i)])));
          }
          return davi::element::into_any_element(std::move(area));
        }) {
    w.redraw();
  }
  // Brings section `i` to the top of the scrolling area.
  void jump_to(std::size_t i) {
    const float top = origins[i]->borrow()->y.value - handle.bounds().origin.y.value;
    handle.set_offset(px(0), px(-top));
    w.redraw();
  }
  bool shows(const std::string& text) { return w.dump().find(text) != std::string::npos; }
};

TEST(SectionedScrollArea, JumpsToASectionUnderTheFixedHeader) {
  SectionsFixture f;
  EXPECT_EQ(f.handle.bounds(), (testing::Bounds<Pixels>{{px(0), px(20)}, {px(200), px(80)}}));
  EXPECT_EQ(f.handle.max_offset().height, px(370));
  struct Case {
    std::size_t section;
    float offset;
    std::string top_quad;
  };
  const Case cases[] = {{1, -150, "bounds=(0, 20, 200, 150) " + kSection[1]},
                        {0, 0, "bounds=(0, 20, 200, 150) " + kSection[0]},
                        {2, -300, "bounds=(0, 20, 200, 150) " + kSection[2]}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section);
    f.jump_to(c.section);
    EXPECT_EQ(f.handle.offset().y, px(c.offset));
    EXPECT_TRUE(f.shows(c.top_quad)) << f.w.dump();
    EXPECT_TRUE(f.shows("bounds=(0, 0, 200, 20) " + std::string(kHeader))) << f.w.dump();
  }
  // The wheel scrolls the sections, not the header.
  f.w.native().simulate_mouse_move({px(50), px(50)});
  f.w.native().simulate_scroll_wheel({px(50), px(50)}, davi::platform::ScrollDelta::pixels(0, 100));
  f.w.redraw();
  EXPECT_EQ(f.handle.offset().y, px(-200));
  EXPECT_TRUE(f.shows("bounds=(0, 0, 200, 20) " + std::string(kHeader))) << f.w.dump();
}

TEST(SectionedScrollArea, WithoutHeaderTheAreaIsTheOnlyChildAndScrollsVerticallyOnly) {
  SectionsFixture f(false);
  EXPECT_EQ(f.handle.bounds(), (testing::Bounds<Pixels>{{px(0), px(0)}, {px(200), px(100)}}));
  // Only the vertical bar's strip is there.
  f.w.with_window([](Window& window, App&) {
    int strips = 0;
    for (const davi::window::Hitbox& h : window.rendered_frame().hitboxes)
      strips += h.bounds.size.width == px(12) || h.bounds.size.height == px(12);
    EXPECT_EQ(strips, 1);
  });
}

TEST(SectionedScrollArea, TheCallersHeightWinsOverTheDefault) {
  SectionsFixture f(true, 60);
  EXPECT_EQ(f.handle.bounds().size.height, px(40));
}

}  // namespace
}  // namespace headless::components::sectioned_scroll_area

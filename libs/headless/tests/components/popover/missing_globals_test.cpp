// Components drawn before the library was initialised stop the program naming the missing
// global by its full type path.
#include <gtest/gtest.h>

#include "headless/components/popover/popover_elements.h"
#include "headless/components/popover/popover_placement.h"
#include "headless/components/resizer/resizer.h"
#include "headless/components/select/select_content.h"
#include "headless/typography/list/list_item.h"
#include "tests/components/scroll/scroll_fixture.h"
#include "xstd/type_name.h"

namespace headless::components {
namespace {

using davi::app::App;
using davi::components::div;
using davi::window::Window;
using headless::testing::ViewWindow;

// The names messages and element ids carry.
TEST(ComponentNames, FollowTheModulePaths) {
  // type_name spells out the full module path, not the shorter one used in this code. A component
  // type repeats its module's name before its own, so the expected text is longer than
  // resizer::Resizer.
  EXPECT_EQ(xstd::type_name<resizer::Resizer>(), "headless::components::resizer::resizer::resizer::Resizer");
  EXPECT_EQ(xstd::type_name<resizer::Resizable>(), "headless::components::resizer::resizable::resizable::Resizable");
  EXPECT_EQ(xstd::type_name<popover::PopoverBackdrop>(),
            "headless::components::popover::popover_backdrop::popover_backdrop::PopoverBackdrop");
  // The holder of shared elements has its module's name just once, unlike the components above.
  // The backdrop's death test below expects this same spelling in its message.
  EXPECT_EQ(xstd::type_name<popover::PopoverElements>(), "headless::components::popover::popover_elements::PopoverElements");
  EXPECT_EQ(xstd::type_name<select::SelectContent>(),
            "headless::components::select::select_content::select_content::SelectContent");
  EXPECT_EQ(xstd::type_name<select::SelectElements>(), "headless::components::select::select_elements::SelectElements");
  EXPECT_EQ(xstd::type_name<typography::list::ListItem>(), "headless::typography::list::list_item::list_item::ListItem");
}

TEST(MissingGlobalsDeathTest, AResizeHandleWithoutResizerComponentsStops) {
  // The block runs in a child process, so the stop ends that process and not the test run. Nothing
  // in it asks for a frame or sets up the library, so making the window must itself draw and meet
  // the absent global.
  EXPECT_DEATH(
      {
        ViewWindow w([](Window&, App&) {
          return davi::element::into_any_element(resizer::Resizer().id("g").child(resizer::Resizable()));
        });
      },
      "no global of type headless::components::resizer::resizer::ResizerComponents exists");
}

TEST(MissingGlobalsDeathTest, ABackdropWithoutPopoverElementsStops) {
  EXPECT_DEATH(
      {
        ViewWindow w([](Window&, App& app) {
          // Static, so the state outlives this call of the builder and a repeated draw reuses it.
          // The backdrop needs the renderer that this state holds.
          static popover::PopoverContentStateCell state;
          if (!state) state = popover::PopoverContentState::create(app);
          return davi::element::into_any_element(
              popover::PopoverBackdrop::from_entity(*state->borrow()->renderer().upgrade()));
        });
      },
      "no global of type headless::components::popover::popover_elements::PopoverElements exists");
}

}  // namespace
}  // namespace headless::components

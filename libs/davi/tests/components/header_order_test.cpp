// The window root's header opens davi::components::window, which inside davi::components hides
// ::davi::window from the other component headers' `window::`. This file includes it before all
// of them and compiles alone (in a unity unit the headers would already be in), so a header that
// loses its way to the window module fails the build here rather than in a user's file.
#include "davi/components/window_root.h"

#include "davi/components/bounded.h"
#include "davi/components/div.h"
#include "davi/components/img.h"
#include "davi/components/interactive.h"
#include "davi/components/interactive_text/interactive_text.h"
#include "davi/components/list/list.h"
#include "davi/components/list/list_state.h"
#include "davi/components/prompt.h"
#include "davi/components/scroll/scroll_handle.h"
#include "davi/components/scroll/scroll_offset.h"
#include "davi/components/span/span.h"
#include "davi/components/stateful_element.h"
#include "davi/components/styled.h"
#include "davi/components/svg.h"
#include "davi/components/window_border.h"

#include <type_traits>

#include <gtest/gtest.h>

namespace header_order_test {

TEST(ComponentHeaders, NameTheWindowModuleWhicheverHeaderComesFirst) {
  static_assert(std::is_same_v<davi::components::window::Window, davi::window::Window>);
  static_assert(std::is_same_v<davi::components::window::FocusHandle, davi::window::FocusHandle>);
  SUCCEED();
}

}  // namespace header_order_test

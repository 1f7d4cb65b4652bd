// Focus notifications at the end of a draw: focus moving between elements, a focused element
// leaving the tree, and the window losing and regaining activation.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "davi/components/div.h"
#include "davi/test/blocks.h"

namespace davi::window {
namespace {

using components::div;
using element::testing::ViewWindow;
using geometry::px;

// Outer (focusable) holds B; A sits beside it. `show_b` decides whether B is drawn.
struct FocusTree {
  // Shared with the window's callbacks. Index 0 is A, 1 is B and 2 is outer, the order that
  // names() spells as "AB*". This member and show_b come before w because w's initializer copies
  // both pointers.
  std::shared_ptr<std::vector<FocusHandle>> handles = std::make_shared<std::vector<FocusHandle>>();
  std::shared_ptr<bool> show_b = std::make_shared<bool>(true);
  std::vector<std::string> heard;  // "lost", or "previous -> current" as handle names
  // The draw callback indexes handles 0 to 2, so the setup callback that pushes three of them has
  // to run before the first draw.
  ViewWindow w{[handles = handles, show_b = show_b](Window&, App&) {
                 components::Div outer = div().size(px(50)).track_focus((*handles)[2]);
                 components::Div b_inside =
                     *show_b ? std::move(outer).child(div().size(px(10)).track_focus((*handles)[1]))
                             : std::move(outer);
                 return element::into_any_element(div()
                                                      .size_full()
                                                      .child(div().size(px(10)).track_focus((*handles)[0]))
                                                      .child(std::move(b_inside)));
               },
               [handles = handles](App& app) {
                 for (int i = 0; i < 3; ++i) handles->push_back(app.focus_handle());
               }};
  // Declared after w, so the subscriptions are destroyed before the window they were made on.
  std::vector<app::Subscription> subscriptions;

  FocusTree() {
    w.with_window([&](Window& window, App&) {
      // Answering true keeps a listener registered; answering false drops it after that call.
      subscriptions.push_back(window.on_focus_lost([this](Window&, App&) {
        heard.push_back("lost");
        return true;
      }));
      subscriptions.push_back(
          window.on_focus_change([this](const FocusChangeEvent& e, Window&, App&) {
            heard.push_back(names(e.previous_focus_path) + " -> " + names(e.current_focus_path));
            return true;
          }));
    });
  }
  // The window's callbacks share this vector, so clearing it here drops the handles for every
  // holder while the app still exists.
  ~FocusTree() { w.app.update([&](App&) { handles->clear(); }); }
  // Walks the path root first and appends one letter per known id: the path {outer, B} reads "*B",
  // and an empty path reads "-".
  std::string names(const FocusPath& path) const {
    std::string out;
    for (FocusId id : path) {
      for (std::size_t i = 0; i < handles->size(); ++i)
        if ((*handles)[i].id() == id) out += "AB*"[i];
    }
    return out.empty() ? "-" : out;
  }
  void focus(int index) {
    w.with_window([&](Window& window, App& app) { window.focus((*handles)[index], app); });
  }
  std::vector<std::string> take() { return std::exchange(heard, {}); }
};

// The steps share one tree and build on each other: B can only be lost in the sixth step because
// the second one focused it.
TEST(FocusNotifications, MovesRemovalAndActivationReachTheListenersOnce) {
  FocusTree t;
  // Activation has to come first, since an inactive window reports empty paths and "focus A" would
  // then read "- -> -".
  t.w.native().simulate_active_status(true);
  // Only the active flag changed: both paths are empty.
  EXPECT_EQ(t.take(), std::vector<std::string>{"- -> -"});
  struct Step {
    const char* name;
    std::function<void(FocusTree&)> act;
    std::vector<std::string> heard;
  };
  const Step steps[] = {
      {"focus A", [](FocusTree& t) { t.focus(0); }, {"- -> A"}},
      // B's path runs through its focusable parent, root first.
      {"focus B", [](FocusTree& t) { t.focus(1); }, {"A -> *B"}},
      {"a redraw without a change is silent", [](FocusTree& t) { t.w.redraw(); }, {}},
      {"deactivation empties the current side only",
       [](FocusTree& t) { t.w.native().simulate_active_status(false); }, {"*B -> -"}},
      {"activation again", [](FocusTree& t) { t.w.native().simulate_active_status(true); }, {"- -> *B"}},
      {"B leaves the tree: focus is lost",
       [](FocusTree& t) {
         *t.show_b = false;
         // show_b is a plain flag that the window does not watch, so the redraw is explicit. B's
         // handle stays alive, which means the loss comes from B missing in the drawn tree.
         t.w.redraw();
       },
       {"lost", "*B -> -"}},
      {"focus back on a drawn element", [](FocusTree& t) { t.focus(2); }, {"- -> *"}},
  };
  for (const Step& step : steps) {
    step.act(t);
    EXPECT_EQ(t.take(), step.heard) << step.name;
  }
}

TEST(FocusNotifications, AListenerAnsweringFalseIsDroppedAndFocusLeavingAnInactiveWindowIsStillLost) {
  FocusTree t;
  int once_calls = 0;
  auto once = t.w.with_window([&](Window& window, App&) {
    return window.on_focus_change([&](const FocusChangeEvent&, Window&, App&) {
      ++once_calls;
      return false;
    });
  });
  t.focus(0);  // inactive window: both sides empty, but the path changed
  EXPECT_EQ(t.take(), std::vector<std::string>{"- -> -"});
  t.w.with_window([](Window& window, App&) { window.blur(); });
  EXPECT_EQ(t.take(), (std::vector<std::string>{"lost", "- -> -"}));
  // Both the focus and the blur reported a change, so a count of one shows that the listener was
  // gone before the second.
  EXPECT_EQ(once_calls, 1);
}

}  // namespace
}  // namespace davi::window

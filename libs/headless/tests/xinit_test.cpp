// The library's initialisation: a keystroke typed into a focused element of a key context reaches
// the action its default binding names, and the action types are registered under their names.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "davi/action/action.h"
#include "davi/app/app.h"
#include "davi/components/div.h"
#include "davi/keymap/context.h"
#include "davi/keymap/keystroke.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "headless/actions.h"
#include "headless/xinit.h"
#include "xjson/value.h"

namespace headless {
namespace {

using davi::app::App;
using davi::components::Div;
using davi::window::Window;

// Listens for every action of `A...` on one element, writing down the names it hears.
template <typename... A>
struct HearAll {
  // The fold over the comma operator expands to one on_action call per type in the pack. Each call
  // changes `d` in place through an rvalue reference, so the returned reference can be dropped.
  // Every listener holds its own share of the one `heard` list, which therefore collects names
  // from all types in the order they fire.
  static void on(Div& d, const std::shared_ptr<std::vector<std::string>>& heard) {
    (static_cast<void>(std::move(d).template on_action<A>(
         [heard](const A& a, Window&, App&) { heard->emplace_back(a.name()); })),
     ...);
  }
};

// A window whose one focused element sits in the key context `context` ("" for none).
struct FocusedElement {
  std::shared_ptr<std::string> context = std::make_shared<std::string>();
  std::shared_ptr<std::vector<std::string>> heard = std::make_shared<std::vector<std::string>>();
  // Optional because a focus handle can only come from a running App: it starts empty, the setup
  // callback of `w` fills it, and the render callback dereferences it.
  std::shared_ptr<std::optional<davi::window::FocusHandle>> handle =
      std::make_shared<std::optional<davi::window::FocusHandle>>();
  // Declared after the three pointers because members are initialised in declaration order and
  // both callbacks copy them. Sharing the pointees lets type() change what a later render sees.
  davi::element::testing::ViewWindow w{
      [context = context, heard = heard, handle = handle](Window&, App&) {
        Div d = davi::components::div().size_full().track_focus(**handle);
        // An empty string leaves the element without any key context, so only bindings that ask
        // for none can match.
        if (!context->empty()) static_cast<void>(std::move(d).key_context(davi::keymap::KeyContext::parse(*context)));
        AllActions<HearAll>::on(d, heard);
        HearAll<davi::focus_tab::Tab, davi::focus_tab::ShiftTab>::on(d, heard);
        return davi::element::into_any_element(std::move(d));
      },
      [handle = handle](App& app) {
        xinit(app);
        *handle = app.focus_handle();
      }};

  // Focus is set before the redraw, so the frame that meets the first keystroke was drawn with the
  // element focused.
  FocusedElement() {
    w.with_window([&](Window& window, App& app) { window.focus(**handle, app); });
    w.redraw();
  }
  // The body of a destructor runs before the members go, so the handle is released inside an
  // update while the App still lives. The render callback shares this optional and must not run
  // afterwards.
  ~FocusedElement() {
    w.app.update([&](App&) { handle->reset(); });
  }

  // The actions one keystroke in `in_context` reaches.
  std::vector<std::string> type(const char* keystroke, const char* in_context) {
    *context = in_context;
    // The context is read only while rendering; without this redraw the keystroke would meet the
    // context of the previous call.
    w.redraw();
    heard->clear();
    // The parse result is dereferenced directly, so `keystroke` must be valid syntax.
    w.native().simulate_input(
        davi::platform::KeyDownEvent{*davi::keymap::parse_keystroke(keystroke), false, false});
    return *heard;
  }
};

// One window serves every case. The cases stay independent because type() sets the context anew
// and clears the list each time.
TEST(Xinit, AKeystrokeInEachKeyContextReachesItsDefaultAction) {
  FocusedElement f;
  struct Case {
    const char* keystroke;
    const char* context;
    const char* action;  // "" when the keystroke reaches nothing
  };
  const Case cases[] = {
      // Everywhere: focus moves.
      {"tab", "", "focus_tab::Tab"},
      {"shift-tab", "", "focus_tab::ShiftTab"},
      {"tab", "TextInput", "focus_tab::Tab"},
      {"shift-tab", "Tree", "focus_tab::ShiftTab"},
      {"up", "", ""},
      {"ctrl-c", "", ""},
      {"escape", "Editor", ""},
      // Text input: caret, selection, clipboard, history, deletion.
      {"left", "TextInput", "text_input::Left"},
      {"ctrl-right", "TextInput", "text_input::EndWord"},
      {"ctrl-shift-home", "TextInput", "text_input::SelectHome"},
      {"ctrl-a", "TextInput", "text_input::SelectAll"},
      {"ctrl-c", "TextInput", "text_input::Copy"},
      {"cmd-c", "TextInput", "text_input::Copy"},
      {"ctrl-v", "TextInput", "text_input::Paste"},
      {"ctrl-z", "TextInput", "text_input::Undo"},
      {"shift-delete", "TextInput", "text_input::Delete"},
      {"shift-enter", "TextInput", "text_input::ShiftEnter"},
      {"secondary-enter", "TextInput", "text_input::SecondaryEnter"},
      {"enter", "TextInput", ""},
      // Bound twice: the later binding wins.
      {"ctrl-backspace", "TextInput", "text_input::DeleteStartWord"},
      {"ctrl-delete", "TextInput", "text_input::DeleteEndWord"},
      // Rich text: its own two copies and nothing else.
      {"ctrl-c", "RichText", "rich_text::Copy"},
      {"ctrl-shift-c", "RichText", "rich_text::CopyRichText"},
      {"cmd-c", "RichText", ""},
      {"ctrl-a", "RichText", ""},
      // Lists.
      {"up", "SelectContent", "select::SelectPrevious"},
      {"escape", "SelectContent", "select::Cancel"},
      {"home", "SelectContent", ""},
      {"down", "MenuContent", "menu::SelectNext"},
      {"escape", "MenuContent", "menu::Cancel"},
      {"right", "Tree", "tree::Expand"},
      {"end", "Tree", "tree::SelectLast"},
      {"space", "Tree", "tree::Confirm"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.keystroke) + " in \"" + c.context + "\"");
    const std::vector<std::string> reached = f.type(c.keystroke, c.context);
    // Comparing whole vectors demands exactly one action: for "ctrl-backspace", hearing a second
    // name besides text_input::DeleteStartWord would fail as well.
    if (*c.action) {
      EXPECT_EQ(reached, std::vector<std::string>{c.action});
    } else {
      // The streamed message is evaluated only on failure, when the list has a front element.
      EXPECT_TRUE(reached.empty()) << reached.front();
    }
  }
}

template <typename... A>
struct Names {
  // Expands to one string per type, in the order of the pack.
  static std::vector<std::string> get() { return {std::string(A::kName)...}; }
};

TEST(Actions, EveryActionIsRegisteredAndBuildsFromAnyInput) {
  const auto registry = davi::action::ActionRegistry::from_registrations();
  for (const std::string& name : AllActions<Names>::get()) {
    SCOPED_TRACE(name);
    const auto from_null = registry.build_action(name, xjson::Value());
    // Must be an ASSERT, since the following lines dereference the result.
    ASSERT_TRUE(from_null);
    EXPECT_EQ((*from_null)->name(), name);
    EXPECT_FALSE(registry.json_schema(name).has_value());
    // An object, an array, a string and a boolean; a number occurs only inside the object.
    const xjson::Value inputs[] = {
        xjson::Value(xjson::Value::Object{{xstd::SharedString::from_static("a"), xjson::Value(1.5)}}),
        xjson::Value(xjson::Value::Array{xjson::Value(true), xjson::Value()}),
        xjson::Value(xstd::SharedString::from_static("text")), xjson::Value(false)};
    for (const xjson::Value& input : inputs) {
      const auto built = registry.build_action(name, input);
      ASSERT_TRUE(built);
      // Equality with the action built from the default value shows that the input has no effect
      // on the result.
      EXPECT_TRUE((*built)->partial_eq(**from_null));
      EXPECT_TRUE((*built)->boxed_clone()->partial_eq(**from_null));
    }
  }
  // Same short name, different namespaces: different actions.
  EXPECT_FALSE(text_input::Copy().partial_eq(rich_text::Copy()));
  EXPECT_FALSE(menu::Cancel().partial_eq(select::Cancel()));
  EXPECT_FALSE(table::Cancel().partial_eq(dialog_content::Cancel()));
  EXPECT_FALSE(dialog_content::Cancel().partial_eq(drawer_content::Cancel()));
  EXPECT_EQ(text_input::ShowCharacterPalette().name(), "text_input::ShowCharacterPalette");
  // Lookup needs the full name: "Copy" finds nothing although two namespaces have an action of
  // that short name.
  EXPECT_FALSE(registry.build_action("Copy", xjson::Value()));
}

}  // namespace
}  // namespace headless

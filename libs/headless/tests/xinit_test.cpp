// The library's initialisation: every keystroke of the default bindings resolves, in each key
// context, to the action the table names; the 65 action types are registered under their names.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/action/action.h"
#include "davi/app/app.h"
#include "davi/keymap/context.h"
#include "davi/keymap/keymap.h"
#include "davi/keymap/keystroke.h"
#include "davi/test/test_platform.h"
#include "headless/actions.h"
#include "headless/xinit.h"
#include "xjson/value.h"

namespace headless {
namespace {

using davi::keymap::KeyContext;
using davi::keymap::Keymap;
using davi::keymap::Keystroke;

struct Initialised {
  std::shared_ptr<davi::test::TestPlatform> platform = davi::test::TestPlatform::create();
  davi::app::Application app = davi::app::Application::create(platform);
  std::size_t bindings_before = 0;
  std::uint64_t version_before = 0;

  Initialised() {
    app.update([&](davi::app::App& app) {
      bindings_before = app.keymap()->borrow()->bindings().size();
      version_before = app.keymap()->borrow()->version();
      xinit(app);
    });
  }
};

// The action names the typed keystroke fires inside the context stack, winner first.
std::vector<std::string> resolve(const Keymap& keymap, const char* keystrokes,
                                 const char* context) {
  std::vector<Keystroke> typed;
  const auto parsed = davi::keymap::parse_keystroke_sequence(keystrokes);
  for (const auto& k : *parsed) typed.push_back(k.keystroke);
  std::vector<KeyContext> stack{KeyContext::parse("Window")};
  if (*context) stack.push_back(KeyContext::parse(context));
  std::vector<std::string> names;
  for (const auto& b : keymap.bindings_for_input(typed, stack).bindings)
    names.emplace_back(b.action().name());
  return names;
}

TEST(Xinit, DefaultKeysResolveToTheirActionsByKeyContext) {
  Initialised init;
  struct Case {
    const char* keystroke;
    const char* context;
    const char* winner;  // "" when nothing fires
  };
  const Case cases[] = {
      {"tab", "", "focus_tab::Tab"},
      {"shift-tab", "", "focus_tab::ShiftTab"},
      {"tab", "TextInput", "focus_tab::Tab"},
      {"shift-tab", "Tree", "focus_tab::ShiftTab"},
      {"up", "TextInput", "text_input::Up"},
      {"down", "TextInput", "text_input::Down"},
      {"pageup", "TextInput", "text_input::PageUp"},
      {"pagedown", "TextInput", "text_input::PageDown"},
      {"left", "TextInput", "text_input::Left"},
      {"right", "TextInput", "text_input::Right"},
      {"home", "TextInput", "text_input::Home"},
      {"end", "TextInput", "text_input::End"},
      {"ctrl-left", "TextInput", "text_input::StartWord"},
      {"ctrl-right", "TextInput", "text_input::EndWord"},
      {"ctrl-home", "TextInput", "text_input::Home"},
      {"ctrl-end", "TextInput", "text_input::End"},
      {"shift-left", "TextInput", "text_input::SelectLeft"},
      {"shift-right", "TextInput", "text_input::SelectRight"},
      {"shift-up", "TextInput", "text_input::SelectUp"},
      {"shift-down", "TextInput", "text_input::SelectDown"},
      {"shift-home", "TextInput", "text_input::SelectHome"},
      {"shift-end", "TextInput", "text_input::SelectEnd"},
      {"ctrl-shift-left", "TextInput", "text_input::SelectStartWord"},
      {"ctrl-shift-right", "TextInput", "text_input::SelectEndWord"},
      {"ctrl-shift-home", "TextInput", "text_input::SelectHome"},
      {"ctrl-shift-end", "TextInput", "text_input::SelectEnd"},
      {"ctrl-a", "TextInput", "text_input::SelectAll"},
      {"cmd-c", "TextInput", "text_input::Copy"},
      {"ctrl-c", "TextInput", "text_input::Copy"},
      {"ctrl-x", "TextInput", "text_input::Cut"},
      {"ctrl-v", "TextInput", "text_input::Paste"},
      {"ctrl-z", "TextInput", "text_input::Undo"},
      {"ctrl-y", "TextInput", "text_input::Redo"},
      {"backspace", "TextInput", "text_input::Backspace"},
      {"shift-backspace", "TextInput", "text_input::Backspace"},
      {"ctrl-backspace", "TextInput", "text_input::DeleteStartWord"},
      {"delete", "TextInput", "text_input::Delete"},
      {"shift-delete", "TextInput", "text_input::Delete"},
      {"ctrl-delete", "TextInput", "text_input::DeleteEndWord"},
      {"shift-enter", "TextInput", "text_input::ShiftEnter"},
      {"secondary-enter", "TextInput", "text_input::SecondaryEnter"},
      {"enter", "TextInput", ""},
      {"ctrl-c", "RichText", "rich_text::Copy"},
      {"ctrl-shift-c", "RichText", "rich_text::CopyRichText"},
      {"cmd-c", "RichText", ""},
      {"ctrl-a", "RichText", ""},
      {"up", "SelectContent", "select::SelectPrevious"},
      {"down", "SelectContent", "select::SelectNext"},
      {"escape", "SelectContent", "select::Cancel"},
      {"home", "SelectContent", ""},
      {"up", "MenuContent", "menu::SelectPrevious"},
      {"down", "MenuContent", "menu::SelectNext"},
      {"escape", "MenuContent", "menu::Cancel"},
      {"up", "Tree", "tree::SelectPrevious"},
      {"down", "Tree", "tree::SelectNext"},
      {"right", "Tree", "tree::Expand"},
      {"left", "Tree", "tree::Collapse"},
      {"home", "Tree", "tree::SelectFirst"},
      {"end", "Tree", "tree::SelectLast"},
      {"enter", "Tree", "tree::Confirm"},
      {"space", "Tree", "tree::Confirm"},
      {"up", "", ""},
      {"ctrl-c", "", ""},
      {"escape", "Editor", ""},
  };
  init.app.update([&](davi::app::App& app) {
    auto keymap = app.keymap()->borrow();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.keystroke) + " in \"" + c.context + "\"");
      const std::vector<std::string> fired = resolve(*keymap, c.keystroke, c.context);
      if (*c.winner) {
        ASSERT_FALSE(fired.empty());
        EXPECT_EQ(fired.front(), c.winner);
      } else {
        EXPECT_TRUE(fired.empty()) << fired.front();
      }
    }
    // The doubly bound keystrokes keep both bindings, the later one first.
    EXPECT_EQ(resolve(*keymap, "ctrl-backspace", "TextInput"),
              (std::vector<std::string>{"text_input::DeleteStartWord", "text_input::Backspace"}));
    EXPECT_EQ(resolve(*keymap, "ctrl-delete", "TextInput"),
              (std::vector<std::string>{"text_input::DeleteEndWord", "text_input::Delete"}));
  });
}

TEST(Xinit, AppendsFiftySevenBindingsInTableOrderOneVersionPerGroup) {
  Initialised init;
  init.app.update([&](davi::app::App& app) {
    auto keymap = app.keymap()->borrow();
    const auto bindings = keymap->bindings();
    ASSERT_EQ(bindings.size(), init.bindings_before + 57);
    EXPECT_EQ(keymap->version(), init.version_before + 6);
    const auto& first = bindings[init.bindings_before];
    EXPECT_EQ(first.action().name(), "focus_tab::Tab");
    EXPECT_EQ(first.predicate(), nullptr);
    EXPECT_EQ(bindings[init.bindings_before + 2].action().name(), "text_input::Up");
    EXPECT_NE(bindings[init.bindings_before + 2].predicate(), nullptr);
    EXPECT_EQ(bindings.back().action().name(), "tree::Confirm");
  });
}

template <typename... A>
std::vector<std::string> names_of() {
  return {std::string(A::kName)...};
}
template <typename... A>
struct Names {
  static std::vector<std::string> get() { return names_of<A...>(); }
};

TEST(Actions, AllSixtyFiveAreRegisteredAndBuildFromAnyInput) {
  const auto registry = davi::action::ActionRegistry::from_registrations();
  const std::vector<std::string> names = AllActions<Names>::get();
  ASSERT_EQ(names.size(), 65u);
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const auto from_null = registry.build_action(name, xjson::Value());
    ASSERT_TRUE(from_null);
    EXPECT_EQ((*from_null)->name(), name);
    EXPECT_FALSE(registry.json_schema(name).has_value());
    const xjson::Value inputs[] = {
        xjson::Value(xjson::Value::Object{{xstd::SharedString::from_static("a"), xjson::Value(1.5)}}),
        xjson::Value(xjson::Value::Array{xjson::Value(true), xjson::Value()}),
        xjson::Value(xstd::SharedString::from_static("text")), xjson::Value(false)};
    for (const xjson::Value& input : inputs) {
      const auto built = registry.build_action(name, input);
      ASSERT_TRUE(built);
      EXPECT_TRUE((*built)->partial_eq(**from_null));
      EXPECT_TRUE((*built)->boxed_clone()->partial_eq(**from_null));
    }
  }
  EXPECT_FALSE(text_input::Copy().partial_eq(rich_text::Copy()));
  EXPECT_FALSE(menu::Cancel().partial_eq(select::Cancel()));
  EXPECT_FALSE(table::Cancel().partial_eq(dialog_content::Cancel()));
  EXPECT_FALSE(dialog_content::Cancel().partial_eq(drawer_content::Cancel()));
  EXPECT_EQ(text_input::ShowCharacterPalette().name().size(), 32u);
  EXPECT_FALSE(registry.build_action("Copy", xjson::Value()));
}

}  // namespace
}  // namespace headless

/*
 * Checks the action registry and the action types against small local actions and the built-in
 * list. Registrations made by registration_of feed ActionRegistry::from, whose result is then
 * asked by type, by name and by alias, and builds actions from JSON values. Death tests show that
 * a clash of names stops the process instead of returning an error. The last two tests leave the
 * registry aside and check parsing, equality, cloning and downcasting on the actions themselves.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "davi/action/action.h"

namespace davi::action {
namespace {

struct Plain final : ActionBase<Plain> {
  static constexpr std::string_view kName = "test::Plain";
  static constexpr std::array<std::string_view, 2> kDeprecatedAliases{"test::Old", "test::Older"};
  static constexpr std::string_view kDeprecationMessage = "use test::Plain";
};
struct Other final : ActionBase<Other> {
  static constexpr std::string_view kName = "test::Other";
  static constexpr std::string_view kDocumentation = "does other things";
};
// Its name equals the first alias of Plain, so the clash appears only when both types go into one
// registry.
struct ClashesWithAlias final : ActionBase<ClashesWithAlias> {
  static constexpr std::string_view kName = "test::Old";
};

TEST(ActionRegistry, ListsAliasesJustBeforeTheirActionAndAnswersByNameAndType) {
  // Other comes first on purpose: the expected names keep registration order. A sorted list would
  // start with test::Old instead of test::Other.
  const ActionRegistration registrations[] = {registration_of<Other>(), registration_of<Plain>()};
  ActionRegistry registry = ActionRegistry::from(registrations);
  EXPECT_EQ(registry.all_names(),
            (std::vector<std::string_view>{"test::Other", "test::Old", "test::Older", "test::Plain"}));
  EXPECT_EQ(registry.name_of(app::type_id<Plain>()), "test::Plain");
  EXPECT_EQ(registry.deprecated_alias_target("test::Older"), "test::Plain");
  EXPECT_EQ(registry.deprecation_message("test::Plain"), "use test::Plain");
  EXPECT_EQ(registry.documentation("test::Other"), "does other things");
  // An alias builds the action it stands for, which then reports its current name. The value true
  // is ignored rather than refused, since Plain holds no data.
  auto built = registry.build_action("test::Old", xjson::Value(true));
  ASSERT_TRUE(built.is_ok());
  EXPECT_EQ((*built)->name(), "test::Plain");
  EXPECT_FALSE(registry.build_action("test::Missing", xjson::Value()).is_ok());
}

TEST(ActionRegistryDeathTest, StopsOnADuplicateNameOrAlias) {
  const ActionRegistration twice[] = {registration_of<Plain>(), registration_of<Plain>()};
  // EXPECT_DEATH takes a regular expression, hence the escaped brackets and parentheses.
  // Registering one type twice clashes on the name itself.
  EXPECT_DEATH(ActionRegistry::from(twice),
               "Action with name `test::Plain` already registered \\(might be registered in "
               "`#\\[action\\(deprecated_aliases = \\[...\\]\\)\\]`.");
  // The order picks the message: test::Old is already taken as a name when the alias of Plain is
  // met, so the text names both the alias and the action that declares it.
  const ActionRegistration clash[] = {registration_of<ClashesWithAlias>(), registration_of<Plain>()};
  EXPECT_DEATH(ActionRegistry::from(clash),
               "Action with name `test::Old` already registered. `test::Old` is specified in "
               "`#\\[action\\(deprecated_aliases = \\[...\\]\\)\\]` for action `test::Plain`.");
}

TEST(ActionRegistry, HoldsTheBuiltInActionsFromTheRegistrationList) {
  ActionRegistry registry = ActionRegistry::from_registrations();
  for (std::string_view name : {"focus_tab::Tab", "focus_tab::ShiftTab", "no_action::NoAction", "zev::Unbind"}) {
    SCOPED_TRACE(name);
    // One payload serves the four names: zev::Unbind needs a string, and the data-free actions
    // accept it without using it.
    auto built = registry.build_action(name, xjson::Value(xstd::SharedString::from_static("editor::NewLine")));
    ASSERT_TRUE(built.is_ok());
    EXPECT_EQ((*built)->name(), name);
  }
  // An action without data has no schema, so the optional is empty; zev::Unbind describes the
  // string it takes.
  EXPECT_FALSE(registry.json_schema("focus_tab::Tab").has_value());
  auto schema = registry.json_schema("zev::Unbind");
  ASSERT_TRUE(schema.has_value());
  EXPECT_EQ(schema->find("type")->as_string()->view(), "string");
  EXPECT_EQ(schema->find("description")->as_string()->view(), zev::Unbind::kDocumentation);
  EXPECT_EQ(registry.documentation("zev::Unbind"), zev::Unbind::kDocumentation);
}

TEST(Unbind, TakesAStringAndComparesItsText) {
  auto a = zev::Unbind::from_json(xjson::Value(xstd::SharedString::from_static("editor::NewLine")));
  // from_static and copy_of make the same text in two ways, so equality must depend on the
  // characters and not on how the string was made.
  auto b = zev::Unbind::from_json(xjson::Value(xstd::SharedString::copy_of("editor::NewLine")));
  auto c = zev::Unbind::from_json(xjson::Value(xstd::SharedString::from_static("editor::Other")));
  ASSERT_TRUE(a.is_ok() && b.is_ok() && c.is_ok());
  EXPECT_EQ(a->name(), "zev::Unbind");
  EXPECT_TRUE(a->partial_eq(*b));
  EXPECT_FALSE(a->partial_eq(*c));
  EXPECT_FALSE(a->partial_eq(focus_tab::Tab{}));

  struct Case {
    xjson::Value input;
    const char* message;
  };
  // Every JSON kind except string is refused. The message quotes the value of a number or boolean
  // but gives only the kind for null, arrays and objects.
  const Case cases[] = {
      {xjson::Value(std::uint64_t{1}), "invalid type: integer `1`, expected a string"},
      {xjson::Value(false), "invalid type: boolean `false`, expected a string"},
      {xjson::Value(), "invalid type: null, expected a string"},
      {xjson::Value(xjson::Value::Array{}), "invalid type: sequence, expected a string"},
      {xjson::Value(xjson::Value::Object{}), "invalid type: map, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    auto built = zev::Unbind::from_json(c.input);
    ASSERT_FALSE(built.is_ok());
    EXPECT_EQ(built.error().message(), c.message);
  }
}

TEST(Action, DataFreeActionsAreEqualByTypeAndCloneIntoNewBoxes) {
  const focus_tab::Tab tab;
  BoxedAction copy = tab.boxed_clone();
  // The cast gives both sides the base pointer type, so this compares object addresses and proves
  // the clone is a separate object.
  EXPECT_NE(copy.get(), static_cast<const Action*>(&tab));
  EXPECT_TRUE(copy->partial_eq(tab));
  EXPECT_FALSE(copy->partial_eq(focus_tab::ShiftTab{}));
  // A downcast to the wrong type answers null, so callers can use it as a type test.
  EXPECT_EQ(downcast<focus_tab::ShiftTab>(*copy), nullptr);
  EXPECT_NE(downcast<focus_tab::Tab>(*copy), nullptr);
}

}  // namespace
}  // namespace davi::action

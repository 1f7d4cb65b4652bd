#pragma once
// Declaring action types, the process-wide registration list and the App's ActionRegistry.
//
// An action type derives from ActionBase<T> and names itself:
//
//   struct Quit final : action::ActionBase<Quit> {
//     static constexpr std::string_view kName = "action::Quit";
//   };
//   DAVI_REGISTER_ACTION(Quit)  // in one .cpp that is linked in
//
// Types with data define operator== (compared by partial_eq) and `static xstd::Result<T>
// from_json(xjson::Value)`; without it the JSON input is ignored. Optional members:
// `static std::optional<xjson::Value> json_schema()`, `kDeprecatedAliases` (array of
// string_views), `kDeprecationMessage`, `kDocumentation`.
//
// Registration nodes are pushed on one lock-free list during static initialisation; the App
// builds its registry from the list once, and a name or alias registered twice stops the
// program.

#include <atomic>
#include <concepts>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "davi/app/type_id.h"
#include "davi/platform/action.h"
#include "xjson/value.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::action {

using BoxedAction = std::unique_ptr<Action>;

template <typename T>
class ActionBase : public Action {
 public:
  app::TypeId type_id() const override { return app::type_id<T>(); }
  BoxedAction boxed_clone() const override {
    return std::make_unique<T>(static_cast<const T&>(*this));
  }
  bool partial_eq(const Action& other) const override {
    if (other.type_id() != app::type_id<T>()) return false;
    if constexpr (std::is_empty_v<T> || !std::equality_comparable<T>) {
      return true;
    } else {
      return static_cast<const T&>(*this) == static_cast<const T&>(other);
    }
  }
  std::string_view name() const override { return T::kName; }
};

// The action as its concrete type, or null.
template <typename T>
const T* downcast(const Action& action) {
  if (action.type_id() != app::type_id<T>()) return nullptr;
  return static_cast<const T*>(&action);
}

struct ActionRegistration {
  std::string_view name;
  app::TypeId type_id;
  xstd::Result<BoxedAction> (*build)(xjson::Value input);
  std::optional<xjson::Value> (*json_schema)();
  std::span<const std::string_view> deprecated_aliases;
  std::optional<std::string_view> deprecation_message;
  std::optional<std::string_view> documentation;
};

// One node per action type; constructing it pushes it on the list's front.
class RegistrationNode {
 public:
  explicit RegistrationNode(ActionRegistration (*registration)());
  RegistrationNode(const RegistrationNode&) = delete;
  RegistrationNode& operator=(const RegistrationNode&) = delete;

  ActionRegistration registration() const { return registration_(); }
  const RegistrationNode* next() const { return next_; }
  // The most recently pushed node.
  static const RegistrationNode* head();

 private:
  ActionRegistration (*registration_)();
  const RegistrationNode* next_ = nullptr;
};

namespace detail {
template <typename T>
xstd::Result<BoxedAction> build(xjson::Value input) {
  if constexpr (requires { T::from_json(std::move(input)); }) {
    xstd::Result<T> value = T::from_json(std::move(input));
    if (!value) return value.error();
    return BoxedAction(std::make_unique<T>(std::move(*value)));
  } else {
    (void)input;
    return BoxedAction(std::make_unique<T>());
  }
}
template <typename T>
std::optional<xjson::Value> schema() {
  if constexpr (requires { T::json_schema(); }) {
    return T::json_schema();
  } else {
    return std::nullopt;
  }
}
}  // namespace detail

template <typename T>
ActionRegistration registration_of() {
  ActionRegistration r{T::kName, app::type_id<T>(), &detail::build<T>, &detail::schema<T>, {}, {}, {}};
  if constexpr (requires { T::kDeprecatedAliases; }) r.deprecated_aliases = T::kDeprecatedAliases;
  if constexpr (requires { T::kDeprecationMessage; }) r.deprecation_message = T::kDeprecationMessage;
  if constexpr (requires { T::kDocumentation; }) r.documentation = T::kDocumentation;
  return r;
}

#define DAVI_ACTION_CONCAT_INNER(a, b) a##b
#define DAVI_ACTION_CONCAT(a, b) DAVI_ACTION_CONCAT_INNER(a, b)
#define DAVI_REGISTER_ACTION(T)                                                            \
  static const ::davi::action::RegistrationNode DAVI_ACTION_CONCAT(davi_action_node_, \
                                                                   __COUNTER__){       \
      &::davi::action::registration_of<T>};

class ActionRegistry {
 public:
  struct Entry {
    xstd::Result<BoxedAction> (*build)(xjson::Value input);
    std::optional<xjson::Value> (*json_schema)();
  };

  // Walks the registration list from its head.
  static ActionRegistry from_registrations();
  // From the given registrations, in this order (tests).
  static ActionRegistry from(std::span<const ActionRegistration> registrations);

  // The action named `name` (or one of its deprecated aliases) built from `input`.
  xstd::Result<BoxedAction> build_action(std::string_view name, xjson::Value input) const;
  std::optional<xjson::Value> json_schema(std::string_view name) const;
  std::optional<std::string_view> name_of(app::TypeId type) const;
  // Every name and alias, each alias just before its action's name.
  const std::vector<std::string_view>& all_names() const { return all_names_; }
  std::optional<std::string_view> deprecated_alias_target(std::string_view alias) const;
  std::optional<std::string_view> deprecation_message(std::string_view name) const;
  std::optional<std::string_view> documentation(std::string_view name) const;

 private:
  void add(const ActionRegistration& registration);

  std::unordered_map<std::string_view, Entry> by_name_;
  std::unordered_map<app::TypeId, std::string_view> names_by_type_id_;
  std::vector<std::string_view> all_names_;
  std::unordered_map<std::string_view, std::string_view> deprecated_aliases_;
  std::unordered_map<std::string_view, std::string_view> deprecation_messages_;
  std::unordered_map<std::string_view, std::string_view> documentation_;
};

}  // namespace davi::action

// [Built-in actions]

namespace davi::focus_tab {
// Focus the next tab stop (wrapping).
struct Tab final : action::ActionBase<Tab> {
  static constexpr std::string_view kName = "focus_tab::Tab";
};
// Focus the previous tab stop (wrapping).
struct ShiftTab final : action::ActionBase<ShiftTab> {
  static constexpr std::string_view kName = "focus_tab::ShiftTab";
};
}  // namespace davi::focus_tab

namespace davi::no_action {
// Bound to hide lower-precedence bindings of the same keystrokes; never dispatched.
struct NoAction final : action::ActionBase<NoAction> {
  static constexpr std::string_view kName = "no_action::NoAction";
};
}  // namespace davi::no_action

namespace davi::zev {
// Hides lower-precedence bindings of the same keystrokes that dispatch the named action;
// never dispatched.
struct Unbind final : action::ActionBase<Unbind> {
  static constexpr std::string_view kName = "zev::Unbind";
  static constexpr std::string_view kDocumentation =
      "Action with special handling which unbinds later bindings for the same keystrokes when "
      "they\ndispatch the named action, regardless of that action's context.\n\nIn keymap JSON "
      "this is written as:\n\n`[\"zev::Unbind\", \"editor::NewLine\"]`";

  Unbind() = default;
  explicit Unbind(xstd::SharedString action_name) : action_name(std::move(action_name)) {}
  static xstd::Result<Unbind> from_json(xjson::Value input);
  static std::optional<xjson::Value> json_schema();
  friend bool operator==(const Unbind& a, const Unbind& b) { return a.action_name == b.action_name; }

  xstd::SharedString action_name;  // the name of the action it unbinds
};
}  // namespace davi::zev

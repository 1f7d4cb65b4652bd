/*
 * Builds the table of named actions. Registration nodes link themselves into one global list as
 * they are constructed, and from_registrations() walks that list into an ActionRegistry, a
 * snapshot that misses nodes linked later. Names and deprecated aliases share one table for
 * building actions from JSON, while side tables answer lookups by type, alias and text. Unbind's
 * JSON conversion and schema follow at the end.
 */
#include "davi/action/action.h"

#include <fmt/format.h>

#include "xstd/fatal.h"

namespace davi::action {

namespace {
// Constant-initialized, so the head is already null when static nodes in other source files are
// constructed, whatever their order.
std::atomic<const RegistrationNode*> g_head{nullptr};
}  // namespace

RegistrationNode::RegistrationNode(ActionRegistration (*registration)())
    : registration_(registration) {
  // Relaxed load: the compare-exchange below publishes the node with release order and
  // re-reads the head on failure.
  const RegistrationNode* head = g_head.load(std::memory_order_relaxed);
  // next_ is set on each turn before the exchange publishes this node, so a reader never meets a
  // stale link. Nodes are not unlinked, so each must outlive every walk.
  do {
    next_ = head;
  } while (!g_head.compare_exchange_weak(head, this, std::memory_order_release,
                                         std::memory_order_relaxed));
}

// Acquire pairs with the release in the constructor: a reader that sees a node also sees its next_
// and registration_.
const RegistrationNode* RegistrationNode::head() { return g_head.load(std::memory_order_acquire); }

ActionRegistry ActionRegistry::from_registrations() {
  ActionRegistry registry;
  for (const RegistrationNode* node = RegistrationNode::head(); node != nullptr; node = node->next())
    registry.add(node->registration());
  return registry;
}

ActionRegistry ActionRegistry::from(std::span<const ActionRegistration> registrations) {
  ActionRegistry registry;
  for (const ActionRegistration& r : registrations) registry.add(r);
  return registry;
}

// The tables hold string views, so the registered texts must outlive the registry. For name
// `b::New` with alias `a::Old`, both names build the action, deprecated_aliases_ maps `a::Old` to
// `b::New`, and all_names_ gains `a::Old`, then `b::New`.
void ActionRegistry::add(const ActionRegistration& r) {
  if (by_name_.contains(r.name))
    xstd::fatal(fmt::format(
        "Action with name `{}` already registered (might be registered in "
        "`#[action(deprecated_aliases = [...])]`.",
        r.name));
  by_name_.emplace(r.name, Entry{r.build, r.json_schema});
  for (std::string_view alias : r.deprecated_aliases) {
    // The action's own name is already in the table, so an alias equal to it, or listed twice,
    // stops here too.
    if (by_name_.contains(alias))
      xstd::fatal(fmt::format(
          "Action with name `{}` already registered. `{}` is specified in "
          "`#[action(deprecated_aliases = [...])]` for action `{}`.",
          alias, alias, r.name));
    by_name_.emplace(alias, Entry{r.build, r.json_schema});
    deprecated_aliases_.emplace(alias, r.name);
    all_names_.push_back(alias);
  }
  names_by_type_id_.insert_or_assign(r.type_id, r.name);
  all_names_.push_back(r.name);
  if (r.deprecation_message) deprecation_messages_.emplace(r.name, *r.deprecation_message);
  if (r.documentation) documentation_.emplace(r.name, *r.documentation);
}

// An alias builds the same action as its current name. Errors come from two places: an unknown
// name here, or the action's own build function refusing the input.
xstd::Result<BoxedAction> ActionRegistry::build_action(std::string_view name,
                                                       xjson::Value input) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return xstd::make_error(fmt::format("no action type registered for {}", name));
  return it->second.build(std::move(input));
}

std::optional<xjson::Value> ActionRegistry::json_schema(std::string_view name) const {
  auto it = by_name_.find(name);
  if (it == by_name_.end()) return std::nullopt;
  return it->second.json_schema();
}

std::optional<std::string_view> ActionRegistry::name_of(app::TypeId type) const {
  auto it = names_by_type_id_.find(type);
  if (it == names_by_type_id_.end()) return std::nullopt;
  return it->second;
}

namespace {
std::optional<std::string_view> lookup(const std::unordered_map<std::string_view, std::string_view>& map,
                                       std::string_view key) {
  auto it = map.find(key);
  if (it == map.end()) return std::nullopt;
  return it->second;
}
}  // namespace

std::optional<std::string_view> ActionRegistry::deprecated_alias_target(std::string_view alias) const {
  return lookup(deprecated_aliases_, alias);
}
// Keyed by the current name only; an alias must first go through deprecated_alias_target().
std::optional<std::string_view> ActionRegistry::deprecation_message(std::string_view name) const {
  return lookup(deprecation_messages_, name);
}
std::optional<std::string_view> ActionRegistry::documentation(std::string_view name) const {
  return lookup(documentation_, name);
}

}  // namespace davi::action

namespace davi::zev {

namespace {
// The JSON reader's wording for a value of the wrong kind.
std::string unexpected(const xjson::Value& value) {
  using xjson::Kind;
  switch (value.kind()) {
    case Kind::Null: return "null";
    case Kind::Bool: return *value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned: return fmt::format("integer `{}`", *value.as_unsigned());
    case Kind::Signed: return fmt::format("integer `{}`", *value.as_signed());
    case Kind::Float: return fmt::format("floating point `{}`", *value.as_float());
    case Kind::String: return fmt::format("string \"{}\"", value.as_string()->view());
    case Kind::Array: return "sequence";
    case Kind::Object: return "map";
  }
  return "value";
}
}  // namespace

// The integer 5 gives "invalid type: integer `5`, expected a string".
xstd::Result<Unbind> Unbind::from_json(xjson::Value input) {
  if (const xstd::SharedString* name = input.as_string()) return Unbind(*name);
  return xstd::make_error(fmt::format("invalid type: {}, expected a string", unexpected(input)));
}

std::optional<xjson::Value> Unbind::json_schema() {
  xjson::Value::Object schema;
  schema.push_back({xstd::SharedString::from_static("type"), xstd::SharedString::from_static("string")});
  schema.push_back({xstd::SharedString::from_static("description"),
                    xstd::SharedString::from_static(kDocumentation)});
  return xjson::Value(std::move(schema));
}

}  // namespace davi::zev

DAVI_REGISTER_ACTION(davi::focus_tab::Tab)
DAVI_REGISTER_ACTION(davi::focus_tab::ShiftTab)
DAVI_REGISTER_ACTION(davi::no_action::NoAction)
DAVI_REGISTER_ACTION(davi::zev::Unbind)

#pragma once
// Action: a named command dispatched through a window's dispatch tree, from a key binding, a
// menu or code. Each holder owns its box; boxed_clone makes a new box. Actions without data are
// equal exactly when their types are (see davi/action/action.h for declaring action types).

#include <memory>
#include <string_view>

#include "davi/app/type_id.h"

namespace davi::action {

class Action {
 public:
  virtual ~Action() = default;
  virtual app::TypeId type_id() const = 0;
  virtual std::unique_ptr<Action> boxed_clone() const = 0;
  // Same type and, for types with data, equal data.
  virtual bool partial_eq(const Action& other) const = 0;
  // The registered name ("namespace::Name"), static text.
  virtual std::string_view name() const = 0;
};

}  // namespace davi::action

namespace davi::keymap {
class Keymap;  // the key bindings; menus read it to show shortcuts
}  // namespace davi::keymap

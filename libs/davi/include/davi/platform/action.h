#pragma once
// The least the seam needs of an action: menus carry boxed actions and the platform hands them
// back to the application. The action registry builds on this interface.

#include <memory>
#include <string_view>

namespace davi::action {

class Action {
 public:
  virtual ~Action() = default;
  // The action's qualified name ("namespace::Name").
  virtual std::string_view name() const = 0;
  virtual std::unique_ptr<Action> boxed_clone() const = 0;
};

}  // namespace davi::action

namespace davi::keymap {
class Keymap;  // the key bindings; menus read it to show shortcuts
}  // namespace davi::keymap

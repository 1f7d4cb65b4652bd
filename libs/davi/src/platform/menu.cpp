/*
 * Converts menu trees between Menu, which holds shared strings, and OwnedMenu, in both directions.
 * into_owned consumes its input and moves names and actions out, while to_menu leaves its input
 * intact and clones the actions. Both visit each item's variant and recurse into submenus, so the
 * order and nesting of items survive.
 */
#include "davi/platform/menu.h"

namespace davi::platform {

OwnedMenu into_owned(Menu menu) {
  OwnedMenu owned{xstd::shared_string_into_arc_str(std::move(menu.name)), {}, menu.disabled};
  owned.items.reserve(menu.items.size());
  for (MenuItem& item : menu.items) {
    // The overloads take non-const references where they move parts out of the item, which is why
    // the loop above binds items as mutable.
    struct Convert {
      OwnedMenuItem operator()(MenuItem::Separator) const { return {OwnedMenuItem::Separator{}}; }
      OwnedMenuItem operator()(std::unique_ptr<Menu>& submenu) const {
        // A null submenu stays a null submenu instead of being dereferenced.
        if (!submenu) return {std::unique_ptr<OwnedMenu>()};
        return {std::make_unique<OwnedMenu>(into_owned(std::move(*submenu)))};
      }
      OwnedMenuItem operator()(MenuItem::SystemMenu& system) const {
        return {OwnedMenuItem::SystemMenu{xstd::shared_string_into_arc_str(std::move(system.name)), system.type}};
      }
      OwnedMenuItem operator()(MenuItem::ActionItem& a) const {
        return {OwnedMenuItem::ActionItem{xstd::shared_string_into_string(std::move(a.name)),
                                          std::move(a.action), a.os_action, a.checked, a.disabled}};
      }
    };
    owned.items.push_back(std::visit(Convert{}, item.value));
  }
  return owned;
}

std::vector<OwnedMenu> into_owned(std::vector<Menu> menus) {
  std::vector<OwnedMenu> owned;
  owned.reserve(menus.size());
  for (Menu& menu : menus) owned.push_back(into_owned(std::move(menu)));
  return owned;
}

// The source can be converted again later, as nothing is moved out of it.
Menu to_menu(const OwnedMenu& menu) {
  Menu copy{xstd::SharedString(menu.name), {}, menu.disabled};
  copy.items.reserve(menu.items.size());
  for (const OwnedMenuItem& item : menu.items) {
    struct Copy {
      MenuItem operator()(const OwnedMenuItem::Separator&) const { return MenuItem::Separator{}; }
      MenuItem operator()(const std::unique_ptr<OwnedMenu>& submenu) const {
        // Built as a separator first and then overwritten through value, so that a null submenu
        // can be carried over as a null pointer.
        MenuItem copied{MenuItem::Separator{}};
        copied.value = submenu ? std::make_unique<Menu>(to_menu(*submenu)) : nullptr;
        return copied;
      }
      MenuItem operator()(const OwnedMenuItem::SystemMenu& system) const {
        return MenuItem::SystemMenu{xstd::SharedString(system.name), system.type};
      }
      MenuItem operator()(const OwnedMenuItem::ActionItem& a) const {
        // The action has a single owner, so the copy needs its own clone. An item without an
        // action keeps null.
        return MenuItem::ActionItem{xstd::SharedString::copy_of(a.name),
                                    a.action ? a.action->boxed_clone() : nullptr, a.os_action,
                                    a.checked, a.disabled};
      }
    };
    copy.items.push_back(std::visit(Copy{}, item.value));
  }
  return copy;
}

std::vector<Menu> to_menus(const std::vector<OwnedMenu>& menus) {
  std::vector<Menu> copies;
  copies.reserve(menus.size());
  for (const OwnedMenu& menu : menus) copies.push_back(to_menu(menu));
  return copies;
}

}  // namespace davi::platform

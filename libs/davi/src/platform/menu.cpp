#include "davi/platform/menu.h"

namespace davi::platform {

OwnedMenu into_owned(Menu menu) {
  OwnedMenu owned{xstd::shared_string_into_arc_str(std::move(menu.name)), {}, menu.disabled};
  owned.items.reserve(menu.items.size());
  for (MenuItem& item : menu.items) {
    struct Convert {
      OwnedMenuItem operator()(MenuItem::Separator) const { return {OwnedMenuItem::Separator{}}; }
      OwnedMenuItem operator()(std::unique_ptr<Menu>& submenu) const {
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

}  // namespace davi::platform

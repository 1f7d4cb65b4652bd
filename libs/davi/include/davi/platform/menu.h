#pragma once
// Application and dock menus as handed to the platform. Copying a menu copies its items deeply
// (each boxed action through its own clone).

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "davi/platform/action.h"
#include "xstd/shared_string.h"

namespace davi::platform {

// An operating-system action a menu item also triggers (cut, copy, paste, undo, redo, select all).
enum class OsAction : std::uint8_t { Cut, Copy, Paste, SelectAll, Undo, Redo };

// The menus a platform provides itself (the services menu on macOS).
enum class SystemMenuType : std::uint8_t { Services };

struct Menu;

struct MenuItem {
  struct Separator {};
  struct Submenu;
  struct SystemMenu {
    xstd::SharedString name;
    SystemMenuType type = SystemMenuType::Services;
  };
  struct ActionItem {
    xstd::SharedString name;
    std::unique_ptr<action::Action> action;
    std::optional<OsAction> os_action;
    bool checked = false;
    bool disabled = false;
  };

  MenuItem(Separator s) : value(s) {}  // NOLINT: implicit
  MenuItem(Menu submenu);              // NOLINT: implicit
  MenuItem(SystemMenu s) : value(std::move(s)) {}  // NOLINT: implicit
  MenuItem(ActionItem a) : value(std::move(a)) {}  // NOLINT: implicit
  MenuItem(const MenuItem& other);
  MenuItem& operator=(const MenuItem& other);
  MenuItem(MenuItem&&) noexcept = default;
  MenuItem& operator=(MenuItem&&) noexcept = default;
  ~MenuItem();

  // A submenu is held through a pointer: a menu contains items.
  std::variant<Separator, std::unique_ptr<Menu>, SystemMenu, ActionItem> value;
};

struct Menu {
  xstd::SharedString name;
  std::vector<MenuItem> items;
  bool disabled = false;
};

// The form a platform keeps once the menus are set: titles in counted blocks (static titles
// copied into one, counted ones shared), action labels as owned strings; actions and flags moved.
struct OwnedMenu;

struct OwnedMenuItem {
  struct Separator {};
  struct SystemMenu {
    xstd::ArcStr name;
    SystemMenuType type = SystemMenuType::Services;
  };
  struct ActionItem {
    std::string name;
    std::unique_ptr<action::Action> action;
    std::optional<OsAction> os_action;
    bool checked = false;
    bool disabled = false;
  };
  std::variant<Separator, std::unique_ptr<OwnedMenu>, SystemMenu, ActionItem> value;
};

struct OwnedMenu {
  xstd::ArcStr name;
  std::vector<OwnedMenuItem> items;
  bool disabled = false;
};

OwnedMenu into_owned(Menu menu);
std::vector<OwnedMenu> into_owned(std::vector<Menu> menus);
// A deep copy in the handed-over form, as a platform answers for the menus it keeps: titles share
// their counted blocks, labels and actions are copied.
Menu to_menu(const OwnedMenu& menu);
std::vector<Menu> to_menus(const std::vector<OwnedMenu>& menus);

}  // namespace davi::platform

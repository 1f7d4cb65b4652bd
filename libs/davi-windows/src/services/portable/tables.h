#pragma once
// The fixed mappings of the platform services: prompt buttons, system cursors, the appearance
// read from the system's text colour, dock-menu descriptions, credential target names.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "davi/platform/action.h"
#include "davi/platform/menu.h"
#include "davi/platform/prompt.h"

namespace davi_windows::services {

// Task-dialog button identifiers, one per answer in order: IDOK (1) for a confirming answer,
// IDCANCEL (2) for a cancelling one, otherwise -(position + 1).
std::vector<int> prompt_button_ids(std::span<const davi::platform::PromptAnswer> answers);
// The position of the first answer whose identifier is `pressed`; none when no answer has it.
std::optional<std::size_t> prompt_answer_for(std::span<const int> ids, int pressed);

// The IDC_ system cursor resource number for a cursor style's position in its enumeration;
// none for the hidden cursor.
std::optional<std::uint16_t> system_cursor_id(std::size_t style_position);

// Dark when the system's text colour is light: 5 G + 2 R + B above 1024.
bool is_dark_foreground(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The dock-menu description of an action entry named `name`.
std::string dock_description(std::string_view name);

// A dock-menu entry: a jump-list task that starts the program with its position.
struct DockMenuItem {
  std::string title;
  std::string description;
  std::unique_ptr<davi::action::Action> action;
};
// Action items become dock entries; any other kind is refused (logged) and left out.
std::vector<DockMenuItem> dock_menu_items(std::vector<davi::platform::MenuItem> items);

// "zur:aru=" and the caller's URL: the Credential Manager target of a stored credential.
std::string credential_target(std::string_view url);

}  // namespace davi_windows::services

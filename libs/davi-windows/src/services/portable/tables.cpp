/*
 * Maps framework values to the numbers and strings Windows expects, and back for prompt answers.
 * The functions are stateless, but two of them form a pair: the identifiers from prompt_button_ids
 * are what prompt_answer_for later searches for the pressed button.
 */
#include "services/portable/tables.h"

#include "xlog/log.h"

namespace davi_windows::services {

std::vector<int> prompt_button_ids(std::span<const davi::platform::PromptAnswer> answers) {
  using Kind = davi::platform::PromptAnswer::Kind;
  std::vector<int> ids;
  ids.reserve(answers.size());
  int custom = -1;
  for (const auto& answer : answers) {
    // `custom` steps down for every answer, not just custom ones, so it follows the position:
    // Confirm, a custom answer, Cancel gives 1, -2, 2. Two answers of the Confirm kind would share
    // 1, and the lookup then reports the first.
    ids.push_back(answer.kind == Kind::Confirm ? 1 : answer.kind == Kind::Cancel ? 2 : custom);
    --custom;
  }
  return ids;
}

std::optional<std::size_t> prompt_answer_for(std::span<const int> ids, int pressed) {
  for (std::size_t i = 0; i < ids.size(); ++i)
    if (ids[i] == pressed) return i;
  return std::nullopt;
}

std::optional<std::uint16_t> system_cursor_id(std::size_t style_position) {
  constexpr std::uint16_t kArrow = 32512, kIBeam = 32513, kCross = 32515, kSizeNwse = 32642,
                          kSizeNesw = 32643, kSizeWe = 32644, kSizeNs = 32645, kNo = 32648,
                          kHand = 32649;
  // The cases are bare positions, so reordering the enumeration would silently change cursors.
  // Unlisted positions get the arrow; 21 alone yields none.
  switch (style_position) {
    case 1: case 16: return kIBeam;
    case 2: return kCross;
    case 5: case 18: return kHand;
    case 6: case 7: case 8: case 14: return kSizeWe;
    case 9: case 10: case 11: case 15: return kSizeNs;
    case 12: return kSizeNwse;
    case 13: return kSizeNesw;
    case 17: return kNo;
    case 21: return std::nullopt;
    default: return kArrow;
  }
}

bool is_dark_foreground(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  // White gives 8 * 255 = 2040 and counts as light text; mid grey (128, 128, 128) gives exactly
  // 1024 and does not.
  return 5u * g + 2u * r + b > 1024u;
}

std::string dock_description(std::string_view name) {
  return name == "New Window" ? std::string("Opens a new window") : std::string(name);
}

std::vector<DockMenuItem> dock_menu_items(std::vector<davi::platform::MenuItem> items) {
  static constexpr xlog::Target kLog{"davi_windows::platform"};
  std::vector<DockMenuItem> out;
  for (davi::platform::MenuItem& item : items) {
    auto* action = std::get_if<davi::platform::MenuItem::ActionItem>(&item.value);
    if (action == nullptr) {
      kLog.error("Only `MenuItem::Action` is supported for dock menu on Windows.");
      // A skipped item leaves no gap, so positions in the result count only the kept entries.
      continue;
    }
    const std::string name(action->name.view());
    out.push_back({name, dock_description(name), std::move(action->action)});
  }
  return out;
}

std::string credential_target(std::string_view url) { return "zur:aru=" + std::string(url); }

}  // namespace davi_windows::services

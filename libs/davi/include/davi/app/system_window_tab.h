#pragma once
// SystemWindowTabController: the App global that keeps the operating system's window tab groups
// and when each tabbed window was last activated. Installed with the App. Platforms that never
// tab windows (Windows) leave every group empty, so recording an activation changes nothing.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "davi/window/window_id.h"
#include "scheduler/scheduler.h"
#include "xstd/type_name.h"

namespace davi::app {

class SystemWindowTabController {
 public:
  struct Tab {
    window::WindowId window;
    std::optional<scheduler::Instant> last_activated;
  };

  std::map<std::size_t, std::vector<Tab>>& tab_groups() { return tab_groups_; }
  const std::map<std::size_t, std::vector<Tab>>& tab_groups() const { return tab_groups_; }
  // Whether the platform tabs windows, as the first window opened answered.
  std::optional<bool> tabbing() const { return tabbing_; }
  void record_tabbing(bool tabbing) {
    if (!tabbing_) tabbing_ = tabbing;
  }
  // A window that reported a tabbing identifier joins that identifier's group.
  void add_tabbed_window(std::string_view identifier, window::WindowId window) {
    tab_groups_[std::hash<std::string_view>{}(identifier)].push_back(Tab{window, std::nullopt});
  }
  // Every tab entry of `window`, in every group, takes `now` as its last activation.
  void record_activation(window::WindowId window, scheduler::Instant now) {
    for (auto& [group, tabs] : tab_groups_)
      for (Tab& tab : tabs)
        if (tab.window == window) tab.last_activated = now;
  }
  // A closed window leaves: its first tab in each group goes, and so does every group left
  // empty.
  void remove_window(window::WindowId window) {
    for (auto group = tab_groups_.begin(); group != tab_groups_.end();) {
      auto& tabs = group->second;
      auto found = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.window == window; });
      if (found != tabs.end()) tabs.erase(found);
      group = tabs.empty() ? tab_groups_.erase(group) : std::next(group);
    }
  }

 private:
  std::map<std::size_t, std::vector<Tab>> tab_groups_;
  std::optional<bool> tabbing_;
};

}  // namespace davi::app

template <>
struct xstd::TypeName<davi::app::SystemWindowTabController> {
  static constexpr std::string_view value =
      "davi::app::system_window_tab::system_window_tab_controller::SystemWindowTabController";
};

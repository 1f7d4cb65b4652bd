#pragma once
// SystemWindowTabController: the App global that keeps the operating system's window tab groups
// and when each tabbed window was last activated, and what the window-tab callbacks do to them
// (new group, merge, next and previous tab, tab bar). Installed with the App. Platforms that
// never tab windows (Windows, X11) leave every group empty and drop the callbacks.

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "davi/window/window_id.h"
#include "xstd/shared_string.h"
#include "scheduler/scheduler.h"
#include "xstd/type_name.h"

namespace davi::app {

class SystemWindowTabController {
 public:
  struct Tab {
    xstd::SharedString title;
    std::optional<scheduler::Instant> last_activated;
    window::WindowId window;
    window::WindowHandle handle;
    friend bool operator==(const Tab&, const Tab&) = default;
  };
  using Groups = std::map<std::size_t, std::vector<Tab>>;

  Groups& tab_groups() { return tab_groups_; }
  const Groups& tab_groups() const { return tab_groups_; }
  // Whether the tab bar shows: the first opened window's answer to whether windows are tabbed,
  // then what the platform reports when the user toggles it.
  std::optional<bool> tab_bar_visible() const { return tab_bar_visible_; }
  void record_tabbing(bool tabbing) {
    if (!tab_bar_visible_) tab_bar_visible_ = tabbing;
  }
  void set_tab_bar_visible(bool visible) { tab_bar_visible_ = visible; }
  // A window that reported a tabbing identifier joins that identifier's group.
  void add_tabbed_window(std::string_view identifier, window::WindowHandle handle, xstd::SharedString title) {
    tab_groups_[std::hash<std::string_view>{}(identifier)].push_back(
        Tab{std::move(title), std::nullopt, handle.id, handle});
  }
  // Every tab entry of `window`, in every group, takes `now` as its last activation.
  void record_activation(window::WindowId window, scheduler::Instant now) {
    for (auto& [group, tabs] : tab_groups_)
      for (Tab& tab : tabs)
        if (tab.window == window) tab.last_activated = now;
  }
  // A closed window leaves: its first tab in each group goes, and so does every group left
  // empty. Answers the first tab removed.
  std::optional<Tab> remove_window(window::WindowId window) {
    std::optional<Tab> removed;
    for (auto group = tab_groups_.begin(); group != tab_groups_.end();) {
      auto& tabs = group->second;
      auto found = std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.window == window; });
      if (found != tabs.end()) {
        if (!removed) removed = std::move(*found);
        tabs.erase(found);
      }
      group = tabs.empty() ? tab_groups_.erase(group) : std::next(group);
    }
    return removed;
  }
  // The window's tab moves to a group of its own, numbered one past the largest.
  void new_tab_group(window::WindowId window) {
    std::optional<Tab> tab = remove_window(window);
    if (!tab) return;
    const std::size_t number = tab_groups_.empty() ? 0 : tab_groups_.rbegin()->first + 1;
    tab_groups_[number] = {std::move(*tab)};
  }
  // Every group joins the window's: its tabs first, then those of the other groups in map order
  // (equal tabs once), all under group 0. Nothing happens when the window has no tab.
  void merge_tab_groups(window::WindowId window) {
    const auto own = find_group(window);
    if (own == tab_groups_.end()) return;
    std::vector<Tab> merged = own->second;
    for (auto& [number, tabs] : tab_groups_)
      for (Tab& tab : tabs)
        if (std::find(merged.begin(), merged.end(), tab) == merged.end()) merged.push_back(std::move(tab));
    tab_groups_.clear();
    tab_groups_[0] = std::move(merged);
  }
  // The window of the tab after (`step` 1) or before (-1) the window's own in its group, wrapping
  // around; none when the window has no tab.
  std::optional<window::WindowHandle> neighbour_tab(window::WindowId window, int step) const {
    const auto group = find_group(window);
    if (group == tab_groups_.end()) return std::nullopt;
    const auto& tabs = group->second;
    const auto at = static_cast<std::size_t>(
        std::find_if(tabs.begin(), tabs.end(), [&](const Tab& t) { return t.window == window; }) - tabs.begin());
    const std::size_t n = tabs.size();
    return tabs[(at + n + (step < 0 ? n - 1 : 1)) % n].handle;
  }

 private:
  Groups::iterator find_group(window::WindowId window) {
    return std::find_if(tab_groups_.begin(), tab_groups_.end(), [&](const auto& group) {
      return std::any_of(group.second.begin(), group.second.end(), [&](const Tab& t) { return t.window == window; });
    });
  }
  Groups::const_iterator find_group(window::WindowId window) const {
    return const_cast<SystemWindowTabController*>(this)->find_group(window);
  }

  Groups tab_groups_;
  std::optional<bool> tab_bar_visible_;
};

}  // namespace davi::app

template <>
struct xstd::TypeName<davi::app::SystemWindowTabController> {
  static constexpr std::string_view value =
      "davi::app::system_window_tab::system_window_tab_controller::SystemWindowTabController";
};

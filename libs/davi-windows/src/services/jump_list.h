#pragma once
// The taskbar jump list: a "Recent Folders" category (each entry opens its folders in the
// program) and one user task per dock-menu entry (the program started with "--dock-action N").
// Rebuilt whole on a background thread whenever either list changes.

#include <filesystem>
#include <string>
#include <vector>

#include "davi/platform/platform.h"
#include "xstd/result.h"

namespace davi_windows::services {

// What the jump list keeps of a dock-menu entry; its position gives the action's index.
struct DockEntry {
  std::string title;
  std::string description;
};

// The texts of a recent entry's shell link: the quoted paths as arguments, the paths one per
// line as description, and the file names joined with ", " as title.
struct RecentLinkText {
  std::wstring arguments;
  std::wstring description;
  std::wstring title;
};
RecentLinkText recent_link_text(const davi::platform::RecentEntry& entry);

// Replaces the jump list; answers the recent entries the user removed from it, which are not
// added again. Nothing is committed on failure.
xstd::Result<std::vector<davi::platform::RecentEntry>> rebuild_jump_list(
    const std::vector<davi::platform::RecentEntry>& recent, const std::vector<DockEntry>& dock);

}  // namespace davi_windows::services

#pragma once
// The per-application folder: where the application keeps its own files ("app_config.json").

#include <filesystem>
#include <string_view>

#include "xstd/result.h"

namespace xdirs {

// The per-application folder `app_folder_name` under the user's local application-data folder,
// created with any missing parents. Resolved once per process: later calls return the same path
// and ignore their argument. The reference stays valid for the life of the process. A process
// that cannot obtain or create the folder stops with "Config directory must exist".
// Thread safe: concurrent first callers wait for one of them to finish.
const std::filesystem::path& config_dir(std::string_view app_folder_name);

// The same folder, or why it cannot be had, for a caller that can go on without it. Shares the
// once-per-process resolution with config_dir: the answer never changes within a run.
const xstd::Result<std::filesystem::path>& try_config_dir(std::string_view app_folder_name);

// The user's local application-data folder: the known folder LocalAppData on Windows;
// elsewhere $XDG_DATA_HOME when it is an absolute path, else $HOME/.local/share.
xstd::Result<std::filesystem::path> local_data_dir();

// `base` joined with `app_folder_name`, created with every missing parent; an existing folder is
// success. The building block of config_dir, without the once-per-process slot.
xstd::Result<std::filesystem::path> create_app_dir(const std::filesystem::path& base,
                                                   std::string_view app_folder_name);

}  // namespace xdirs

/*
 * Moves the settings record between memory and one JSON file. Loading and saving each look up the
 * file's path anew, then hand over to the variant that takes an explicit path, which goes through
 * the text conversion. The two directions treat trouble differently: a read turns a fault into the
 * empty record, while a write hands its error back to the caller.
 */
#include "app/app_config_state/app_config_state.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "xdirs/xdirs.h"
#include "xfile/xfile.h"
#include "xlog/log.h"

namespace vantry_hn::app::app_config_state {
namespace {

inline constexpr xlog::Target kLog{"vantry_hn::app::app_config_state::app_config_state"};

// None when the per-application folder cannot be had: the settings then live in memory.
std::optional<std::filesystem::path> config_file() {
  const xstd::Result<std::filesystem::path>& dir = xdirs::try_config_dir(kAppFolderName);
  if (!dir) return std::nullopt;
  return *dir / kConfigFileName;
}

}  // namespace

theme::ThemeChoices AppConfigState::theme_choices() const {
  // Copies the characters out of the shared string, so the returned choices own their text; an
  // absent name stays absent.
  const auto text = [](const std::optional<xstd::SharedString>& name) -> std::optional<std::string> {
    if (!name) return std::nullopt;
    return std::string(name->view());
  };
  return {.variant = theme_variant,
          .light_polychromy_name = text(shadow_ui_light_polychromy_name),
          .dark_polychromy_name = text(shadow_ui_dark_polychromy_name),
          .scale = std::nullopt};
}

std::string AppConfigState::to_json() const { return xjson::encode(*this); }

xstd::Result<AppConfigState> AppConfigState::from_json(std::string_view text) {
  return xjson::decode<AppConfigState>(text);
}

xstd::Result<void> AppConfigState::save_to(const std::filesystem::path& file) const {
  xstd::Result<void> written = xfile::write_atomically(file, to_json());
  if (written.is_err()) return xstd::make_error("app config: " + written.error().to_string());
  return {};
}

xstd::Result<void> AppConfigState::save() const {
  const std::optional<std::filesystem::path> file = config_file();
  if (!file) return xstd::ok();  // kept in memory, as the user was told at start-up
  xstd::Result<void> saved = save_to(*file);
  if (saved.is_err()) kLog.error("failed to save the app config: {}", saved.error().to_string());
  return saved;
}

AppConfigState AppConfigState::load_from(const std::filesystem::path& file) {
  // With the error code the size query reports a missing file through `ec` instead of throwing.
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  // The size is tested before anything is read, so an oversized file never reaches memory. The
  // limit is inclusive: 1048576 bytes are still read, 1048577 give the empty record.
  if (ec || size > kMaxConfigFileBytes) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return from_json(text).value_or(AppConfigState{});
}

AppConfigState AppConfigState::load() {
  const std::optional<std::filesystem::path> file = config_file();
  return file ? load_from(*file) : AppConfigState{};
}

std::optional<std::string> AppConfigState::unsaved_reason() {
  const xstd::Result<std::filesystem::path>& dir = xdirs::try_config_dir(kAppFolderName);
  if (dir) return std::nullopt;
  return fmt::format("{}\n{}", kUnsavedSettings, dir.error().to_string());
}

}  // namespace vantry_hn::app::app_config_state

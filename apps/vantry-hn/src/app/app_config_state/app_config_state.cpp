#include "app/app_config_state/app_config_state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <fmt/format.h>

#include "xdirs/xdirs.h"
#include "xlog/log.h"

namespace vantry_hn::app::app_config_state {
namespace {

inline constexpr xlog::Target kLog{"vantry_hn::app::app_config_state::app_config_state"};

std::filesystem::path config_file() {
  return xdirs::config_dir(kAppFolderName) / kConfigFileName;
}

xstd::Error io_error(std::string_view what, const std::filesystem::path& path, int err) {
  return xstd::make_error(
      fmt::format("app config: {} {}: {}", what, path.string(), std::strerror(err)));
}

std::FILE* open_for_writing(const std::filesystem::path& path) {
#if defined(_WIN32)
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

// Pushes the file's bytes to the disk, so the rename that follows never exposes an empty file
// after a power loss.
bool sync_to_disk(std::FILE* file) {
#if defined(_WIN32)
  return _commit(_fileno(file)) == 0;
#else
  return fsync(fileno(file)) == 0;
#endif
}

// Writes `text` to a new file beside `target`, flushed to disk and closed. The name is random so
// that two running instances never write the same temporary file.
xstd::Result<std::filesystem::path> write_temporary(const std::filesystem::path& target,
                                                    std::string_view text) {
  std::random_device random;
  std::filesystem::path temporary = target;
  temporary += fmt::format(".{:08x}.tmp", random());
  std::FILE* file = open_for_writing(temporary);
  if (file == nullptr) return io_error("cannot create", temporary, errno);
  bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  ok = ok && std::fflush(file) == 0 && sync_to_disk(file);
  const int err = errno;
  ok = (std::fclose(file) == 0) && ok;
  if (!ok) {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return io_error("cannot write", temporary, err != 0 ? err : EIO);
  }
  return temporary;
}

}  // namespace

theme::ThemeChoices AppConfigState::theme_choices() const {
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
  xstd::Result<std::filesystem::path> temporary = write_temporary(file, to_json());
  if (!temporary) return std::move(temporary).error();
  std::error_code ec;
  std::filesystem::rename(*temporary, file, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(*temporary, ignored);
    return xstd::make_error(
        fmt::format("app config: cannot replace {}: {}", file.string(), ec.message()));
  }
  return {};
}

xstd::Result<void> AppConfigState::save() const {
  const std::filesystem::path file = config_file();
  xstd::Result<void> saved = save_to(file);
  if (saved.is_err()) kLog.error("failed to save the app config: {}", saved.error().to_string());
  return saved;
}

AppConfigState AppConfigState::load_from(const std::filesystem::path& file) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec || size > kMaxConfigFileBytes) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return {};
  return from_json(text).value_or(AppConfigState{});
}

AppConfigState AppConfigState::load() { return load_from(config_file()); }

}  // namespace vantry_hn::app::app_config_state

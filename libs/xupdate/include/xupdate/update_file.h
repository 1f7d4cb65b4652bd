#pragma once
// The update folder next to the executable and the installer download.
//
//   EXE_DIR/update/                   the ready update: a complete installer (and the
//                                     "version.txt" its run leaves behind)
//   EXE_DIR/update.download/          where a download is staged
//   EXE_DIR/update.download/NAME.part the bytes while they arrive
//
// A download never touches the ready update until it has succeeded: the bytes go into the
// ".part" file, which is renamed to the installer's name only when the body ended cleanly and
// its length matches Content-Length; then the staged folder replaces "update" whole. A failed
// or interrupted download leaves the staging folder (deleted by the next download) and never a
// "version.txt" beside a partial installer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "http-client/http_client.h"
#include "scheduler/async.h"
#include "xstd/result.h"
#include "xupdate/release.h"

namespace xupdate {

inline constexpr std::string_view kUpdateDirName = "update";
inline constexpr std::string_view kStagingDirName = "update.download";
inline constexpr std::string_view kMarkerName = "version.txt";

struct DownloadLimits {
  // Installers are tens of megabytes; anything past this is not one.
  std::uint64_t max_bytes = std::uint64_t{1} << 30;
};

// The folder holding the running executable: "current exe dir should be present" when its path
// has no parent.
xstd::Result<std::filesystem::path> current_exe_dir();

// EXE_DIR/update.
std::filesystem::path update_dir(const std::filesystem::path& exe_dir);
// DIR/"PRODUCT Setup.exe".
std::filesystem::path xupdate_file_path(const std::filesystem::path& dir, std::string_view product_name);

// True for https, and for http to a loopback host (127.0.0.0/8, ::1, localhost), which never
// leaves the machine.
bool is_trusted_download_url(std::string_view url);

// Downloads the release's installer (run it on the network runtime) and, once complete, makes it
// the ready update; answers the installer's final path. Failures:
//   "update url must use https: URL"                        before anything is sent
//   "Failed to download update file, app_version=V"         status outside 200..299
//   "update file exceeds N bytes"                           Content-Length or body past the cap
//   "update file is incomplete: got N of M bytes"           the body ended short
//   the client's, reader's or file system's own message     otherwise
scheduler::Async<xstd::Result<std::filesystem::path>> xrequest_update_file(
    std::shared_ptr<const http_client::HttpClient> client, Release release,
    std::filesystem::path exe_dir, std::string product_name, DownloadLimits limits);

}  // namespace xupdate

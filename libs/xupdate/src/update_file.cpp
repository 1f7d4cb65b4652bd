/*
 * Downloads an installer into a staging folder under the program's own folder and moves it into
 * the update folder only when complete. xrequest_update_file checks the URL, clears staging,
 * streams the body into a .part file under a size cap and compares the byte count with the
 * declared length if there is one. The file then gets its final name and the staging folder takes
 * the place of the ready one. A failure before that swap leaves the ready folder untouched, and
 * the next call clears whatever stayed in staging.
 */
#include "xupdate/update_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <system_error>

#include "http-client/async_body.h"
#include "http-client/http_client.h"
#include "http-client/http.h"
#include "http-client/service_url.h"
#include "xfile/xfile.h"
#include "xlog/log.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace xupdate {

namespace fs = std::filesystem;

namespace {

constexpr xlog::Target kUpdateFileLog{"xupdate::xrequest_update_file"};
constexpr std::size_t kCopyChunk = 8 * 1024;

xstd::Result<void> fs_result(const std::error_code& ec, std::string_view what, const fs::path& path) {
  if (!ec) return xstd::ok();
  return xstd::make_error(fmt::format("{} {}: {}", what, xfile::utf8(path), ec.message()));
}

// The debug form of a path: quoted, backslashes doubled.
std::string quoted(const fs::path& path) {
  std::string out = "\"";
  for (char c : xfile::utf8(path)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

struct FileCloser {
  // Closes the .part file on the download's early returns, so an aborted transfer leaves no open
  // handle to block the next clearing of staging.
  void operator()(std::FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::FILE* open_for_writing(const fs::path& path) {
#ifdef _WIN32
  // Windows paths are wide, so _wfopen keeps characters that the active code page lacks. Binary
  // mode stops newline translation from changing the installer's bytes.
  return _wfopen(path.c_str(), L"wb");
#else
  return std::fopen(path.c_str(), "wb");
#endif
}

}  // namespace

xstd::Result<fs::path> current_exe_dir() {
#ifdef _WIN32
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) {
      const std::error_code ec(static_cast<int>(GetLastError()), std::system_category());
      return xstd::make_error("read executable path: " + ec.message());
    }
    // A result equal to the buffer size means the path was cut. A path of 300 characters fills the
    // first 260, the buffer doubles to 520, and the second call returns 300 and ends the loop.
    if (length < path.size()) break;
    path.resize(path.size() * 2);  // truncated: a longer path than MAX_PATH
  }
  // c_str ends the path at its first null; the string itself still carries the unused padding.
  const fs::path exe(path.c_str());
#else
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  TRY(fs_result(ec, "read executable path", "/proc/self/exe"));
#endif
  if (!exe.has_parent_path()) return xstd::make_error("current exe dir should be present");
  return exe.parent_path();
}

fs::path update_dir(const fs::path& exe_dir) { return exe_dir / kUpdateDirName; }

fs::path xupdate_file_path(const fs::path& dir, std::string_view product_name) {
  return dir / (std::string(product_name) + " Setup.exe");
}

// Accepts https for any host but plain http only for a loopback host. A URL that does not parse is
// refused.
bool is_trusted_download_url(std::string_view url) {
  auto uri = http_client::Uri::parse(url);
  if (uri.is_err()) return false;
  if (uri->scheme() == "https") return true;
  if (uri->scheme() != "http") return false;
  return http_client::is_loopback_host(uri->host());
}

scheduler::Async<xstd::Result<fs::path>> xrequest_update_file(
    std::shared_ptr<const http_client::HttpClient> client, Release release, fs::path exe_dir,
    std::string product_name, DownloadLimits limits) {
  if (!is_trusted_download_url(release.url))
    co_return xstd::make_error("update url must use https: " + release.url);

  // A fresh staging folder; the ready update stays as it is until this download is complete.
  const fs::path staging = exe_dir / kStagingDirName;
  std::error_code ec;
  // A missing folder is no error for remove_all, so a first download passes. create_directory
  // makes one level only, so exe_dir must already exist.
  fs::remove_all(staging, ec);
  if (auto r = fs_result(ec, "remove", staging); r.is_err()) co_return std::move(r).error();
  fs::create_directory(staging, ec);
  if (auto r = fs_result(ec, "create", staging); r.is_err()) co_return std::move(r).error();
  const fs::path installer = xupdate_file_path(staging, product_name);
  const fs::path part = fs::path(installer).concat(".part");

  xstd::Result<http_client::Response> response =
      co_await client->get(release.url, http_client::AsyncBody(), true);
  if (response.is_err()) co_return std::move(response).error();
  if (!http_client::is_success(response->status)) {
    co_return xstd::make_error("Failed to download update file, app_version=" +
                               release.app_version.to_string());
  }
  // Filled only when the whole header text is a number that fits 64 bits. Otherwise it stays empty
  // and the completeness test after the loop is skipped, while the size cap still applies.
  std::optional<std::uint64_t> expected;
  if (const http_client::HeaderValue* length = response->headers.get("content-length")) {
    std::uint64_t n = 0;
    const std::string& t = length->text;
    auto [end, err] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (err == std::errc() && end == t.data() + t.size()) expected = n;
  }
  const auto over_cap = [&] {
    return xstd::make_error(fmt::format("update file exceeds {} bytes", limits.max_bytes));
  };
  // A declared length above the cap ends the download before the file is created. The test inside
  // the loop covers a missing or understated length.
  if (expected && *expected > limits.max_bytes) co_return over_cap();

  kUpdateFileLog.debug("update_file_path={}", quoted(installer));
  File file(open_for_writing(part));
  if (!file) {
    co_return xstd::make_error(
        fmt::format("create {}: {}", xfile::utf8(part), std::error_code(errno, std::generic_category()).message()));
  }
  http_client::AsyncBody body = std::move(response).value().body;
  std::array<char, kCopyChunk> buffer;
  std::uint64_t written = 0;
  for (;;) {
    xstd::Result<std::size_t> got = co_await http_client::ReadSome(body, buffer);
    if (got.is_err()) co_return std::move(got).error();
    if (*got == 0) break;
    // Tested before the write, so the file never grows past the cap. With a cap of 10000 and 8192
    // bytes written, a further 2000 bytes end the download.
    if (written + *got > limits.max_bytes) co_return over_cap();
    if (std::fwrite(buffer.data(), 1, *got, file.get()) != *got)
      co_return xstd::make_error("write " + xfile::utf8(part) + ": short write");
    written += *got;
  }
  // release hands the handle to fclose, so FileCloser cannot close it a second time. If the flush
  // fails, fclose is skipped and FileCloser does the closing. The file has to be closed by now
  // because Windows would refuse to rename it while open.
  if (std::fflush(file.get()) != 0 || std::fclose(file.release()) != 0)
    co_return xstd::make_error("write " + xfile::utf8(part) + ": flush failed");
  if (expected && written != *expected) {
    co_return xstd::make_error(
        fmt::format("update file is incomplete: got {} of {} bytes", written, *expected));
  }

  // Complete: name the installer, then swap the staged folder in for the ready update.
  fs::rename(part, installer, ec);
  if (auto r = fs_result(ec, "rename", part); r.is_err()) co_return std::move(r).error();
  const fs::path ready = update_dir(exe_dir);
  // Renaming onto a folder that still has files fails, so the old one goes first. Its version
  // marker goes with it and cannot end up beside a different installer.
  fs::remove_all(ready, ec);
  if (auto r = fs_result(ec, "remove", ready); r.is_err()) co_return std::move(r).error();
  fs::rename(staging, ready, ec);
  if (auto r = fs_result(ec, "rename", staging); r.is_err()) co_return std::move(r).error();
  co_return xupdate_file_path(ready, product_name);
}

}  // namespace xupdate

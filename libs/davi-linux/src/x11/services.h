#pragma once
// The platform's services outside windows: displays, appearance, clipboard, credentials, shell.

#include <sys/types.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "davi-linux/x11/x11_platform.h"
#include "davi/platform/clipboard.h"
#include "davi/platform/display.h"
#include "davi/platform/platform.h"
#include "x11/connection.h"
#include "xstd/result.h"

namespace davi_linux::x11 {

// [Displays and settings]
std::vector<std::shared_ptr<davi::platform::PlatformDisplay>> read_displays(
    const Connection& connection);
// Dark when the desktop portal or GNOME's settings prefer dark; Light otherwise.
davi::platform::WindowAppearance system_appearance();

// [Clipboard]
// Makes the utility window the clipboard's owner; the item itself stays with the platform.
void take_clipboard(const Connection& connection);
// Answers other programs' requests for our clipboard. Contents larger than one request are sent
// in increments (INCR), a part each time the requestor has deleted the last; a requestor silent
// for `Connection::transfer_stall` loses its transfer (with a WARN), and contents past
// kMaxSelectionBytes are refused.
class ClipboardServer {
 public:
  void answer(Connection& connection, const std::optional<davi::platform::ClipboardItem>& item,
              const xcb_selection_request_event_t& request);
  // True when the change belonged to one of our transfers.
  bool property_changed(Connection& connection, const xcb_property_notify_event_t& event);
  // Drops the transfers past their deadline; answers the nearest deadline left.
  std::optional<std::chrono::steady_clock::time_point> drop_stalled(
      Connection& connection, std::chrono::steady_clock::time_point now);

 private:
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const std::string> bytes;
    std::size_t sent;
    std::chrono::steady_clock::time_point deadline;
  };
  std::vector<Transfer>::iterator finish(Connection& connection,
                                         std::vector<Transfer>::iterator transfer);
  std::vector<Transfer> transfers_;
};
// Our own item while we own the clipboard, else what its owner converts to text, paths or a PNG.
std::optional<davi::platform::ClipboardItem> read_clipboard(
    Connection& connection, const std::optional<davi::platform::ClipboardItem>& own);
// Paths of a text/uri-list (file URLs only; other lines are skipped).
davi::platform::ExternalPaths parse_uri_list(std::string_view list);

// [Credentials] One Secret Service item per URL, with the application named in its attributes.
xstd::Result<void> store_secret(const std::string& application, const std::string& url,
                                const std::string& username,
                                const std::vector<std::uint8_t>& password);
xstd::Result<std::optional<davi::platform::Credentials>> lookup_secret(
    const std::string& application, const std::string& url);
xstd::Result<void> clear_secret(const std::string& application, const std::string& url);

// [Shell]
xstd::Result<void> spawn_detached(std::vector<std::string> argv);
// Starts `argv` with its standard error kept aside (the first kErrorOutputLimit bytes are
// answered); a thread of its own reaps it and answers how it ended.
inline constexpr std::size_t kErrorOutputLimit = 4096;
xstd::Result<scheduler::OneshotReceiver<ProgramEnd>> spawn_watched(std::vector<std::string> argv);
// The debug form of a link opener that ended with `end` ("ExitStatus { … }"); none when it
// succeeded (exit status 0).
std::optional<std::string> opener_failure(std::string_view command, const ProgramEnd& end);
// A shell command that waits for process `pid` to end, then starts `binary` once.
std::vector<std::string> restart_command(const std::filesystem::path& binary, pid_t pid);

}  // namespace davi_linux::x11

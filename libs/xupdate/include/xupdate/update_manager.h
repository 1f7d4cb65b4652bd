#pragma once
// The auto-updater: the observed state, the hourly check loop and the quit decision.
//
// Status transitions (each in an update of UpdateState; observers notified where marked):
//
//   when                                              status               notify
//   a check starts                                    unchanged            no
//   release not newer, status was Updated(v)          Updated(v)           no
//   release not newer, any other status               Idle                 yes
//   release newer, before the download                Downloading          yes
//   installer downloaded, before it runs              Installing           yes
//   installer finished                                Updated(release)     yes
//   no installing here: installer downloaded          Ready(release)       yes
//   no installing here: release already downloaded    Ready(release)       unless it was
//                                                                          Ready(release)
//   a step failed, Automatic check                    Idle                 yes
//   a step failed, Manual check                       Error(message)       yes
//
// One check runs at a time: the loop starts a check only while `check_task` is empty, and the
// check empties it when it ends. Ticks are `check_interval` apart, counted from tick to tick.
//
// Running the installer exists only on Windows (`Environment::can_install`). Elsewhere a check
// downloads a newer release once, writes its version into EXE_DIR/update/version.txt beside the
// installer, and reports Ready: the installer waits there to be installed on Windows. A later
// check that finds the same release named in version.txt with its installer present downloads
// nothing. The update helper is started at quit only on Windows; elsewhere the quit callback
// logs that an update is ready and starts nothing.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "davi/app/app.h"
#include "http-client/http_client.h"
#include "xstd/shared_string.h"
#include "xupdate/release.h"
#include "xupdate/semver.h"
#include "xupdate/update_file.h"

namespace xupdate {

namespace update_state {

struct Idle {
  friend bool operator==(const Idle&, const Idle&) = default;
};
struct Downloading {
  friend bool operator==(const Downloading&, const Downloading&) = default;
};
struct Installing {
  friend bool operator==(const Installing&, const Installing&) = default;
};
struct Updated {
  semver::Version version;
  friend bool operator==(const Updated&, const Updated&) = default;
};
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
// The release's installer is downloaded into the update folder and ready to install on
// Windows; this platform cannot run it.
struct Ready {
  semver::Version version;
  friend bool operator==(const Ready&, const Ready&) = default;
};
using UpdateStatus = std::variant<Idle, Downloading, Installing, Updated, Error, Ready>;

enum class UpdateCheck : std::uint8_t { Automatic = 0, Manual = 1 };
std::string_view display(UpdateCheck check);

struct UpdateState {
  xstd::SharedString app_id;
  xstd::SharedString product_name;
  UpdateStatus status = Idle{};
  semver::Version app_version;
  ReleaseChannel release_channel = ReleaseChannel::STABLE;
};

}  // namespace update_state

using update_state::UpdateCheck;
using update_state::UpdateState;
using update_state::UpdateStatus;

// The update helper to start at quit, and its arguments.
struct HelperLaunch {
  std::filesystem::path program;  // EXE_DIR/helpers/Update Helper.exe
  std::vector<std::string> arguments;  // "--open", "false"
};

// Runs the installer at the path and waits for it.
using InstallFn = std::function<xstd::Result<void>(const std::filesystem::path& installer)>;
// The platform's installer runner: fails off Windows.
xstd::Result<void> install(const std::filesystem::path& installer);

// Starts the update helper and waits for it to exit; its outcome is ignored.
using StartHelperFn = std::function<scheduler::BoxFuture<void>(const HelperLaunch& launch)>;
// The platform's helper starter: off Windows it starts nothing and logs the decision.
scheduler::BoxFuture<void> start_update_helper(const HelperLaunch& launch);

// Whether the platform's installer runner can install an update: on Windows only.
bool can_install_updates();

// What the check and the quit callback need of their surroundings; start-up leaves the defaults.
struct Environment {
  std::optional<std::filesystem::path> executable_dir;  // none: the running executable's folder
  // False: a downloaded release is kept and reported Ready rather than run.
  bool can_install = can_install_updates();
  InstallFn install = xupdate::install;
  StartHelperFn start_helper = xupdate::start_update_helper;
  DownloadLimits limits;
};

namespace update_manager {

using CheckTaskCell = std::shared_ptr<std::optional<scheduler::Task<void>>>;

class UpdateManager {
 public:
  std::vector<davi::app::Subscription> subscriptions;
  std::chrono::nanoseconds check_interval{};
  davi::app::Entity<UpdateState> update_state;
  CheckTaskCell check_task;
  std::shared_ptr<const http_client::HttpClient> http_client;
  Environment environment;

  UpdateManager() = default;
  UpdateManager(UpdateManager&&) = default;
  UpdateManager& operator=(UpdateManager&&) = default;
  // Drops the state, the task cell and the client before the subscriptions.
  ~UpdateManager();

  // Starts the check loop (first check at once) and detaches it.
  static void run_update_checks(davi::app::App& app);
  // One check; its Task is what `check_task` holds while it runs.
  static scheduler::Async<void> check_for_update(
      std::shared_ptr<const http_client::HttpClient> client,
      davi::app::Entity<UpdateState> state, CheckTaskCell check_task, Environment environment,
      UpdateCheck check, davi::app::AsyncApp cx);
};

}  // namespace update_manager

using update_manager::UpdateManager;

// The start-up's state entity: status Idle; a version that does not parse stops the program
// with "app version should be valid".
davi::app::Entity<UpdateState> new_update_state(davi::app::App& app, xstd::SharedString app_id,
                                                xstd::SharedString product_name,
                                                std::string_view app_version, ReleaseChannel channel);

// Installs the UpdateManager global with the quit callback registered; starts no check.
void init(davi::app::App& app, std::shared_ptr<const http_client::HttpClient> client,
          davi::app::Entity<UpdateState> state, Environment environment = {});

// The quit decision: the helper to start when EXE_DIR/update/version.txt exists.
std::optional<HelperLaunch> update_helper_on_quit(const std::filesystem::path& exe_dir);

// The application-quit callback `init` registers: starts the update helper when an update is
// ready. Every failure (no executable folder, no marker, no helper) ends it silently.
scheduler::BoxFuture<void> xspawn_update_helper_on_quit(davi::app::App& app);

}  // namespace xupdate

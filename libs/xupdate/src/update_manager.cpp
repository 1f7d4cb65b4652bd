/*
 * Finds, downloads and installs newer releases in the background and keeps the shared UpdateState
 * in step. init stores an UpdateManager as an app global and has to run before run_update_checks,
 * whose loop starts a check at each interval. run_check does the work: snapshot, release request,
 * version comparison, download, then either the install or a marker file where installing is not
 * possible. The shared check_task cell is filled while a check runs, and the loop skips its turn
 * when it finds it so. On quit, a registered callback starts a helper if the marker is present.
 */
#include "xupdate/update_manager.h"

#include <fstream>
#include <system_error>

#include "davi/platform/platform.h"
#include "xfile/xfile.h"
#include "xlog/log.h"
#include "xstd/fatal.h"
#include "xruntime/xruntime.h"

namespace xupdate {

namespace fs = std::filesystem;
using davi::app::App;
using davi::app::AsyncApp;
using davi::app::Entity;

namespace {

constexpr xlog::Target kInitLog{"xupdate::init"};
constexpr xlog::Target kManagerLog{"xupdate::update_manager"};
constexpr xlog::Target kQuitLog{"xupdate::xspawn_update_helper_on_quit"};

constexpr std::chrono::seconds kStableInterval{3600};
constexpr std::chrono::seconds kBetaInterval{60};

// Replaces the status and notifies in the same update, so observers see the new value when they
// are told of a change.
void set_status(App& app, const Entity<UpdateState>& state, UpdateStatus status) {
  state.update(app, [&](UpdateState& s, davi::app::Context<UpdateState>& cx) {
    s.status = std::move(status);
    cx.notify();
  });
}

// The version "update/version.txt" names when the installer is there beside it; empty otherwise.
std::string downloaded_version(const fs::path& exe_dir, const std::string& product_name) {
  std::error_code ec;
  // With the error code overload, an unreadable path counts as no installer and gives an empty
  // version instead of an exception.
  if (!fs::is_regular_file(xupdate_file_path(update_dir(exe_dir), product_name), ec)) return {};
  // A missing marker leaves the text empty, which can never equal a release version, since
  // to_string writes at least three numbers and two dots.
  std::ifstream in(update_dir(exe_dir) / kMarkerName, std::ios::binary);
  std::string text;
  std::getline(in, text);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// The body of one check, up to its failure or success.
scheduler::Async<xstd::Result<void>> run_check(std::shared_ptr<const http_client::HttpClient> client,
                                               Entity<UpdateState> state, Environment environment,
                                               AsyncApp cx) {
  // Snapshot: a copy of the state; nothing changes.
  auto copied = cx.update([&](App& app) { return state.read(app); });
  // The update fails when the app can no longer be reached; the check then ends with that error.
  // The later updates are tested for the same reason, because the app may go away during an await.
  if (copied.is_err()) co_return std::move(copied).error();
  const UpdateState snapshot = std::move(copied).value();

  // Baseline: once updated in this run, compare with that release.
  const auto* updated = std::get_if<update_state::Updated>(&snapshot.status);
  // The status pointer refers into snapshot, which lives in the coroutine frame and so outlasts
  // the awaits below. If the app started as 1.0.0 and this run installed 1.1.0, the baseline is
  // 1.1.0, although app_version still says 1.0.0.
  const semver::Version installed = updated != nullptr ? updated->version : snapshot.app_version;

  // The newest release; when it is not newer, the status returns to Updated (after an update in
  // this run) or Idle.
  if (!cx.cell().lock()) co_return davi::app::detail::app_released();
  xstd::Result<Release> release = co_await xruntime::spawn_on_runtime(
      cx, xrequest_release(client, std::string(snapshot.app_id.view()), snapshot.release_channel,
                           std::nullopt));
  if (release.is_err()) co_return std::move(release).error();
  const std::string release_version = release->app_version.to_string();
  // This comparison includes build metadata, so 1.0.0+2 counts as newer than 1.0.0+1. An equal or
  // older release ends the check here, and nothing is ever downgraded.
  if (!(installed < release->app_version)) {
    kManagerLog.debug("app latest, app_version={}, release_app_version={}", installed.to_string(),
               release_version);
    auto done = cx.update([&](App& app) {
      if (updated != nullptr) {
        // The snapshot already said Updated, so the value is put back without a notification,
        // unlike in set_status.
        state.update(app, [&](UpdateState& s, davi::app::Context<UpdateState>&) {
          s.status = *updated;
        });
      } else {
        set_status(app, state, update_state::Idle{});
      }
    });
    co_return done;
  }

  // A folder given by the environment wins over the one asked from the system, so the two callers
  // below work on the same folder.
  const auto find_exe_dir = [&]() -> xstd::Result<fs::path> {
    if (environment.executable_dir) return *environment.executable_dir;
    return current_exe_dir();
  };
  const std::string product_name(snapshot.product_name.view());
  const auto ready = [&](App& app) {
    const auto* was = std::get_if<update_state::Ready>(&snapshot.status);
    if (was != nullptr && was->version == release->app_version) return;  // told already
    set_status(app, state, update_state::Ready{release->app_version});
  };
  // Where nothing installs, a release already downloaded stays as it is.
  if (!environment.can_install) {
    // A failed lookup is not reported at this point. The check goes on to the download branch,
    // where the same lookup runs again and returns the error.
    xstd::Result<fs::path> exe_dir = find_exe_dir();
    if (exe_dir.is_ok() && downloaded_version(*exe_dir, product_name) == release_version) {
      kManagerLog.debug("already downloaded, ready to install on Windows, release_app_version={}",
                        release_version);
      co_return cx.update(ready);
    }
  }

  // Download, then install.
  kManagerLog.debug("downloading, release_app_version={}", release_version);
  // The status changes before the folder lookup and the transfer, so observers see Downloading for
  // the whole of that work.
  if (auto r = cx.update([&](App& app) { set_status(app, state, update_state::Downloading{}); });
      r.is_err())
    co_return r;
  xstd::Result<fs::path> found_exe_dir = find_exe_dir();
  if (found_exe_dir.is_err()) co_return std::move(found_exe_dir).error();
  const fs::path exe_dir = std::move(found_exe_dir).value();
  // The download runs on the runtime while this coroutine waits. Its arguments include a copy of
  // the release, since release is read again afterwards for the status.
  xstd::Result<fs::path> installer = co_await xruntime::spawn_on_runtime(
      cx, xrequest_update_file(client, *release, exe_dir, product_name, environment.limits));
  if (installer.is_err()) co_return std::move(installer).error();

  if (!environment.can_install) {
    // The marker names what the update folder holds, so the next check downloads nothing.
    if (auto r = xfile::write_atomically(update_dir(exe_dir) / kMarkerName, release_version);
        r.is_err())
      co_return r;
    kManagerLog.debug("downloaded, ready to install on Windows, release_app_version={}",
                      release_version);
    co_return cx.update(ready);
  }

  kManagerLog.debug("installing, release_app_version={}", release_version);
  if (auto r = cx.update([&](App& app) { set_status(app, state, update_state::Installing{}); });
      r.is_err())
    co_return r;
  // The executable's path is asked for before the installer runs: a platform that cannot tell
  // it cannot run an update either. The path itself is not needed here.
  xstd::Result<xstd::Result<fs::path>> app_path =
      cx.update([](App& app) { return app.platform()->app_path(); });
  // Two layers of error: the outer one means the app could not be reached, the inner one that the
  // platform could not give the path.
  if (app_path.is_err()) co_return std::move(app_path).error();
  if (app_path->is_err()) co_return std::move(*app_path).error();
  // The installer is a child process: waited for off the main thread.
  xstd::Result<void> installed_ok = co_await cx.background_executor().spawn(
      [](InstallFn run, fs::path path) -> scheduler::Async<xstd::Result<void>> {
        // The installer function and the path are parameters, so the coroutine frame holds its own
        // copies after the temporary lambda is gone. The call occupies a background thread until
        // the installer function returns.
        co_return run(path);
      }(environment.install, *installer));
  if (installed_ok.is_err()) co_return installed_ok;

  kManagerLog.debug("updated, release_app_version={}", release_version);
  // The next check takes this version as its baseline, so the same release is not installed again
  // in this run.
  co_return cx.update([&](App& app) {
    set_status(app, state, update_state::Updated{release->app_version});
  });
}

}  // namespace

std::string_view update_state::display(UpdateCheck check) {
  return check == UpdateCheck::Manual ? "Manual" : "Automatic";
}

#ifndef _WIN32
scheduler::BoxFuture<void> start_update_helper(const HelperLaunch& launch) {
  // Reported, not started: the helper and the installer it finishes are Windows programs.
  kQuitLog.debug("update ready, helper not started on this platform, program={}",
                 xfile::utf8(launch.program));
  // There is nothing to wait for, so the caller gets a future that is already finished.
  return scheduler::Ready<void>(scheduler::Unit{});
}

bool can_install_updates() { return false; }

xstd::Result<void> install(const fs::path&) {
  return xstd::make_error("installing updates is supported only on Windows");
}
#endif

// Releases the members in a set order, whatever order they are declared in. Resetting check_task
// gives up only this manager's share of the cell; a running loop or check holds its own.
update_manager::UpdateManager::~UpdateManager() {
  update_state = {};
  check_task.reset();
  http_client.reset();
  subscriptions.clear();
}

scheduler::Async<void> update_manager::UpdateManager::check_for_update(
    std::shared_ptr<const http_client::HttpClient> client, Entity<UpdateState> state,
    CheckTaskCell check_task, Environment environment, UpdateCheck check, AsyncApp cx) {
  // client and environment are handed over, but state is passed as a copy because a failure still
  // has to be written to it below.
  xstd::Result<void> outcome =
      co_await run_check(std::move(client), state, std::move(environment), cx);
  // The cell holds this check's own Task: detached, not dropped, since it is running now.
  if (check_task->has_value()) std::move(**check_task).detach();
  // The cell is emptied after success and failure alike. If it stayed filled, the loop would take
  // the check as still running and skip every later turn.
  check_task->reset();
  if (outcome.is_err()) {
    const std::string message = outcome.error().message();
    (void)cx.update([&](App& app) {
      kManagerLog.error("update, error={}", message);
      // A check the user asked for shows its error in the status. An automatic one only logs it
      // and goes back to Idle, so a failed background request does not disturb anyone.
      if (check == UpdateCheck::Manual) {
        set_status(app, state, update_state::Error{message});
      } else {
        set_status(app, state, update_state::Idle{});
      }
    });
  }
}

namespace {

// The loop's state lives in the coroutine's parameters (a lambda's captures would die with it).
scheduler::Async<void> check_loop(std::chrono::nanoseconds interval,
                                  update_manager::CheckTaskCell check_task,
                                  std::shared_ptr<const http_client::HttpClient> client,
                                  Entity<UpdateState> state, Environment environment, AsyncApp cx) {
  for (;;) {
    // The first check starts at once, since the timer comes after it. A slow check makes turns
    // pass unused, not queue up: at a 60 second interval, a check lasting 150 seconds leaves the
    // turns at 60 and 120 idle, and the one at 180 starts the next.
    auto ticked = cx.update([&](App& app) {
      if (check_task->has_value()) return;  // a check is still running
      kManagerLog.debug("update_check={}", display(UpdateCheck::Automatic));
      *check_task = app.spawn([&](AsyncApp task_cx) {
        return UpdateManager::check_for_update(client, state, check_task, environment,
                                               UpdateCheck::Automatic, std::move(task_cx));
      });
    });
    // A failed turn is logged and the loop carries on to the next interval.
    if (ticked.is_err()) xlog::log_error_at_location(ticked.error(), std::source_location::current());
    co_await cx.background_executor().timer(interval);
  }
}

}  // namespace

void update_manager::UpdateManager::run_update_checks(App& app) {
  const UpdateManager& manager = app.global<UpdateManager>();
  // check_loop takes its arguments by value, so it keeps no reference to the manager. The copied
  // check_task still points to the same cell. Detaching lets the loop run on with no owner for its
  // Task.
  app.spawn([&](AsyncApp cx) {
       return check_loop(manager.check_interval, manager.check_task, manager.http_client,
                         manager.update_state, manager.environment, std::move(cx));
     }).detach();
}

Entity<UpdateState> new_update_state(App& app, xstd::SharedString app_id,
                                     xstd::SharedString product_name, std::string_view app_version,
                                     ReleaseChannel channel) {
  auto version = semver::Version::parse(app_version);
  // Without a valid version there is no baseline to compare releases with, so a bad one stops the
  // program at startup instead of failing in each check.
  if (version.is_err()) xstd::fatal("app version should be valid");
  return app.new_entity_value(UpdateState{std::move(app_id), std::move(product_name),
                                          update_state::Idle{}, std::move(version).value(),
                                          channel});
}

void init(App& app, std::shared_ptr<const http_client::HttpClient> client,
          Entity<UpdateState> state, Environment environment) {
  kInitLog.debug("xupdate::init");
  UpdateManager manager;
  // The channel has to be read before state is moved into the manager below. Beta gets a check
  // every minute, stable every hour. The interval is fixed here, so a later channel change does
  // not alter it.
  manager.check_interval = state.read(app).release_channel == ReleaseChannel::BETA
                               ? std::chrono::nanoseconds(kBetaInterval)
                               : std::chrono::nanoseconds(kStableInterval);
  // The subscription is kept in the manager, so the quit callback stays registered as long as the
  // manager holds it.
  manager.subscriptions.push_back(app.on_app_quit(xspawn_update_helper_on_quit));
  // Creates the empty cell itself. A null pointer here would crash the loop, which dereferences it
  // on its first turn.
  manager.check_task = std::make_shared<std::optional<scheduler::Task<void>>>();
  manager.update_state = std::move(state);
  manager.http_client = std::move(client);
  manager.environment = std::move(environment);
  app.set_global(std::move(manager));
}

std::optional<HelperLaunch> update_helper_on_quit(const fs::path& exe_dir) {
  std::error_code ec;
  // Existence is "its metadata can be read".
  (void)fs::status(update_dir(exe_dir) / kMarkerName, ec);
  // The error code rules out a marker whose metadata cannot be read, and exists rules out one that
  // is missing. Without a marker no helper is started.
  if (ec || !fs::exists(update_dir(exe_dir) / kMarkerName, ec)) return std::nullopt;
  return HelperLaunch{exe_dir / "helpers" / "Update Helper.exe", {"--open", "false"}};
}

scheduler::BoxFuture<void> xspawn_update_helper_on_quit(App& app) {
  // The callback also copes with a missing manager: a default Environment then supplies the folder
  // and the start function.
  const UpdateManager* manager = app.try_global<UpdateManager>();
  const Environment fallback;
  const Environment& environment = manager != nullptr ? manager->environment : fallback;
  fs::path exe_dir;
  if (environment.executable_dir) {
    exe_dir = *environment.executable_dir;
  } else {
    auto found = current_exe_dir();
    // If the program's folder cannot be found, quitting goes on without a helper, and the finished
    // future holds nothing up.
    if (found.is_err()) return scheduler::Ready<void>(scheduler::Unit{});
    exe_dir = std::move(found).value();
  }
  std::optional<HelperLaunch> launch = update_helper_on_quit(exe_dir);
  if (!launch) return scheduler::Ready<void>(scheduler::Unit{});
  // The future goes back to the quit handling, and the helper's start is whatever the environment
  // supplies.
  return environment.start_helper(*launch);
}

}  // namespace xupdate

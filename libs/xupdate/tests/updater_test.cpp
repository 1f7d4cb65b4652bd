// The updater end to end: the real HttpClient against a loopback release service, the check
// loop on the test platform's virtual time, the files it leaves next to a fake executable.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "test-support/env.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"
#include "xupdate/release.h"
#include "xupdate/update_manager.h"

namespace {

namespace fs = std::filesystem;
using davi::app::App;
using davi::app::AsyncApp;
using default_http_client::testing::Connection;
using default_http_client::testing::eventually;
using default_http_client::testing::Gate;
using default_http_client::testing::response;
using default_http_client::testing::TestServer;
using xupdate::UpdateCheck;
using xupdate::UpdateManager;
using xupdate::UpdateState;
using xupdate::UpdateStatus;
namespace st = xupdate::update_state;
using namespace std::chrono_literals;

// The same id is spelled out again inside kQuery, so the two constants have to change together.
constexpr const char* kAppId = "0b6c3c8e-5d2f-4a61-9f0e-2c7d8b1a4e93";
// Compared with the request target as a whole, so an added, missing or reordered key fails the
// tests. The os and arch are fixed text here, whatever host the tests run on.
constexpr std::string_view kQuery =
    "/release?app_id=0b6c3c8e-5d2f-4a61-9f0e-2c7d8b1a4e93&app_channel=STABLE&os=windows&arch=x86_64";

// Only for text known to be a valid version, since a parse failure is not handled here.
xupdate::semver::Version version(std::string_view text) {
  return xupdate::semver::Version::parse(text).value();
}

// A file that cannot be opened reads as an empty string, so a test that must tell a missing file
// from an empty one uses fs::exists. Binary mode keeps the bytes unchanged on Windows.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
// A path as the download's DEBUG record shows it: in double quotes, each backslash doubled.
std::string debug_quoted(const fs::path& path) {
  // For example a\b becomes "a\\b", quotes included; a path without backslashes only gains the
  // quotes.
  std::string out = "\"";
  for (char c : path.string()) {
    if (c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}
// Replaces an existing file. The temporary stream closes at the end of its statement, so the text
// is on disk before the next line of a test runs.
void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// What the loopback service answers; changed by tests between checks.
struct Script {
  std::mutex mutex;
  // The installed version again: a check that runs without its own script ends as up to date and
  // never looks at the url "x".
  std::string release = response(200, R"({"appVersion":"0.4.0","url":"x"})");
  std::string installer;         // the whole answer to /setup.exe
  bool reset_after_installer = false;
  // Not owned, and null means answer at once. The gate has to outlive any handler still waiting on
  // it.
  Gate* hold_release = nullptr;  // the release answer waits for it
};

// Fixture that joins three parts: the loopback server, whose handlers answer from script_; the app
// on a test platform with a virtual clock; and a temporary folder playing the executable's folder.
// A test scripts an answer, starts a check, lets settle run it to its end, then compares the
// observed statuses, the log records, the installer runs and the files.
class Updater : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps runs apart that share the temp folder; the test name tells whose
    // folder it is.
    exe_dir_ = fs::temp_directory_path() /
               ("xupdate-" + std::to_string(std::random_device()()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(exe_dir_);
    fs::create_directories(exe_dir_);
    // Set before init and before any check, so that requests go to the loopback server.
    test_support::set_env("VANTRY_RELEASE_URL", server_.url(""));
    client_ = default_http_client::DefaultHttpClient::create().value();
    // One logger serves the whole process, so records of an earlier test may still be in it; the
    // take below discards them.
    logger_ = xlog::capture_logger();
    ASSERT_NE(logger_, nullptr) << "another logger was installed first";
    logger_->take();
    // Most records the tests compare are below error level; TearDown goes back to error.
    xlog::set_max_level(xlog::LevelFilter::debug);

    platform_ = davi::test::TestPlatform::create();
    app_.emplace(davi::app::Application::create(platform_));
    app_->update([&](App& app) {
      app.set_global(xruntime::runtime::AsyncRuntime::create());
      // Version 0.4.0 is what releases are compared with, and STABLE is the app_channel in kQuery.
      state_ = app.new_entity_value(UpdateState{xstd::SharedString::from_static(kAppId),
                                                xstd::SharedString::from_static("Vantry HN"), st::Idle{},
                                                version("0.4.0"), xupdate::ReleaseChannel::STABLE});
      // Adds one entry for each notification, not for each change: a check that goes from Idle to
      // Idle still adds an Idle. Returning true keeps the observer subscribed.
      observer_.emplace(app.observe(state_, [this](App& app) {
        seen_.push_back(state_.read(app).status);
        return true;
      }));
      xupdate::Environment environment;
      environment.executable_dir = exe_dir_;
      // 65536 bytes, the number in the expected error texts. The 20000 byte payload of one test
      // fits; the 102400 byte one does not.
      environment.limits.max_bytes = 64 * 1024;
      environment.can_install = true;  // through the stand-in below
      // Records the installer's content rather than its path, which shows that the file was
      // complete when it was run. The recording comes before the scripted failure, so a failed
      // install is counted too.
      environment.install = [this](const fs::path& installer) -> xstd::Result<void> {
        installs_.push_back(read_file(installer));
        if (install_failure_) return xstd::make_error(*install_failure_);
        return xstd::ok();
      };
      xupdate::init(app, client_, state_, std::move(environment));
    });
    // Drops whatever the setup logged, so that a test sees only the records of its own steps.
    logger_->take();
  }
  // The subscription and the entity handle belong to the app and are released before it. The
  // folder goes last, when the app that writes to it is gone.
  void TearDown() override {
    observer_.reset();
    state_ = {};
    app_.reset();
    xlog::set_max_level(xlog::LevelFilter::error);
    test_support::unset_env("VANTRY_RELEASE_URL");
    fs::remove_all(exe_dir_);
  }

  // Handles one connection, which may carry several requests, until no further request can be
  // read. It runs beside the test's own thread, so it reaches the script only under the mutex.
  void serve(Connection& c) {
    while (auto request = c.read_request()) {
      std::string answer;
      bool reset = false;
      Gate* hold = nullptr;
      {
        // The answer is copied under the lock and sent after it is released. A handler waiting at
        // the gate while holding the mutex would block a test that wants to change the script.
        std::lock_guard lock(script_.mutex);
        // A prefix test, because the target carries a query; every other target gets the installer
        // answer.
        const bool release = request->target.rfind("/release", 0) == 0;
        answer = release ? script_.release : script_.installer;
        reset = !release && script_.reset_after_installer;
        if (release) hold = script_.hold_release;
      }
      if (hold != nullptr) hold->wait();
      c.send(answer);
      if (reset) {
        // The scripted part has been sent by now, so the client sees a download that breaks off
        // rather than a refused connection.
        c.reset();
        return;
      }
    }
  }
  void answer_release(int status, std::string_view body) {
    std::lock_guard lock(script_.mutex);
    script_.release = response(status, body);
  }
  std::string installer_url() const { return server_.url("/setup.exe"); }

  // Runs the main thread until `done` holds, waiting for the network in between.
  bool settle(const std::function<bool()>& done) {
    // One pass is not enough: answers arrive in real time, while run_until_parked only runs the
    // work that is ready now. The condition is tested after that work has run, so a check that was
    // only queued is not taken for one that has ended. The virtual clock is not advanced here;
    // tests do that themselves.
    return eventually([&] {
      platform_->run_until_parked();
      return done();
    });
  }
  bool check_running() {
    // The slot holds a task for as long as a check runs and is emptied when it ends, which makes
    // it the tests' sign of completion.
    return app_->update([](App& app) { return app.global<UpdateManager>().check_task->has_value(); });
  }
  void start_loop() {
    app_->update([](App& app) { UpdateManager::run_update_checks(app); });
  }
  // Starts the loop and waits for its first check to end.
  void first_check() {
    // The first check needs no advance of the clock. The ASSERT below returns from this helper
    // only; the calling test is marked failed but runs on.
    start_loop();
    ASSERT_TRUE(settle([&] { return !check_running(); }));
  }
  UpdateStatus status() {
    // Reads the current value, while seen_ lists only what was notified. A test needs both to show
    // that a status was kept without a notification.
    return app_->update([&](App& app) { return state_.read(app).status; });
  }
  // The updater's records, as "target|message".
  std::vector<std::string> records() {
    std::vector<std::string> out;
    // take empties the logger, so a record is returned once. records and errors draw on the same
    // store: calling one loses what the other would have returned.
    for (const xlog::CapturedRecord& r : logger_->take()) {
      // Other parts of the program log at debug level too; the target prefix keeps only the
      // updater's records.
      if (r.target.rfind("xupdate::", 0) == 0) out.push_back(r.target + "|" + r.message);
    }
    return out;
  }
  std::vector<std::string> errors() {
    std::vector<std::string> out;
    for (const xlog::CapturedRecord& r : logger_->take()) {
      if (r.target.rfind("xupdate::", 0) == 0 && r.severity == xlog::Severity::error)
        out.push_back(r.message);
    }
    return out;
  }

  // The second quit shows whether the quit callback acts again.
  void quit_twice() {
    for (int i = 0; i < 2; ++i) {
      platform_->quit();
      platform_->run_until_parked();
    }
  }

  // Starts one check outside the loop, as the loop would.
  void spawn_check(UpdateCheck check) {
    app_->update([&](App& app) {
      // Writes straight into the shared slot, without the loop's test for a running check. Call it
      // only when check_running is false, or the running task is replaced.
      const UpdateManager& m = app.global<UpdateManager>();
      *m.check_task = app.spawn([&](AsyncApp cx) {
        // The check gets the slot it is stored in, so it can empty it when it ends.
        return UpdateManager::check_for_update(m.http_client, m.update_state, m.check_task,
                                               m.environment, check, std::move(cx));
      });
    });
  }

  xlog::CaptureLogger* logger_ = nullptr;
  // Declared before server_, so it is built first and destroyed last; the handlers use it for as
  // long as the server lives.
  Script script_;
  TestServer server_{[this](Connection& c) { serve(c); }};
  std::shared_ptr<const http_client::HttpClient> client_;
  fs::path exe_dir_;
  std::shared_ptr<davi::test::TestPlatform> platform_;
  std::optional<davi::app::Application> app_;
  davi::app::Entity<UpdateState> state_;
  std::optional<davi::app::Subscription> observer_;
  std::vector<UpdateStatus> seen_;
  // The content of each installer that was run, in order, including runs that were made to fail.
  std::vector<std::string> installs_;
  std::optional<std::string> install_failure_;
};

TEST_F(Updater, ComparesTheReleaseWithTheInstalledVersion) {
  const struct {
    const char* release;
    // The rows fix the ordering at its edges: the pre-release 0.4.0-rc.1 is below 0.4.0,
    // 0.4.1-beta.1 is above it, and a build suffix counts, so 0.4.0+2 is newer than 0.4.0.
    bool newer;
  } rows[] = {{"0.4.1", true}, {"0.4.0", false}, {"0.3.9", false}, {"0.4.0-rc.1", false},
              {"0.4.0+2", true}, {"0.4.1-beta.1", true}, {"1.0.0", true}};
  const fs::path ready = exe_dir_ / "update" / "Vantry HN Setup.exe";
  for (const auto& row : rows) {
    SCOPED_TRACE(row.release);
    // An Updated status would become the version to compare with. Left at 0.4.1 by the first row,
    // it would make 0.4.0+2 look old.
    app_->update([&](App& app) {
      state_.update(app, [](UpdateState& s, auto&) { s.status = st::Idle{}; });
    });
    // Otherwise an installer left by an earlier row would fail the check that an old release
    // creates no folder.
    fs::remove_all(exe_dir_ / "update");
    seen_.clear();
    installs_.clear();
    // The extra key with its nested values has to be skipped, not refused.
    answer_release(200, std::string(R"({"appVersion":")") + row.release + R"(","url":")" +
                            installer_url() + R"(","notes":[1,{"x":null}]})");
    {
      std::lock_guard lock(script_.mutex);
      script_.installer = response(200, std::string("MZ installer ") + row.release);
    }
    spawn_check(UpdateCheck::Automatic);
    ASSERT_TRUE(settle([&] { return !check_running(); }));
    const std::string v = xupdate::semver::Version::parse(row.release).value().to_string();
    if (row.newer) {
      EXPECT_EQ(seen_, (std::vector<UpdateStatus>{st::Downloading{}, st::Installing{},
                                                  st::Updated{version(row.release)}}));
      EXPECT_EQ(installs_, std::vector<std::string>{"MZ installer " + v});
      EXPECT_EQ(read_file(ready), "MZ installer " + v);
      // The whole list in order. The download is written to update.download, yet the file is found
      // in update afterwards: a finished download is moved into place before the installer runs.
      EXPECT_EQ(records(), (std::vector<std::string>{
                               "xupdate::xrequest_release|path=" + server_.url(kQuery),
                               "xupdate::update_manager|downloading, release_app_version=" + v,
                               "xupdate::xrequest_update_file|update_file_path=" +
                                   debug_quoted(exe_dir_ / "update.download" / "Vantry HN Setup.exe"),
                               "xupdate::update_manager|installing, release_app_version=" + v,
                               "xupdate::update_manager|updated, release_app_version=" + v}));
    } else {
      // The status was Idle already, but the end of the check is still notified once.
      EXPECT_EQ(seen_, std::vector<UpdateStatus>{st::Idle{}});
      EXPECT_TRUE(installs_.empty());
      EXPECT_FALSE(fs::exists(exe_dir_ / "update"));
      EXPECT_EQ(records(), (std::vector<std::string>{
                               "xupdate::xrequest_release|path=" + server_.url(kQuery),
                               "xupdate::update_manager|app latest, app_version=0.4.0, "
                               "release_app_version=" + v}));
    }
  }
  // Every request carried exactly the four keys, never app_version.
  for (const auto& request : server_.requests()) {
    if (request.target != "/setup.exe") {
      EXPECT_EQ(request.target, kQuery);
    }
  }
}

// Each reply is tried with both kinds of check. Both log the same error; only a manual check shows
// it as a status, while an automatic one falls back to Idle.
TEST_F(Updater, AFailedCheckLogsItsOutermostMessageAndSetsTheStatusByItsKind) {
  const struct {
    int status;
    // The body is repeated in the message, with the invalid byte of the last row turned into the
    // replacement character EF BF BD.
    std::string body;
    std::string message;
  } rows[] = {
      {200, "{\"appVersion\":\"0.5.0\"}", "deserialize release, body={\"appVersion\":\"0.5.0\"}"},
      {200, "", "deserialize release, body="},
      {200, "[\"0.4.1\"]", "deserialize release, body=[\"0.4.1\"]"},
      {404, "<html>Not Found</html>", "request release, body=<html>Not Found</html>"},
      {500, "oops \xff", "request release, body=oops \xEF\xBF\xBD"},
  };
  for (const auto& row : rows) {
    for (UpdateCheck check : {UpdateCheck::Automatic, UpdateCheck::Manual}) {
      SCOPED_TRACE(row.message + " / " + std::string(xupdate::update_state::display(check)));
      answer_release(row.status, row.body);
      seen_.clear();
      spawn_check(check);
      ASSERT_TRUE(settle([&] { return !check_running(); }));
      const UpdateStatus expected = check == UpdateCheck::Manual ? UpdateStatus(st::Error{row.message})
                                                                 : UpdateStatus(st::Idle{});
      EXPECT_EQ(seen_, std::vector<UpdateStatus>{expected});
      EXPECT_EQ(errors(), std::vector<std::string>{"update, error=" + row.message});
    }
  }
}

TEST_F(Updater, ChecksHourlyAndNeverTwoAtOnce) {
  Gate release_held;
  {
    std::lock_guard lock(script_.mutex);
    script_.hold_release = &release_held;
  }
  start_loop();
  // Waits until the request has reached the service, so the check is certainly under way before
  // the clock moves.
  ASSERT_TRUE(settle([&] { return server_.requests().size() == 1; }));
  // Two ticks pass while the first check waits for the service: neither starts anything.
  platform_->advance_clock(3600s);
  platform_->advance_clock(3600s);
  EXPECT_TRUE(check_running());
  release_held.open();
  ASSERT_TRUE(settle([&] { return !check_running(); }));
  EXPECT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(seen_, std::vector<UpdateStatus>{st::Idle{}});

  // The last tick was at 7200 seconds, so the next is due at 10800. One second short of it nothing
  // starts, and the second after it does.
  platform_->advance_clock(3599s);
  EXPECT_FALSE(check_running());
  platform_->advance_clock(1s);
  // The gate is still in the script but stays open, so this answer is not held.
  ASSERT_TRUE(settle([&] { return server_.requests().size() == 2 && !check_running(); }));

  std::size_t ticks = 0;
  for (const std::string& r : records())
    ticks += r == "xupdate::update_manager|update_check=Automatic";
  // The checks started at 0 and at 10800 seconds. The ticks at 3600 and 7200 found a check running
  // and left no such record.
  EXPECT_EQ(ticks, 2u);
}

// The request totals tell the steps apart: 2 after the first check (release and installer), 3
// after the repeated release, 4 after the failure, 6 after the second install.
TEST_F(Updater, AnUpdatedStatusIsKeptSilentlyAndLostOnAFailedCheck) {
  answer_release(200, R"({"appVersion":"0.4.1","url":")" + installer_url() + R"("})");
  script_.installer = response(200, "MZ");
  first_check();
  ASSERT_EQ(status(), UpdateStatus(st::Updated{version("0.4.1")}));
  seen_.clear();

  // The same release again: compared with 0.4.1, not newer; no notify, no second install.
  platform_->advance_clock(3600s);
  // Both conditions are needed: the count is reached while the check is still working on the
  // answer, and the slot is also empty before the check starts.
  ASSERT_TRUE(settle([&] { return server_.requests().size() == 3 && !check_running(); }));
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(status(), UpdateStatus(st::Updated{version("0.4.1")}));
  EXPECT_EQ(installs_.size(), 1u);

  // A failing automatic check forgets it; the next one installs 0.4.1 again.
  answer_release(500, "down");
  platform_->advance_clock(3600s);
  ASSERT_TRUE(settle([&] { return server_.requests().size() == 4 && !check_running(); }));
  // Idle carries no version, so the next check compares with the installed 0.4.0 again and finds
  // 0.4.1 newer.
  EXPECT_EQ(seen_, std::vector<UpdateStatus>{st::Idle{}});
  answer_release(200, R"({"appVersion":"0.4.1","url":")" + installer_url() + R"("})");
  platform_->advance_clock(3600s);
  ASSERT_TRUE(settle([&] { return server_.requests().size() == 6 && !check_running(); }));
  EXPECT_EQ(installs_.size(), 2u);
}

TEST_F(Updater, AFailedDownloadKeepsTheReadyUpdateAndLeavesNoHalfInstaller) {
  // A ready update from an earlier run: installer and the marker its run wrote.
  write_file(exe_dir_ / "update" / "Vantry HN Setup.exe", "MZ old");
  write_file(exe_dir_ / "update" / "version.txt", "0.4.1");
  // 102400 bytes, which is 19000 in hexadecimal, the chunk size written in the chunked row below;
  // change both together. Without a length the excess shows only while the body arrives.
  const std::string big(100 * 1024, 'x');
  const struct {
    const char* name;
    std::string installer;
    bool reset;
    // Empty stands for the loopback installer.
    std::string url;
    // Empty where the text comes from the broken connection and is not compared.
    std::string message;
  } rows[] = {
      {"not found", response(404, "gone"), false, "", "Failed to download update file, app_version=0.5.0"},
      {"over the cap by its length", response(200, big), false, "", "update file exceeds 65536 bytes"},
      {"over the cap without a length",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n19000\r\n" + big + "\r\n0\r\n\r\n", false,
       "", "update file exceeds 65536 bytes"},
      {"broken off half-way", "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n" + std::string(500, 'x'),
       true, "", ""},
      {"plain http to another host", response(200, "MZ"), false, "http://example.com/setup.exe",
       "update url must use https: http://example.com/setup.exe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard lock(script_.mutex);
      script_.installer = row.installer;
      script_.reset_after_installer = row.reset;
      const std::string url = row.url.empty() ? installer_url() : row.url;
      script_.release = response(200, R"({"appVersion":"0.5.0","url":")" + url + R"("})");
    }
    // The requests of earlier rows stay in the list, so the last row compares with a starting
    // count: its url is refused after the release answer, before any download request.
    const std::size_t before = server_.requests().size();
    seen_.clear();
    // Manual, because an automatic check would end in Idle and leave no message to compare.
    spawn_check(UpdateCheck::Manual);
    ASSERT_TRUE(settle([&] { return !check_running(); }));
    // Downloading and then the error; Installing is never reached.
    ASSERT_EQ(seen_.size(), 2u);
    EXPECT_EQ(seen_[0], UpdateStatus(st::Downloading{}));
    const auto* error = std::get_if<st::Error>(&seen_[1]);
    ASSERT_NE(error, nullptr);
    if (!row.message.empty()) {
      EXPECT_EQ(error->message, row.message);
    }
    EXPECT_TRUE(installs_.empty());
    // The download works in its own folder, so the ready update keeps both its files until a
    // complete one can take its place. The partial file is removed as well.
    EXPECT_EQ(read_file(exe_dir_ / "update" / "Vantry HN Setup.exe"), "MZ old");
    EXPECT_TRUE(fs::exists(exe_dir_ / "update" / "version.txt"));
    EXPECT_FALSE(fs::exists(exe_dir_ / "update.download" / "Vantry HN Setup.exe"));
    EXPECT_FALSE(fs::exists(exe_dir_ / "update.download" / "version.txt"));
    if (!row.url.empty()) {
      EXPECT_EQ(server_.requests().size(), before + 1);  // the release only
    }
  }
}

TEST_F(Updater, ACompleteDownloadReplacesTheReadyUpdateWhole) {
  write_file(exe_dir_ / "update" / "Vantry HN Setup.exe", "MZ old");
  write_file(exe_dir_ / "update" / "version.txt", "0.4.1");
  // Lets the check fail after the download has replaced the old folder. The text ends after the
  // colon, as when an installer fails without printing anything.
  install_failure_ = "failed to start installer: ";
  // The release in its array form: the version first, then the url.
  answer_release(200, R"(["0.5.0",")" + installer_url() + R"("])");
  const std::string payload(20000, 'y');
  script_.installer = response(200, payload);
  first_check();
  // The stale marker went with the old folder; the new installer is there whole.
  EXPECT_EQ(read_file(exe_dir_ / "update" / "Vantry HN Setup.exe"), payload);
  // With the old marker left in place, the new installer would pass for the ready 0.4.1 when the
  // app quits.
  EXPECT_FALSE(fs::exists(exe_dir_ / "update" / "version.txt"));
  EXPECT_FALSE(fs::exists(exe_dir_ / "update.download"));
  // The loop's checks are automatic, so the failed install ends in Idle and shows up only in the
  // log.
  EXPECT_EQ(seen_, (std::vector<UpdateStatus>{st::Downloading{}, st::Installing{}, st::Idle{}}));
  EXPECT_EQ(errors(), std::vector<std::string>{"update, error=failed to start installer: "});
}

TEST_F(Updater, AnExecutablePathThePlatformCannotTellEndsTheCheckBeforeTheInstallerRuns) {
  platform_->fail_app_path("no executable path");
  answer_release(200, R"(["0.5.0",")" + installer_url() + R"("])");
  script_.installer = response(200, "MZ");
  seen_.clear();
  spawn_check(UpdateCheck::Manual);
  ASSERT_TRUE(settle([&] { return !check_running(); }));
  // Installing is notified before the executable path is asked for, so it appears here although no
  // installer ran.
  EXPECT_EQ(seen_, (std::vector<UpdateStatus>{st::Downloading{}, st::Installing{},
                                              st::Error{"no executable path"}}));
  EXPECT_TRUE(installs_.empty());
  EXPECT_EQ(errors(), std::vector<std::string>{"update, error=no executable path"});
}

// Where nothing can install (Linux), a newer release is downloaded once and waits as Ready,
// its version in the marker; the hourly checks after it fetch only the release record.
TEST_F(Updater, WhereNothingInstallsAReleaseIsDownloadedOnceAndReportedReady) {
  // Changed after init, in the environment that the later checks read.
  app_->update([](App& app) { app.global_mut<UpdateManager>().environment.can_install = false; });
  const auto downloads = [&] {
    std::size_t n = 0;
    for (const auto& request : server_.requests()) n += request.target == "/setup.exe";
    return n;
  };
  answer_release(200, R"({"appVersion":"0.5.0","url":")" + installer_url() + R"("})");
  script_.installer = response(200, "MZ 0.5.0");
  first_check();
  EXPECT_EQ(seen_, (std::vector<UpdateStatus>{st::Downloading{}, st::Ready{version("0.5.0")}}));
  EXPECT_TRUE(installs_.empty());
  EXPECT_EQ(read_file(exe_dir_ / "update" / "Vantry HN Setup.exe"), "MZ 0.5.0");
  EXPECT_EQ(read_file(exe_dir_ / "update" / "version.txt"), "0.5.0");
  EXPECT_TRUE(errors().empty());

  // Two hours later: the same release, nothing fetched again, nothing to tell.
  seen_.clear();
  // The first check made 2 requests, so the totals are 3 and 4: one release request an hour and no
  // installer.
  for (int hour = 1; hour <= 2; ++hour) {
    platform_->advance_clock(3600s);
    ASSERT_TRUE(settle([&] { return server_.requests().size() == 2u + hour && !check_running(); }));
  }
  EXPECT_TRUE(seen_.empty());
  EXPECT_EQ(downloads(), 1u);

  // A later run starts Idle: the folder's release is reported ready without a download.
  app_->update([&](App& app) {
    // Only the status is reset; the folder keeps its installer and marker, as it would across a
    // restart.
    state_.update(app, [](UpdateState& s, auto&) { s.status = st::Idle{}; });
  });
  seen_.clear();
  spawn_check(UpdateCheck::Automatic);
  ASSERT_TRUE(settle([&] { return !check_running(); }));
  // The marker's version equals the release, so the check goes to Ready without passing through
  // Downloading.
  EXPECT_EQ(seen_, std::vector<UpdateStatus>{st::Ready{version("0.5.0")}});
  EXPECT_EQ(downloads(), 1u);

  // A newer release replaces it; a marker without its installer is no download either.
  answer_release(200, R"({"appVersion":"0.6.0","url":")" + installer_url() + R"("})");
  script_.installer = response(200, "MZ 0.6.0");
  seen_.clear();
  spawn_check(UpdateCheck::Automatic);
  ASSERT_TRUE(settle([&] { return !check_running(); }));
  EXPECT_EQ(seen_, (std::vector<UpdateStatus>{st::Downloading{}, st::Ready{version("0.6.0")}}));
  EXPECT_EQ(read_file(exe_dir_ / "update" / "version.txt"), "0.6.0");
  // The marker still says 0.6.0, but without the installer it does not count, and the release is
  // fetched again.
  fs::remove(exe_dir_ / "update" / "Vantry HN Setup.exe");
  spawn_check(UpdateCheck::Automatic);
  ASSERT_TRUE(settle([&] { return !check_running(); }));
  // One download of 0.5.0 and two of 0.6.0.
  EXPECT_EQ(downloads(), 3u);
  EXPECT_EQ(read_file(exe_dir_ / "update" / "Vantry HN Setup.exe"), "MZ 0.6.0");
}

// The quit callback is the one init registered; off Windows its only trace is a DEBUG record,
// made once however often the platform asks to quit. On Windows a missing helper fails silently
// (starting a real one is the process tests' part).
TEST_F(Updater, QuittingWithAReadyUpdateReportsTheHelperOnce) {
  write_file(exe_dir_ / "update" / "Vantry HN Setup.exe", "MZ");
  write_file(exe_dir_ / "update" / "version.txt", "0.5.0");
  quit_twice();
#ifdef _WIN32
  // The fixture's folder has no helpers folder, so the start fails and nothing is logged.
  EXPECT_EQ(records(), std::vector<std::string>{});
  return;
#endif
  // One record for two quits. The program path is printed plainly here, not in the quoted form of
  // the download record.
  EXPECT_EQ(records(), std::vector<std::string>{
                           "xupdate::xspawn_update_helper_on_quit|update ready, helper not started "
                           "on this platform, program=" +
                           (exe_dir_ / "helpers" / "Update Helper.exe").string()});
}

TEST_F(Updater, QuittingWithoutTheMarkerDoesNothing) {
  // An installer whose run left no "version.txt" is no ready update.
  write_file(exe_dir_ / "update" / "Vantry HN Setup.exe", "MZ");
  quit_twice();
  EXPECT_EQ(records(), std::vector<std::string>{});
}

// Works on a bare folder without an app, in three steps: an empty update folder, then the
// installer alone, then the marker as well. Only the last yields something to launch.
TEST(UpdateHelperOnQuit, StartsOnlyWhenTheMarkerIsThere) {
  const fs::path dir = fs::temp_directory_path() / ("xupdate-quit-" + std::to_string(std::random_device()()));
  fs::remove_all(dir);
  fs::create_directories(dir / "update");
  EXPECT_FALSE(xupdate::update_helper_on_quit(dir).has_value());
  write_file(dir / "update" / "Vantry HN Setup.exe", "MZ");
  EXPECT_FALSE(xupdate::update_helper_on_quit(dir).has_value());
  // The helper's own presence is not tested: a missing one simply fails to start.
  write_file(dir / "update" / "version.txt", "0.5.0");
  const auto launch = xupdate::update_helper_on_quit(dir);
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->program, dir / "helpers" / "Update Helper.exe");
  EXPECT_EQ(launch->arguments, (std::vector<std::string>{"--open", "false"}));
  fs::remove_all(dir);
}

// The object form allows any key order, unknown keys and outer white space; the array form needs
// exactly two elements. A repeated or missing key, a version that is no string or has fewer than
// three numbers, a leading v and trailing text are refused.
TEST(ReleaseReply, DecodesBothFormsAndRefusesTheRest) {
  const struct {
    const char* body;
    const char* version;  // null: a decoding failure
  } rows[] = {
      {R"({"appVersion":"0.4.1","url":"u"})", "0.4.1"},
      {R"( {"url":"u","extra":{"a":[1]},"appVersion":"1.0.0-rc.1+b"} )", "1.0.0-rc.1+b"},
      {R"(["0.4.1","u"])", "0.4.1"},
      {R"(["0.4.1"])", nullptr},
      {R"(["0.4.1","u","v"])", nullptr},
      {R"({"url":"u"})", nullptr},
      {R"({"appVersion":"0.4.1","appVersion":"0.4.2","url":"u"})", nullptr},
      {R"({"appVersion":4,"url":"u"})", nullptr},
      {R"({"appVersion":"v0.4.1","url":"u"})", nullptr},
      {R"({"appVersion":"0.4","url":"u"})", nullptr},
      {R"({"appVersion":"0.4.1","url":"u"} x)", nullptr},
      {"", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.body);
    auto release = xupdate::parse_release(row.body);
    if (row.version != nullptr) {
      ASSERT_TRUE(release.is_ok()) << release.error().report();
      EXPECT_EQ(release->app_version.to_string(), row.version);
      EXPECT_EQ(release->url, "u");
    } else {
      ASSERT_TRUE(release.is_err());
      // The message repeats the body whole; what went wrong in decoding is kept apart, as the
      // cause.
      EXPECT_EQ(release.error().message(), std::string("deserialize release, body=") + row.body);
      EXPECT_NE(release.error().cause(), nullptr);
    }
  }
}

TEST(ReleaseReply, BodyTextReplacesEachIllFormedSequenceOnce) {
  EXPECT_EQ(xupdate::body_text("a\xC3\xA9z"), "a\xC3\xA9z");
  // E2 82 begins a three-byte character that z cuts short: the two bytes become one replacement,
  // and z is kept.
  EXPECT_EQ(xupdate::body_text("a\xE2\x82z"), "a\xEF\xBF\xBDz");
  // The first four bytes are one valid character and stay. FF, C0 and AF can neither begin nor
  // continue a character here, so each is replaced on its own.
  EXPECT_EQ(xupdate::body_text("\xF0\x9F\x98\x80\xFF\xC0\xAF"), "\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  // An encoded surrogate: A0 may not follow ED, so no two of the bytes belong together and three
  // replacements result.
  EXPECT_EQ(xupdate::body_text("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

// The release record names the installer the updater runs: only this machine may stand in for
// the release service.
TEST(ReleaseService, OnlyALoopbackAddressReplacesIt) {
  const struct {
    // The last value only begins like a loopback address; it is a host name, so comparing the
    // start of the text would not be enough.
    const char* value;
    const char* base;
  } rows[] = {{"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
              {"https://releases.example.net", "https://releases.vantry.app"},
              {"http://127.0.0.1.example.net", "https://releases.vantry.app"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    // The variable is read on each call, so every row takes effect within the same process.
    test_support::set_env("VANTRY_RELEASE_URL", row.value);
    EXPECT_EQ(xupdate::release_base_url(), row.base);
  }
  // Environment variables outlive the test, so this one is cleared for those that follow.
  test_support::unset_env("VANTRY_RELEASE_URL");
}

TEST(DownloadUrl, OnlyHttpsOrLoopback) {
  const struct {
    const char* url;
    bool trusted;
  } rows[] = {{"https://example.com/s.exe", true}, {"http://example.com/s.exe", false},
              {"http://127.0.0.1:8080/s.exe", true}, {"http://localhost/s.exe", true},
              {"http://[::1]/s.exe", true}, {"http://127.example.com/s.exe", false},
              {"ftp://example.com/s.exe", false}, {"not a url", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(xupdate::is_trusted_download_url(row.url), row.trusted);
  }
}

}  // namespace

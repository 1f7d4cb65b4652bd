#pragma once
// A started application on the test platform with its main window's state, the network runtime
// and a loopback server that answers as Hacker News and as the AI provider. Routes are replaced
// per test; an unknown path answers a 404 page. The main window's update checks go to a second
// loopback server of their own, which answers every check with a 404, so that they never reach
// the release service and never show among the story requests.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/app_globals.h"
#include "app/app_state/app_state.h"
#include "app/app_state/xhelper/request_story.h"
#include "app/startup/startup.h"
#include "davi/app/app.h"
#include "davi/test/blocks.h"
#include "davi/test/test_platform.h"
#include "default-http-client/default_http_client.h"
#include "default-http-client/testing/support.h"
#include "app/app_state/xhelper/summarize.h"
#include "tests/models/hn/fixtures.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"
#include "xruntime/xruntime.h"

namespace flows_test {

namespace dt = default_http_client::testing;
namespace fs = std::filesystem;
using davi::app::App;
using davi::app::Entity;
using vantry_hn::app::app_state::app_state::AppState;
using vantry_hn::windows::hn_window::xstate::HNWindowState;

// One route: writes its answer to the connection (may hold, stream, or reset it).
using Route = std::function<void(dt::Connection&, const dt::ReceivedRequest&)>;

inline Route answer(std::string whole) {
  return [whole = std::move(whole)](dt::Connection& c, const dt::ReceivedRequest&) { c.send(whole); };
}

inline std::string sse(const std::vector<std::string>& payloads) {
  std::string body;
  for (const auto& p : payloads) body += "data: " + p + "\n\n";
  return body;
}
inline std::string text_delta(std::string_view text) {
  return std::string(R"({"type":"response.output_text.delta","sequence_number":1,"item_id":"m",)"
                     R"("output_index":0,"content_index":0,"delta":")") +
         std::string(text) + R"(","logprobs":[]})";
}

class Flows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("vantry-flows-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    for (const char* name : {"VANTRY_HN_SEARCH_URL", "VANTRY_HN_FRONT_PAGE_URL", "VANTRY_HN_ITEMS_URL"}) {
      setenv(name, server_.url("").c_str(), 1);
    }
    setenv("VANTRY_RELEASE_URL", releases_.url("").c_str(), 1);
    for (const auto& r : hn_test::kRoutes) route(r.path, answer(dt::response(200, hn_test::fixture(r.fixture))));
    logger_ = xlog::capture_logger();
    if (logger_ != nullptr) logger_->take();

    default_http_client::Settings settings;
    settings.head_timeout = std::chrono::seconds(60);
    settings.idle_timeout = std::chrono::seconds(60);
    settings.clock = clock_;
    client_ = default_http_client::DefaultHttpClient::create(settings).value();
    platform_ = davi::test::TestPlatform::create();
    app_.emplace(davi::app::Application::create(app_platform()));
  }
  // The platform the application runs on: the test platform, or one that wraps it (its
  // dispatcher and windows' virtual time stay the test platform's).
  virtual std::shared_ptr<davi::platform::Platform> app_platform() { return platform_; }
  void TearDown() override {
    if (app_) {
      app_->update([&](App&) {
        root_ = {};
        window_ = {};
        state_ = {};
      });
      app_.reset();
    }
    xlog::set_max_level(xlog::LevelFilter::error);
    unsetenv("VANTRY_RELEASE_URL");
    fs::remove_all(dir_);
  }

  // Start-up with the config file under the test's folder, then the main window's state.
  void start(bool open_window = true) {
    app_->update([&](App& app) {
      app.set_global(xruntime::runtime::AsyncRuntime::create());
      state_ = vantry_hn::app::startup::start(app, {dir_ / "app_config.json", client_});
      if (open_window) window_ = vantry_hn::app::startup::create_main_window_state(app, state_);
    });
  }

  void route(std::string path, Route r) {
    std::lock_guard lock(mutex_);
    routes_[std::move(path)] = std::move(r);
  }
  void serve(dt::Connection& c) {
    while (auto request = c.read_request()) {
      const std::string path = request->target.substr(0, request->target.find('?'));
      Route r;
      {
        std::lock_guard lock(mutex_);
        auto it = routes_.find(path);
        if (it != routes_.end()) r = it->second;
      }
      if (!r) r = answer(dt::response(404, "<html>Not Found</html>", "Content-Type: text/html\r\n"));
      r(c, *request);
    }
  }
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target.substr(0, r.target.find('?')));
    return out;
  }

  // Runs the main thread until `done` holds, letting the network work in between.
  bool settle(const std::function<bool(App&)>& done) {
    return dt::eventually([&] {
      platform_->run_until_parked();
      return app_->update([&](App& app) { return done(app); });
    });
  }
  template <typename F>
  auto with_app(F&& f) {
    return app_->update(std::forward<F>(f));
  }
  const HNWindowState& window(App& app) { return window_.read(app); }

  // Points the OpenAI provider at the loopback server, with `key` where there is one.
  void use_loopback_ai(std::optional<std::string_view> key) {
    with_app([&](App& app) {
      state_.read(app).open_ai_provider.update(app, [&](auto& p, auto& cx) {
        p.inner_mut().api_url = xstd::SharedString::copy_of(server_.url(""));
        if (key) p.inner_mut().api_key = xstd::SharedString::copy_of(*key);
        cx.notify();
      });
    });
  }
  // Asks for story `id`, then lets the network answer until the window shows it.
  bool load_story(std::int64_t id) {
    with_app([&](App& app) {
      vantry_hn::app::detach_and_log_err(
          app, vantry_hn::app::app_state::xhelper::request_story::request_story(id, window_, app));
    });
    return settle([&](App& app) {
      return window(app).story.read(app).has_value() &&
             window(app).list_status.read(app) == davi::app::AsyncStatus::succeeded();
    });
  }
  // Opens a `width` × `height` window of the test platform whose root view draws `build`.
  void open_view(std::function<davi::element::AnyElement(davi::window::Window&, App&)> build,
                 float width, float height) {
    with_app([&](App& app) {
      handle_ = davi::element::testing::open_scripted_window(
          app, root_, std::move(build), {davi::geometry::px(width), davi::geometry::px(height)});
    });
  }
  davi::test::TestWindow& native() { return *platform_->window(handle_); }
  template <typename F>
  decltype(auto) with_window(F&& f) {
    return app_->update(
        [&](App& app) -> decltype(auto) { return f(*app.window(handle_.id), app); });
  }
  std::string dump() {
    return with_window([](davi::window::Window& w, App&) {
      return davi::scene::scene_dump(w.rendered_frame().scene);
    });
  }
  // Where the text element `text` was painted in the last frame (empty when it was not).
  std::vector<davi::geometry::Bounds<davi::geometry::Pixels>> painted(const std::string& text) {
    return with_window([&](davi::window::Window& w, App&) {
      return davi::element::testing::painted_text(w, text);
    });
  }

  // What a summary of the window's story works with.
  vantry_hn::app::app_state::xhelper::SummaryContext summary_context(App& app) {
    return {state_.read(app).ai_selection, window(app).toaster, window(app).story, state_.read(app).conversation,
            window_};
  }

  fs::path dir_;
  std::mutex mutex_;
  std::map<std::string, Route> routes_;
  dt::TestServer server_{[this](dt::Connection& c) { serve(c); }};
  dt::TestServer releases_{[](dt::Connection& c) {
    while (c.read_request()) c.send(dt::response(404, "none"));
  }};
  std::shared_ptr<dt::ManualClock> clock_ = std::make_shared<dt::ManualClock>();
  std::shared_ptr<const http_client::HttpClient> client_;
  xlog::CaptureLogger* logger_ = nullptr;
  std::shared_ptr<davi::test::TestPlatform> platform_;
  std::optional<davi::app::Application> app_;
  Entity<AppState> state_;
  Entity<HNWindowState> window_;
  Entity<davi::element::testing::Scripted> root_;  // the view's, once open_view opened it
  davi::window::WindowHandle handle_;              // the view's or the one a test opened itself
};

}  // namespace flows_test

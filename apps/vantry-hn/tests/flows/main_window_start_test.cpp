/*
 * Starts the main window's tasks against the loopback server and checks two effects: an API key
 * stored beforehand reaches the provider's state, and a further request goes out.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "flows_fixture.h"
#include "state/main_window_start.h"

namespace flows_test {
namespace {

TEST_F(Flows, OpeningTheMainWindowReadsTheStoredKeyAndChecksForUpdates) {
  setenv("VANTRY_RELEASE_URL", server_.url("").c_str(), 1);
  route("/releases", answer(dt::response(404, "none")));
  start();
  const std::string key = "sk-stored-5d8e1f";
  with_app([&](App& app) {
    const std::string url(state_.read(app).open_ai_provider.read(app).inner().api_url.view());
    const std::vector<std::uint8_t> bytes(key.begin(), key.end());
    app.platform()->write_credentials(url + "#Vantry-hn", "Bearer", bytes).detach();
  });
  // Lets the detached credential write finish before the tasks look the key up under the same URL.
  // The request count is taken afterwards, so only what the tasks send can raise it.
  platform_->run_until_parked();
  const std::size_t before = server_.requests().size();
  with_app([&](App& app) { vantry_hn::state::main_window_start::start_main_window_tasks(app, state_); });
  EXPECT_TRUE(settle([&](App& app) {
    const auto& stored = state_.read(app).open_ai_provider.read(app).api_key();
    return stored.has_value() && stored->view() == key;
  }));
  // The first update check goes out at once, to the release service.
  EXPECT_TRUE(settle([&](App&) { return server_.requests().size() > before; }));
  unsetenv("VANTRY_RELEASE_URL");
  if (logger_ != nullptr) {
    // The key must not show up in a captured log message.
    for (const auto& r : logger_->take()) EXPECT_EQ(r.message.find(key), std::string::npos) << r.message;
  }
}

}  // namespace
}  // namespace flows_test

/*
 * Gives each settings test its own directory, a capture logger at trace level and an App whose
 * global keychain is the platform store until use_debug_store puts a file-backed one in its place.
 * Provider entities are made and read back inside app_.update, and the fixture holds on to them
 * until TearDown. Records taken from the logger go through records_without first, and the static
 * helpers then narrow them by target or severity.
 */
#pragma once
// An App on the test platform with a keychain installed (the platform's in-memory store, or a
// debug file), a captured log and providers made on demand.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider/provider.h"
#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "xkeychain/keychain.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace settings_test {

namespace fs = std::filesystem;
using ::ai::provider::Provider;
using ::ai::provider::ProviderKind;
using davi::app::App;
using davi::app::Entity;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run side by side out of
    // each other's directories.
    dir_ = fs::temp_directory_path() / ("vantry-settings-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    logger_ = xlog::capture_logger();
    ASSERT_NE(logger_, nullptr);
    xlog::set_max_level(xlog::LevelFilter::trace);
    // Drops whatever was captured before this point, so that a test counts its own records only.
    logger_->take();
    app_.update([](App& app) { app.set_global(xkeychain::keychain::Keychain::platform_store()); });
  }
  void TearDown() override {
    // The entity handles are released inside an update, while app_ still exists.
    app_.update([&](App&) { providers_.clear(); });
    xlog::set_max_level(xlog::LevelFilter::error);
    fs::remove_all(dir_);
  }

  void use_debug_store() {
    app_.update([&](App& app) { app.set_global(xkeychain::keychain::Keychain::debug_store(dir_ / "keys.json")); });
  }
  Entity<Provider> provider(ProviderKind kind, std::string_view url = {}) {
    return app_.update([&](App& app) {
      Provider p = Provider::make(kind, nullptr);
      // An empty url leaves the address that Provider::make chose.
      if (!url.empty()) p.inner_mut().api_url = xstd::SharedString::copy_of(url);
      providers_.push_back(app.new_entity_value(std::move(p)));
      return providers_.back();
    });
  }
  std::optional<std::string> key_of(const Entity<Provider>& p) {
    return app_.update([&](App& app) -> std::optional<std::string> {
      const auto& key = p.read(app).api_key();
      return key ? std::optional<std::string>(std::string(key->view())) : std::nullopt;
    });
  }
  std::string api_url_of(const Entity<Provider>& p) {
    return app_.update([&](App& app) { return std::string(p.read(app).inner().api_url.view()); });
  }
  void run() { platform_->run_until_parked(); }
  // Every record so far; none may carry `secret`.
  std::vector<xlog::CapturedRecord> records_without(std::string_view secret) {
    // Taking the records also removes them from the logger, so a caller must keep the returned
    // vector for further checks.
    std::vector<xlog::CapturedRecord> records = logger_->take();
    for (const auto& r : records) {
      EXPECT_EQ(r.message.find(secret), std::string::npos) << r.target << ": " << r.message;
    }
    return records;
  }
  static std::vector<std::string> messages_of(const std::vector<xlog::CapturedRecord>& records,
                                              std::string_view target) {
    std::vector<std::string> out;
    for (const auto& r : records) {
      if (r.target == target) out.push_back(r.message);
    }
    return out;
  }
  static std::size_t errors_in(const std::vector<xlog::CapturedRecord>& records) {
    std::size_t n = 0;
    for (const auto& r : records) n += r.severity >= xlog::Severity::error ? 1 : 0;
    return n;
  }

  fs::path dir_;
  xlog::CaptureLogger* logger_ = nullptr;
  // Must stay above app_: members are initialised in declaration order, and app_ is created from
  // this platform.
  std::shared_ptr<davi::test::TestPlatform> platform_ = davi::test::TestPlatform::create();
  davi::app::Application app_ = davi::app::Application::create(platform_);
  std::vector<Entity<Provider>> providers_;
};

}  // namespace settings_test

// Service addresses from the environment: only this machine's may replace the public ones.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http-client/service_url.h"
#include "test-support/env.h"
#include "xlog/capture_logger.h"
#include "xlog/log.h"

namespace {

constexpr const char* kVariable = "VANTRY_TEST_SERVICE_URL";
constexpr const char* kPublic = "https://api.example.org";

class ServiceUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = xlog::capture_logger();
    ASSERT_NE(log_, nullptr) << "another logger was installed first";
    xlog::set_max_level(xlog::LevelFilter::warn);
    log_->take();
  }
  void TearDown() override {
    test_support::unset_env(kVariable);
    xlog::set_max_level(xlog::LevelFilter::error);
  }
  std::vector<std::string> warnings() {
    std::vector<std::string> out;
    for (const xlog::CapturedRecord& r : log_->take()) {
      if (r.severity == xlog::Severity::warn) out.push_back(r.message);
    }
    return out;
  }
  xlog::CaptureLogger* log_ = nullptr;
};

TEST_F(ServiceUrl, OnlyLoopbackHttpUrlsReplaceTheService) {
  const struct {
    const char* value;
    bool taken;
  } rows[] = {
      {"http://127.0.0.1:8080", true},
      {"http://127.255.3.4/v1/", true},
      {"https://localhost:443/x", true},
      {"http://LocalHost", true},
      {"http://[::1]:9000", true},
      {"http://user:secret@127.0.0.1:1", true},
      {"https://evil.example.com/v1", false},
      {"http://10.0.0.1:8080", false},
      {"http://128.0.0.1", false},
      {"http://127.0.0.1.evil.example.com", false},
      {"http://localhost.evil.example.com", false},
      {"http://127.0.0.1@evil.example.com/", false},
      {"http://evil.example.com#@127.0.0.1/", false},
      {"http://evil.example.com?@127.0.0.1/", false},
      {"http://0x7f.0.0.1", false},
      {"http://0177.0.0.1", false},
      {"http://2130706433", false},
      {"http://127.1", false},
      {"http://127.0.0.256", false},
      {"http://[::ffff:8.8.8.8]", false},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1", false},
      {"127.0.0.1:8080", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    test_support::set_env(kVariable, row.value);
    EXPECT_EQ(http_client::service_url(kVariable, kPublic), row.taken ? row.value : kPublic);
  }
  test_support::unset_env(kVariable);
  EXPECT_EQ(http_client::service_url(kVariable, kPublic), kPublic);
}

TEST_F(ServiceUrl, ARefusedValueWarnsOnceWithItsHostAndNeverItsSecrets) {
  test_support::set_env(kVariable, "https://user:hunter2@collector.example.net/steal?key=k");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(http_client::service_url(kVariable, kPublic), kPublic);
  const std::vector<std::string> seen = warnings();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], std::string(kVariable) +
                         " names the host collector.example.net, which is not this machine; only "
                         "loopback hosts may replace a service address, so the public one is "
                         "used");
  EXPECT_EQ(seen[0].find("hunter2"), std::string::npos);
}

}  // namespace

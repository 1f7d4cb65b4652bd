// Keys of the providers with a dialect of their own: never in a log record or an error text,
// and never sent to another origin.

#include <gtest/gtest.h>

#include "provider_support.h"
#include "tests/support/log_capture.h"

namespace ai::provider {
namespace {

using namespace testing;

struct Keyed {
  ProviderKind kind;
  const char* model;
  const char* header;
};
constexpr Keyed kKeyed[] = {
    {ProviderKind::Anthropic, "claude-opus-4-5", "x-api-key"},
    {ProviderKind::GoogleAi, "gemini-2.5-flash", "x-goog-api-key"},
    {ProviderKind::AmazonBedrock, "us.amazon.nova-pro-v1:0", "Authorization"},
    {ProviderKind::HuggingFace, "m", "Authorization"},
    {ProviderKind::OpenRouter, "m", "Authorization"},
};

TEST(ProviderKeys, AreNeverLoggedNorPutInAnErrorText) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  log->take();
  xlog::set_max_level(xlog::LevelFilter::trace);
  // A server that echoes the key in its refusal, in both error forms.
  dt::TestServer server(dt::answer_each([](const dt::ReceivedRequest& r) {
    std::string echoed;
    for (const char* name : {"x-api-key", "x-goog-api-key", "Authorization"})
      if (auto value = r.header(name)) echoed = *value;
    return dt::response(401, R"({"error":{"message":"bad key )" + echoed + R"("}})");
  }));
  for (const Keyed& k : kKeyed) {
    SCOPED_TRACE(k.model);
    const std::string error = error_of(start(provider(k.kind, server.url("")), full_request(k.model)));
    EXPECT_EQ(error.find(kKey), std::string::npos) << error;
  }
  std::size_t records = 0;
  for (const xlog::CapturedRecord& r : log->take()) {
    ++records;
    EXPECT_EQ(r.message.find(kKey), std::string::npos) << r.target << ": " << r.message;
  }
  EXPECT_GT(records, 10u);  // requests, bodies, statuses and error bodies were logged
  xlog::set_max_level(xlog::LevelFilter::off);
}

TEST(ProviderKeys, StayWithTheProvidersOrigin) {
  for (const Keyed& k : kKeyed) {
    SCOPED_TRACE(k.model);
    dt::TestServer other(dt::answer_each([](const dt::ReceivedRequest&) { return dt::response(200, ""); }));
    dt::TestServer origin(dt::answer_each([&](const dt::ReceivedRequest& r) {
      return dt::response(307, "", "Location: " + other.url(r.target) + "\r\n");
    }));
    EXPECT_EQ(error_of(start(provider(k.kind, origin.url("")), summary_request(k.model, "hi"))), "<a stream>");
    ASSERT_EQ(origin.requests().size(), 1u);
    EXPECT_TRUE(origin.requests()[0].header(k.header).value_or("").ends_with(kKey));
    ASSERT_EQ(other.requests().size(), 1u);
    EXPECT_FALSE(other.requests()[0].header(k.header).has_value());
  }
  // A hosted provider's key never travels in the clear, to any host but this machine.
  EXPECT_EQ(error_of(start(provider(ProviderKind::Anthropic, "http://api.anthropic.example"), summary_request("m", "hi")))
                .rfind("API base should use https", 0),
            0u);
}

}  // namespace
}  // namespace ai::provider

// Opening links that come with content: only http, https and mailto reach the platform; every
// other text is refused with a warning and starts nothing.

#include "davi/app/open_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "davi/app/app.h"
#include "davi/test/test_platform.h"
#include "xlog/capture_logger.h"

namespace davi::app {
namespace {

TEST(OpenFile, OnlyWebAndMailLinksFromContentReachTheOpener) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  const struct {
    const char* text;
    bool opens;
  } cases[] = {
      {"https://news.ycombinator.com/item?id=1", true},
      {"HTTP://example.com/a b", false},  // a space: not one link
      {"http://example.com", true},
      {"mailto:someone@example.com", true},
      {"file:///usr/bin/xterm", false},
      {"file://server/share/setup.exe", false},
      {"\\\\server\\share\\setup.exe", false},
      {"/usr/bin/xterm", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"javascript:alert(1)", false},
      {"vantry-hn://settings", false},
      {"ms-settings:privacy", false},
      {"https:", false},
      {"-https://example.com", false},
      {"https://example.com/\x1b[2J", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto platform = test::TestPlatform::create();
    Application app = Application::create(platform);
    (void)log->take();
    const bool opened = app.update([&](App& a) { return open_file(c.text, a); });
    EXPECT_EQ(opened, c.opens);
    const std::vector<std::string> expected = c.opens ? std::vector<std::string>{c.text}
                                                      : std::vector<std::string>{};
    EXPECT_EQ(platform->opened_urls(), expected);
    const auto records = log->take();
    if (c.opens) {
      EXPECT_TRUE(records.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].severity, xlog::Severity::warn);
      EXPECT_NE(records[0].message.find("refusing to open"), std::string::npos);
    }
  }
}

// The opener's failure comes back to open_file, which logs it on the main thread as one ERROR
// record of its own (target "davi"), the opener's debug form as the message.
TEST(OpenFile, ALinkThatFailsToOpenIsLoggedAsAnErrorOfOpenFile) {
  xlog::CaptureLogger* log = xlog::capture_logger();
  ASSERT_NE(log, nullptr);
  xlog::set_max_level(xlog::LevelFilter::warn);
  auto platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  platform->fail_url_openings("Io(no program opens https links (os error 1155))");
  (void)log->take();
  EXPECT_TRUE(app.update([&](App& a) { return open_file("https://example.com", a); }));
  platform->run_until_parked();
  const std::vector<xlog::CapturedRecord> expected = {
      {"davi", xlog::Severity::error, "Io(no program opens https links (os error 1155))"}};
  EXPECT_EQ(log->take(), expected);
}

TEST(OpenFile, ChosenFilesOpenWithTheSystem) {
  auto platform = test::TestPlatform::create();
  Application app = Application::create(platform);
  app.update([&](App& a) { open_chosen_file(xfile::ChosenFile("/home/me/notes.txt"), a); });
  EXPECT_EQ(platform->opened_paths(), (std::vector<std::filesystem::path>{"/home/me/notes.txt"}));
}

}  // namespace
}  // namespace davi::app

/*
 * Checks the in-memory logger, first as a plain local object and then as the logger of the whole
 * process. The process-wide cases need a process without a logger, so each runs in a death-test
 * child and reports through its exit code: 0 for success, 1 or 2 for the step that failed.
 */
#include "xlog/capture_logger.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace {

using xlog::CapturedRecord;
using xlog::Severity;

TEST(CaptureLogger, KeepsEveryRecordInOrderWithItsTargetSeverityAndMessageUntilTaken) {
  xlog::CaptureLogger logger;
  EXPECT_TRUE(logger.enabled({Severity::trace, "a"}));
  logger.log({.severity = Severity::debug, .target = "a::b", .message = "first"});
  logger.log({.severity = Severity::error, .target = "c", .message = ""});
  logger.log({.severity = Severity::trace, .target = "a::b", .message = "third"});
  EXPECT_EQ(logger.take(), (std::vector<CapturedRecord>{{"a::b", Severity::debug, "first"},
                                                         {"c", Severity::error, ""},
                                                         {"a::b", Severity::trace, "third"}}));
  EXPECT_TRUE(logger.take().empty());
}

// The two children below: each runs in a fresh process, where nothing is installed yet.
int first_use_installs_it() {
  xlog::CaptureLogger* logger = xlog::capture_logger();
  if (logger == nullptr || xlog::capture_logger() != logger) return 1;
  // This logger accepts every record itself, so the global filter alone must stop the info call
  // and let the warn call through.
  xlog::set_max_level(xlog::LevelFilter::warn);
  constexpr xlog::Target kLog{"xlog::tests::capture"};
  kLog.info("filtered");
  kLog.warn("kept {}", 1);
  const std::vector<CapturedRecord> expected = {{"xlog::tests::capture", Severity::warn, "kept 1"}};
  return logger->take() == expected ? 0 : 2;
}

int another_logger_first_makes_it_null() {
  if (!xlog::install(std::make_unique<xlog::CaptureLogger>()).is_ok()) return 1;
  return xlog::capture_logger() == nullptr ? 0 : 2;
}

TEST(CaptureLoggerDeathTest, TheProcessLoggerIsInstalledOnFirstUseAndIsNullBehindAnotherLogger) {
  // In this style the child runs the test binary anew, so the static inside capture_logger() and
  // the installed logger start out unset.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(first_use_installs_it()), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(std::_Exit(another_logger_first_makes_it_null()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

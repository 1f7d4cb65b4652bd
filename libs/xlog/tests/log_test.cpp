// The facade through an installed logger. One logger per process, so every test here shares
// the one installed by installed(): the program's default logger, writing into memory.

#include "xlog/log.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "xlog/default_logger.h"

namespace {

using xlog::Record;
using xlog::Severity;

inline constexpr xlog::Target kTestLog{"xlog::tests::log"};

// Owns its strings, because the views in a record and the line given to the write function are
// valid only during the call. The defaulted comparison lets a test check a whole list at once.
struct Written {
  std::string target;
  std::string line;
  bool operator==(const Written&) const = default;
};

// The default logger plus the target of each record it wrote (the line does not show it).
class CapturingLogger final : public xlog::Logger {
 public:
  // The write function sees only the finished line, not the target, so it leaves the line in line_
  // for log() to pair with the record. It captures this, so the object must not move; installed()
  // keeps it on the heap.
  CapturingLogger()
      : inner_(xlog::make_default_logger(
            xlog::Output{.write = [this](std::string_view line) { line_ = line; }},
            // A clock that never moves: every line shows [0].
            xlog::Layout([] { return std::chrono::system_clock::time_point(); }))) {}

  bool enabled(const xlog::Metadata& metadata) const override { return inner_->enabled(metadata); }
  void log(const Record& record) override {
    // Held across the inner call, since the write function changes line_ without a lock of its
    // own.
    std::lock_guard lock(mutex_);
    // Cleared first, so that a record the inner logger rejects leaves it empty and nothing is
    // stored. Otherwise the line of the previous record would be kept again under the new target.
    line_.reset();
    inner_->log(record);
    if (line_) written_.push_back({std::string(record.target), *line_});
  }
  void flush() override {}

  std::vector<Written> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(written_, {});
  }

 private:
  std::unique_ptr<xlog::Logger> inner_;
  std::mutex mutex_;
  std::optional<std::string> line_;
  std::vector<Written> written_;
};

// The first call installs the logger, and each call empties it, so a test does not see lines left
// by an earlier one. The maximum level is set only on the first call: a test that lowers it must
// put it back to trace itself.
CapturingLogger& installed() {
  static CapturingLogger* const logger = [] {
    auto owned = std::make_unique<CapturingLogger>();
    // Stays valid after the move, because a successful install() gives up ownership without ever
    // deleting the logger.
    CapturingLogger* raw = owned.get();
    EXPECT_TRUE(xlog::install(std::move(owned)).is_ok());
    xlog::set_max_level(xlog::LevelFilter::trace);
    return raw;
  }();
  logger->take();
  return *logger;
}

// Includes the line end, which LineLogger adds before it writes.
std::string at_line(std::uint32_t line, std::string_view rest) {
  return fmt::format(" ERROR crates/xlog/tests/log_test.cpp:{} [0] {}\n", line, rest);
}

TEST(DefaultLogger, WritesErrorAndMoreSevereRecordsOnly) {
  CapturingLogger& out = installed();
  // Calls the logger directly, past the global filter, so its own minimum severity alone decides.
  // Error is 17, so 1 to 16 must leave nothing and 17 to 24 one line each.
  for (int n = 1; n <= 24; ++n) {
    const auto severity = static_cast<Severity>(n);
    xlog::logger().log(Record{.severity = severity,
                              .target = "t",
                              .file = "f.cpp",
                              .line = 3,
                              .message = "m",
                              .fields = {}});
    const std::vector<Written> written = out.take();
    if (n < 17) {
      EXPECT_TRUE(written.empty()) << xlog::severity_name(severity);
    } else {
      // The width of 6 matches the level column of the layout: "ERROR" gets one space in front,
      // "ERROR2" none.
      const std::string expected = fmt::format("{:>6} f.cpp:3 [0] m\n", xlog::severity_name(severity));
      EXPECT_EQ(written, (std::vector<Written>{{"t", expected}}));
    }
  }
  // The global filter is at trace here, so it does not hold these calls back; the logger turns
  // them down.
  kTestLog.info("quiet");
  kTestLog.warn("quiet {}", 2);
  EXPECT_TRUE(out.take().empty());
}

TEST(Facade, CallsShowTheirProjectRelativeFileLineMessageAndFields) {
  CapturingLogger& out = installed();
  const std::string url = "https://hn.test/item?id=1";
  // The number is that of the next source line, so the log call must stay directly below, with not
  // even a comment in between. The same holds for the other __LINE__ + 1 in these tests.
  const std::uint32_t first = __LINE__ + 1;
  kTestLog.error("request_failed", {{"api_url", url}, {"status", 503}, {"retry", true}});
  const std::uint32_t second = __LINE__ + 1;
  kTestLog.error("{} of {} failed", 2, "3");
  // Without further arguments the text is logged as it stands, so the braces must come out
  // unchanged rather than be taken for a placeholder.
  std::string dynamic = "built at run time {}";
  const std::uint32_t third = __LINE__ + 1;
  kTestLog.error(dynamic);
  EXPECT_EQ(out.take(),
            (std::vector<Written>{
                {"xlog::tests::log", at_line(first, "request_failed api_url=" + url + " status=503 retry=true")},
                {"xlog::tests::log", at_line(second, "2 of 3 failed")},
                {"xlog::tests::log", at_line(third, "built at run time {}")},
            }));
}

// A null pointer is accepted both as message and as field value, and each is written as "(null)".
TEST(Facade, NullCStringsLogAsNull) {
  CapturingLogger& out = installed();
  const char* unset = nullptr;  // what getenv gives for an unset variable
  const std::uint32_t line = __LINE__ + 1;
  kTestLog.error(unset, {{"value", unset}});
  EXPECT_EQ(out.take(), (std::vector<Written>{{"xlog::tests::log", at_line(line, "(null) value=(null)")}}));
}

// Shows whether a value was ever turned into text. The counter sits behind a pointer because the
// formatter gets a const object, and copies of the value still count in one place.
struct Counted {
  int* formats;
};

}  // namespace

// A specialization has to be declared in a namespace that encloses fmt, which is why the unnamed
// namespace is closed before it and opened again after it.
template <>
struct fmt::formatter<Counted> {
  constexpr auto parse(fmt::format_parse_context& ctx) { return ctx.begin(); }
  auto format(const Counted& c, fmt::format_context& ctx) const {
    ++*c.formats;
    return fmt::format_to(ctx.out(), "counted");
  }
};

namespace {

TEST(Facade, RecordsTheLoggerOrTheMaximumLevelRejectsAreNeverFormatted) {
  CapturingLogger& out = installed();
  int formats = 0;
  const Counted counted{&formats};

  // Each stage is tried with a field and with a format argument, since these take separate paths
  // through emit() and emit_format(). Both ask the logger before they turn a value into text, so
  // the count must still be 0 after all four calls.
  xlog::set_max_level(xlog::LevelFilter::warn);
  kTestLog.info("skipped", {{"n", counted}});
  kTestLog.info("skipped {}", counted);
  xlog::set_max_level(xlog::LevelFilter::trace);
  kTestLog.debug("rejected by the logger", {{"n", counted}});  // the default logger wants ERROR+
  kTestLog.trace("rejected by the logger {}", counted);
  EXPECT_EQ(formats, 0);

  // The two written records add exactly one each, so a value is not formatted a second time on its
  // way to the logger.
  kTestLog.error("written", {{"n", counted}});
  kTestLog.error("written {}", counted);
  EXPECT_EQ(formats, 2);
  EXPECT_EQ(out.take().size(), 2u);
}

TEST(Facade, ASecondInstallFailsAndLeavesTheFirstLoggerAndTheMaximumLevel) {
  CapturingLogger& out = installed();
  // Differs from the trace level that a successful install_default() would set, so finding warn
  // afterwards proves that the failed install left the level alone.
  xlog::set_max_level(xlog::LevelFilter::warn);

  int written_elsewhere = 0;
  const xlog::Output elsewhere{.write = [&](std::string_view) { ++written_elsewhere; }};
  EXPECT_TRUE(xlog::install(xlog::make_default_logger(elsewhere)).is_err());
  xlog::install_default(elsewhere);
  EXPECT_EQ(xlog::max_level(), xlog::LevelFilter::warn);
  EXPECT_EQ(&xlog::logger(), &out);

  kTestLog.error("still here");
  EXPECT_EQ(out.take().size(), 1u);
  EXPECT_EQ(written_elsewhere, 0);
  // The level belongs to the whole process, so it is put back for the tests that follow.
  xlog::set_max_level(xlog::LevelFilter::trace);
}

xstd::Result<int> failing_fetch() {
  return xstd::make_error("connection refused").context("fetching story 1");
}

// Defined at the end of the file, under #line paths.
bool log_error_from_a_library_path();
// Each definition must sit on the line right after its #line directive. Anything put between them,
// even a comment, would shift the 7 and 9 that the test below expects.
bool log_error_from_a_bare_path();

TEST(LogIfError, ASuccessPassesThroughAndLogsNothing) {
  CapturingLogger& out = installed();
  EXPECT_EQ(xlog::log_if_error(xstd::Result<int>(5)), std::optional<int>(5));
  EXPECT_TRUE(xlog::log_if_error(xstd::ok()));
  EXPECT_TRUE(out.take().empty());
}

TEST(LogIfError, AnErrorIsLoggedOnceWithItsReportAtTheCallerTargetedByTheLibraryInThePath) {
  CapturingLogger& out = installed();
  // The report has several lines, and the layout escapes its line breaks, so the error takes up
  // one log line. The doubled backslashes stand for that escaped text.
  const std::string report = "fetching story 1\\n\\nCaused by:\\n    connection refused";

  const std::uint32_t line = __LINE__ + 1;
  EXPECT_EQ(xlog::log_if_error(failing_fetch()), std::nullopt);
  EXPECT_FALSE(log_error_from_a_library_path());
  EXPECT_FALSE(log_error_from_a_bare_path());
  // The target is the second segment of the path: "crates/xlog/tests/x.cpp" gives "xlog", while
  // "bare.cpp" has no slash and gives an empty target.
  EXPECT_EQ(out.take(), (std::vector<Written>{
                            {"xlog", at_line(line, report)},
                            {"xlog", " ERROR crates/xlog/tests/x.cpp:7 [0] " + report + "\n"},
                            {"", " ERROR bare.cpp:9 [0] " + report + "\n"},
                        }));
}

}  // namespace

// Last in the file: everything after a #line reports its name.
namespace {
#line 7 "crates/xlog/tests/x.cpp"
bool log_error_from_a_library_path() { return xlog::log_if_error(failing_fetch()).has_value(); }
#line 9 "bare.cpp"
bool log_error_from_a_bare_path() { return xlog::log_if_error(failing_fetch()).has_value(); }
}  // namespace

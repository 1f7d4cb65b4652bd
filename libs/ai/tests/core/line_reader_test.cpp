// The streaming line reader over in-memory bodies cut at many points: lines, the "data: "
// payloads, the fallback error payloads and transport failures.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/provider/xresponse/body_line_reader.h"
#include "ai/provider/xresponse/response_error.h"
#include "ai/provider/xresponse/response_stream.h"
#include "tests/support/log_capture.h"
#include "tests/support/stream_support.h"

namespace ai::provider::xresponse {
namespace {

using ai::testing::cut_every;
using ai::testing::cut_randomly;
using ai::testing::drain;
using ai::testing::error_body_fixture;
using ai::testing::chunked_body;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ai::testing::ObjectErrors;
using ai::testing::StringErrors;

// A recorded error body on one line, as a stream sends it.
std::string one_line(std::string body) {
  // A line feed inside the body would end the data line early and leave a fragment as the payload.
  // Dropping it does not change the JSON, where line feeds can stand only between tokens; inside
  // strings they are escaped.
  std::string out;
  for (char c : body)
    if (c != '\n') out += c;
  return out;
}

// One body and the events a stream must give for it. An event reads "text:" plus the text or
// "error:" plus the message, the form in which drain returns them.
struct Case {
  const char* name;
  std::string bytes;
  std::vector<std::string> object_reader;  // events of the object-error reader
};

// An empty event list means that the stream ends without any event, as for blank lines or a prefix
// without its space. A bad payload or a line that is not UTF-8 gives one error event and does not
// end the stream, so a row may expect events after an error.
std::vector<Case> cases() {
  // Longer than the largest fixed cut of 8193 bytes, so this line has to be put together from
  // several pieces there too.
  const std::string long_text(10 * 1024, 'k');
  return {
      {"EmptyBody", "", {}},
      {"OnlyBlankLines", "\n\n\r\n\n", {}},
      {"LfLines", "data: {\"text\":\"a\"}\n\ndata: {\"text\":\"b\"}\n", {"text:a", "text:b"}},
      {"CrLfLines", "data: {\"text\":\"a\"}\r\n\r\ndata: {\"text\":\"b\"}\r\n", {"text:a", "text:b"}},
      {"LastLineWithoutLf", "data: {\"text\":\"a\"}\ndata: {\"text\":\"b\"}", {"text:a", "text:b"}},
      // Without its LF the CR belongs to the line, so the payload is no longer the marker.
      {"LastLineKeepsItsCr", "data: [DONE]\r",
       {"error:API error: Invalid response format"}},
      {"CrInsideALineIsNoBreak", "data: {\"text\":\"a\\rb\"}\rdata: x\n",
       {"error:API error: Invalid response format"}},
      {"TenKilobyteLine", "data: {\"text\":\"" + long_text + "\"}\n", {"text:" + long_text}},
      {"InvalidUtf8LineIsAnErrorAndReadingGoesOn",
       "data: {\"text\":\"\xff\xfe\"}\ndata: {\"text\":\"\xc3\xa9t\xc3\xa9\"}\n",
       {"error:Unexpected error", "text:\xc3\xa9t\xc3\xa9"}},
      {"DoneIsSkippedAndLaterLinesStillCount",
       "data: {\"text\":\"a\"}\n\ndata: [DONE]\n\ndata: {\"text\":\"after\"}\n",
       {"text:a", "text:after"}},
      {"DoneWithATrailingSpaceIsAPayload", "data: [DONE] \n",
       {"error:API error: Invalid response format"}},
      {"DataWithoutTheSpaceIsSkipped", "data:{\"text\":\"a\"}\nDATA: {\"text\":\"b\"}\n", {}},
      {"DataWithTwoSpacesKeepsTheLeadingSpace", "data:  {\"text\":\"a\"}\n", {"text:a"}},
      {"OtherFieldsAndCommentsAreSkipped",
       "event: message\nid: 7\nretry: 100\n: OPENROUTER PROCESSING\ndata: {\"text\":\"a\"}\n",
       {"text:a"}},
      {"EmptyPayloadFailsBothDecodes", "data: \n", {"error:API error: Invalid response format"}},
      {"MappingMayYieldNothing", "data: {\"text\":\"skip\"}\ndata: {\"text\":\"b\"}\n", {"text:b"}},
      {"ObjectErrorPayload", "data: {\"error\":{\"message\":\"Rate limited\",\"code\":429}}\n",
       {"error:API error: Rate limited"}},
      {"RecordedErrorBodyAsPayload",
       "data: " + one_line(error_body_fixture("openai-429-insufficient-quota.json")) + "\n",
       {"error:API error: You exceeded your current quota, please check your plan and billing "
        "details. For more information on this error, read the docs: "
        "https://platform.openai.com/docs/guides/error-codes/api-errors."}},
      {"StringErrorPayload", "data: {\"error\":\"boom\"}\n",
       {"error:API error: Invalid response format"}},
      {"SecondDocumentAfterTheRecord", "data: {\"text\":\"a\"} {\"text\":\"b\"}\n",
       {"error:API error: Invalid response format"}},
  };
}

// Events of the string-error reader where they differ from the object-error reader's.
std::vector<std::string> string_reader_events(const Case& c) {
  // As a std::string the name is compared by content; two const char pointers would be compared by
  // address.
  const std::string name = c.name;
  // The two error shapes exclude each other: an object under "error" does not decode as a string
  // error, and the string "boom" does not decode as an object error. What one reader reports as
  // its message is an invalid format to the other. The remaining rows do not depend on the shape.
  if (name == "ObjectErrorPayload" || name == "RecordedErrorBodyAsPayload")
    return {"error:API error: Invalid response format"};
  if (name == "StringErrorPayload") return {"error:API error: boom"};
  return c.object_reader;
}

// GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw bytes,
// so it must stay in the namespace of Case.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class LineReaderTable : public ::testing::TestWithParam<Case> {};

// The events must depend on the bytes alone, not on where a read happens to end. Each case runs
// over 13 cuts, 8 by size and 5 random, and each cut goes through both readers. One-byte pieces
// part a CR from its LF and split two-byte characters, which the reader must join again before it
// checks for UTF-8.
TEST_P(LineReaderTable, GivesTheSameEventsHoweverTheBodyIsCut) {
  const Case& c = GetParam();
  std::vector<std::vector<std::string>> cuts;
  // The last three sizes bracket 8 KiB, so pieces just below, at and just above that size are
  // tried.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3},
                           std::size_t{7}, std::size_t{8191}, std::size_t{8192}, std::size_t{8193}})
    cuts.push_back(cut_every(c.bytes, size));
  // The seeds are fixed so that a failing cut can be repeated; these are cuts 8 to 12 in the
  // trace.
  for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) cuts.push_back(cut_randomly(c.bytes, seed));

  for (std::size_t i = 0; i < cuts.size(); ++i) {
    SCOPED_TRACE("cut " + std::to_string(i));
    LanguageStream objects = make_response_stream(chunked_body(cuts[i]), ObjectErrors{});
    EXPECT_EQ(drain(objects), c.object_reader);
    // A stream uses up its body, so the second reader gets a new one made of the same pieces.
    LanguageStream strings = make_response_stream(chunked_body(cuts[i]), StringErrors{});
    EXPECT_EQ(drain(strings), string_reader_events(c));
  }
}

// The last argument turns the case name into the test name, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bodies, LineReaderTable, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Nests errors for the cause walk in transport_failure: chain(2) reads "outer: cause 1: cause 2",
// with cause 2 the deepest. For chain(1) the loop does not run and "outer" wraps cause 1 directly.
xstd::Error chain(int causes) {
  // Built from the innermost out: "outer" wraps cause 1, which wraps cause 2, ...
  xstd::Error error = xstd::make_error("cause " + std::to_string(causes));
  for (int i = causes - 1; i >= 1; --i) error = std::move(error).context("cause " + std::to_string(i));
  return std::move(error).context("outer");
}

// transport_failure leaves out the outer message and reports the deepest cause within its step
// limit. ElementsAre also demands that nothing follows the error, so the stream must end there.
TEST(LineReader, BodyReadErrorIsReportedOnceWithItsDeepestCauseAndThenTheStreamEnds) {
  struct Row {
    std::optional<int> causes;  // nullopt: an error without cause
    const char* event;
  };
  const Row rows[] = {
      {std::nullopt, "error:Unexpected error"},  // its own message only in the log
      {1, "error:Unexpected error: cause 1"},
      {3, "error:Unexpected error: cause 3"},
      {11, "error:Unexpected error: cause 11"},  // first cause plus 10 steps: the deepest
      {13, "error:Unexpected error: cause 11"},  // deeper ones are not reached
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.event);
    xstd::Error error = row.causes ? chain(*row.causes) : xstd::make_error("reset");
    // The partial line before the failure is dropped; the reader would go on answering bytes.
    LanguageStream stream = make_response_stream(
        chunked_body({"data: {\"text\":\"a\"}\ndata: {\"te"}, error), ObjectErrors{});
    EXPECT_THAT(drain(stream, 10'000), ElementsAre("text:a", row.event));
  }
}

// The 17 x's pass the limit of 16, which ends the reader for good: "after" must not be seen,
// although the body still holds it.
TEST(LineReader, LineLongerThanTheLimitEndsTheLinesWithAnError) {
  BodyLineReader reader(chunked_body(cut_every("short\n" + std::string(17, 'x') + "\nafter\n", 5)),
                        /*max_line_bytes=*/16);
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  std::vector<std::string> seen;
  // The loop polls again by itself instead of waiting for a wake-up. The cap turns a reader that
  // never ends into a failed expectation rather than a hang.
  for (int polls = 0; polls < 1000; ++polls) {
    auto polled = reader.poll_read_line(cx);
    if (polled.is_pending()) continue;
    BodyLineReader::Line line = polled.take();
    if (!line) break;
    seen.push_back(line->is_ok() ? "line:" + line->value() : "error:" + line->error().message());
  }
  EXPECT_THAT(seen, ElementsAre("line:short", "error:body line reader: a line is longer than 16 bytes"));
  // A line of exactly the limit is fine (the limit counts the bytes before the LF).
  BodyLineReader exact(chunked_body({std::string(15, 'y') + "\r\n"}), 16);
  // Two layers of optional: the outer one is empty until a poll is ready, the inner one is empty
  // at the end of the body.
  std::optional<BodyLineReader::Line> first;
  for (int polls = 0; polls < 10 && !first; ++polls) {
    auto polled = exact.poll_read_line(cx);
    if (polled.is_ready()) first = polled.take();
  }
  ASSERT_TRUE(first && *first && (*first)->is_ok());
  // The 15 y's and the CR make 16 bytes, just within the limit; the CR is then stripped from the
  // result.
  EXPECT_EQ((*first)->value(), std::string(15, 'y'));
}

// Hands out one line per read and counts the reads.
class LinePerRead final : public http_client::AsyncReader {
 public:
  LinePerRead(std::vector<std::string> lines, int* reads)
      : lines_(std::move(lines)), reads_(reads) {}
  // Never pending, and gives 0 once the lines are used up, which marks the end of the body. A line
  // is copied whole in one read, so it must fit in the caller's span.
  scheduler::Poll<xstd::Result<std::size_t>> poll_read(scheduler::Context&,
                                                       std::span<char> buffer) override {
    // Counted before the end check, so the read that finds the end counts too.
    ++*reads_;
    if (next_ == lines_.size()) return xstd::Result<std::size_t>(std::size_t{0});
    const std::string& line = lines_[next_++];
    std::memcpy(buffer.data(), line.data(), line.size());
    return xstd::Result<std::size_t>(line.size());
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  // Not owned: it points to the test's counter, which stays readable after the reader has moved
  // into the body and must outlive it.
  int* reads_;
};

// Shows that the stream reads on demand and not ahead: with one line per read, the counter tells
// how many lines each event has cost.
TEST(LineReader, ReadsTheBodyOnlyAsFarAsTheEventItYields) {
  int reads = 0;
  LanguageStream stream = make_response_stream(
      http_client::AsyncBody(std::make_unique<LinePerRead>(
          std::vector<std::string>{"data: {\"text\":\"a\"}\n", "\n", "data: {\"text\":\"skip\"}\n",
                                   "data: {\"text\":\"b\"}\n", "data: {\"text\":\"c\"}\n"},
          &reads)),
      ObjectErrors{});
  scheduler::Waker waker;
  scheduler::Context cx(waker);
  // Each poll has to be ready at once, as LinePerRead never answers pending.
  const auto next = [&] {
    scheduler::Poll<LanguageStream::Item> polled = stream.poll_next(cx);
    EXPECT_TRUE(polled.is_ready());
    LanguageStream::Item item = polled.take();
    return item ? ai::testing::describe(*item) : std::string("<end>");
  };
  EXPECT_EQ(next(), "text:a");
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(next(), "text:b");  // the blank line and the dropped record are read on the way
  EXPECT_EQ(reads, 4);
  EXPECT_EQ(next(), "text:c");
  EXPECT_EQ(reads, 5);
  // The sixth read returns 0 bytes, which is how the stream learns that the body has ended.
  EXPECT_EQ(next(), "<end>");
  EXPECT_EQ(reads, 6);
}

// The number of events depends on a body not yet read, so the hint promises nothing, even when
// that body is empty.
TEST(LineReader, SizeHintHasNoUpperBound) {
  LanguageStream stream = make_response_stream(chunked_body({}), ObjectErrors{});
  EXPECT_EQ(stream.size_hint().lower, 0u);
  EXPECT_FALSE(stream.size_hint().upper.has_value());
}

// Two payloads give eight records. Each payload is logged at debug level, then come the record
// error, the fallback error and the payload again at error level. The line without a space after
// "data:" must leave no record.
TEST(LineReaderLogs, PayloadsAreLoggedCutTo512CharactersAndUndecodablePayloadsLogThreeErrors) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  const std::string target(kResponseStreamLog.name());
  // The payload records need debug level. The level is global, so it is set to error once the
  // stream is drained.
  xlog::set_max_level(xlog::LevelFilter::debug);
  (void)ai::testing::take_lines(*log, target);

  // Characters are counted, not bytes: 512 two-byte characters are logged whole, 513 are cut.
  std::string exact;
  for (int i = 0; i < 512; ++i) exact += "\xc3\xa9";
  // This makes 513 characters, one over the limit, so the final "z" is what the dots replace in
  // the log.
  const std::string longer = exact + "z";
  LanguageStream stream = make_response_stream(
      chunked_body({"data: " + exact + "\ndata:skipped\ndata: " + longer + "\n"}), ObjectErrors{});
  const std::vector<std::string> events = drain(stream);
  xlog::set_max_level(xlog::LevelFilter::error);
  EXPECT_THAT(events, ElementsAre("error:API error: Invalid response format",
                                  "error:API error: Invalid response format"));

  const std::vector<std::string> records = ai::testing::take_lines(*log, target);
  // Fatal, because the checks below index up to records[7].
  ASSERT_EQ(records.size(), 8u);
  EXPECT_EQ(records[0], "DEBUG " + exact);
  // Only the start is compared here, as the rest is the decoder's own wording.
  EXPECT_THAT(records[1], ::testing::StartsWith("ERROR error="));
  EXPECT_THAT(records[2], ::testing::StartsWith("ERROR response_error="));
  EXPECT_EQ(records[3], "ERROR response_text=" + exact);
  EXPECT_EQ(records[4], "DEBUG " + exact + "...");
  EXPECT_EQ(records[7], "ERROR response_text=" + exact + "...");
}

// The event names only the deepest cause, while the log record keeps the whole chain from the
// outer message down.
TEST(LineReaderLogs, TransportFailureIsLoggedAsAnErrorFromTheServer) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  const std::string target(kResponseStreamLog.name());
  xlog::set_max_level(xlog::LevelFilter::error);
  (void)ai::testing::take_lines(*log, target);
  LanguageStream stream = make_response_stream(chunked_body({}, chain(2)), ObjectErrors{});
  EXPECT_THAT(drain(stream), ElementsAre("error:Unexpected error: cause 2"));
  EXPECT_THAT(ai::testing::take_lines(*log, target),
              ElementsAre("ERROR Error from server, error=outer: cause 1: cause 2"));
}

// finish_line makes this error without a cause, so transport_failure has no reason to put in the
// event and the log record is where it can be found.
TEST(LineReaderLogs, ALineThatIsNotUtf8NamesItsReasonOnlyInTheRecord) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  const std::string target(kResponseStreamLog.name());
  xlog::set_max_level(xlog::LevelFilter::error);
  (void)ai::testing::take_lines(*log, target);
  LanguageStream stream = make_response_stream(chunked_body({"data: \xff\n"}), ObjectErrors{});
  EXPECT_THAT(drain(stream), ElementsAre("error:Unexpected error"));
  EXPECT_THAT(ai::testing::take_lines(*log, target),
              ElementsAre("ERROR Error from server, error=stream did not contain valid UTF-8"));
}

}  // namespace
}  // namespace ai::provider::xresponse

// Decoding a refused request's body into the provider's error payload, or the status text.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ai/provider/xresponse/response_error.h"
#include "default-http-client/testing/support.h"
#include "tests/support/log_capture.h"
#include "tests/support/stream_support.h"

namespace ai::provider::xresponse::response_error {
namespace {

using default_http_client::testing::block_on;

// Each test turns a status and a body into a response, has one of two decoders read it, and
// compares the resulting text with a literal. request_error is the path most tests share: it picks
// the decoder by Form, waits for it, and puts the prefix in front of the message. A body that does
// not fit the chosen form shows up as the status text. The logging test also depends on
// process-wide logger state, so it sets the level and empties the captured lines before it decodes
// anything.
http_client::Response refused(std::uint16_t status, http_client::AsyncBody body) {
  http_client::Response response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

// Picks the decoder: Object wants the error to be a record with a message, String wants it to be a
// plain string. The recorded 401 body gives its message under Object but "401 Unauthorized" under
// String.
enum class Form { Object, String };

// The request error a provider of that form reports, with its prefix.
std::string request_error(Form form, std::uint16_t status, http_client::AsyncBody body,
                          std::string_view prefix = "API error: ") {
  // Stays empty only if block_on gives no result, so a decode that never finished cannot pass for
  // one that fell back to the status text.
  std::optional<std::string> message;
  if (form == Form::Object) {
    auto record = block_on(response_error_from_http_response(refused(status, std::move(body))));
    // Copied into an owned string because the record the view comes from ends with this branch.
    if (record) message = std::string(record->message().view());
  } else {
    auto record =
        block_on(response_string_error_from_http_response(refused(status, std::move(body))));
    if (record) message = std::string(record->message().view());
  }
  // The prefix is joined on here, so the decoders must return their text without one; a doubled
  // prefix would fail the rows.
  return message ? std::string(prefix) + *message : "<did not finish>";
}

struct Row {
  const char* name;
  Form form;
  std::uint16_t status;
  std::string body;
  std::string expected;
};

TEST(ResponseError, BodyDecodesAsThePayloadOfItsFormOrGivesTheStatusText) {
  const std::string openai_401 = ai::testing::error_body_fixture("openai-401-invalid-api-key.json");
  // Near misses matter as much as matches here. A record may arrive as an array of its members, so
  // the outer brackets of [["in an array"]] hold the error and the inner ones its message. A
  // repeated member, a null message or a second document after the first rejects the whole body,
  // and no part of it is used.
  const Row rows[] = {
      {"object form, recorded 401", Form::Object, 401, openai_401,
       "API error: Incorrect API key provided: 4f9bb533************************cc24. You can "
       "find your API key at https://platform.openai.com/account/api-keys."},
      {"same body, string form", Form::String, 401, openai_401, "API error: 401 Unauthorized"},
      {"extra members beside the message", Form::Object, 529,
       ai::testing::error_body_fixture("anthropic-529-overloaded.json"), "API error: Overloaded"},
      {"recorded 400 with null members", Form::Object, 400,
       ai::testing::error_body_fixture("openai-400-unsupported-parameter-code-null.json"),
       "API error: Unsupported parameter: 'temperature' is not supported with this model."},
      {"string form", Form::String, 400, "{\"error\":\"model not loaded\"}",
       "API error: model not loaded"},
      {"object error for the string form", Form::String, 400, "{\"error\":{\"message\":\"m\"}}",
       "API error: 400 Bad Request"},
      {"record as an array of its members", Form::Object, 400, "[[\"in an array\"]]",
       "API error: in an array"},
      {"empty 500", Form::Object, 500, "", "API error: 500 Internal Server Error"},
      {"empty 500, string form", Form::String, 500, "", "API error: 500 Internal Server Error"},
      {"status without a reason phrase", Form::Object, 599, "",
       "API error: 599 <unknown status code>"},
      {"HTML from a proxy", Form::Object, 502, "<html><body>Bad gateway</body></html>",
       "API error: 502 Bad Gateway"},
      {"null message", Form::Object, 429, "{\"error\":{\"message\":null}}",
       "API error: 429 Too Many Requests"},
      {"message given twice", Form::Object, 400,
       "{\"error\":{\"message\":\"a\",\"message\":\"b\"}}", "API error: 400 Bad Request"},
      {"second document after the first", Form::Object, 404,
       "{\"error\":{\"message\":\"a\"}}{\"error\":{\"message\":\"b\"}}", "API error: 404 Not Found"},
      {"invalid UTF-8 counts as empty", Form::Object, 403,
       "{\"error\":{\"message\":\"\xff\"}}", "API error: 403 Forbidden"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The body is copied, not moved, because the streamed pass below needs the same bytes again.
    EXPECT_EQ(request_error(row.form, row.status, http_client::AsyncBody(row.body)), row.expected);
    // The same through a streamed body cut into small chunks.
    EXPECT_EQ(request_error(row.form, row.status,
                            ai::testing::chunked_body(ai::testing::cut_every(row.body, 3))),
              row.expected);
  }
}

TEST(ResponseError, AnthropicPrefixIsTheCallersChoice) {
  EXPECT_EQ(request_error(Form::Object, 500, http_client::AsyncBody(), "API Error: "),
            "API Error: 500 Internal Server Error");
}

TEST(ResponseError, BodyReadFailureDecodesWhatArrivedBeforeIt) {
  const std::string whole = "{\"error\":{\"message\":\"cut short\"}}";
  // The complete document came before the read error, so its message wins and "reset" appears
  // nowhere in the result.
  EXPECT_EQ(request_error(Form::Object, 500,
                          ai::testing::chunked_body({whole}, xstd::make_error("reset"))),
            "API error: cut short");
  // The first ten characters are {"error":{ and do not form a document, so only the status is left
  // to report.
  EXPECT_EQ(request_error(Form::Object, 500,
                          ai::testing::chunked_body({whole.substr(0, 10)}, xstd::make_error("reset"))),
            "API error: 500 Internal Server Error");
}

TEST(ResponseError, BodyLargerThanTheLimitIsNoPayload) {
  // The message alone fills the limit and the JSON around it adds 24 bytes. The body is well
  // formed, so its size is the only reason for the status text.
  std::string huge = "{\"error\":{\"message\":\"" + std::string(kMaxBodyBytes, 'm') + "\"}}";
  EXPECT_EQ(request_error(Form::Object, 413, http_client::AsyncBody(std::move(huge))),
            "API error: 413 Content Too Large");
}

TEST(ResponseError, LogsTheRecordAndTheBodyCutTo512Characters) {
  xlog::CaptureLogger* log = ai::testing::capture();
  if (log == nullptr) GTEST_SKIP() << "another logger is installed";
  // The string form is decoded below, yet its record is expected under this target, which carries
  // the object decoder's name.
  const std::string target =
      "ai::provider::xresponse::response_error::response_error_from_http_response";
  // The level must admit errors before the decode runs. The lines taken next are thrown away,
  // since records left by earlier tests would break the count of one.
  xlog::set_max_level(xlog::LevelFilter::error);
  (void)ai::testing::take_lines(*log, target);
  // 612 characters in all: 10 before the run of b, 600 of b, and 2 after. The logged body
  // therefore keeps 502 of them, while the logged message keeps 512.
  const std::string body = "{\"error\":\"" + std::string(600, 'b') + "\"}";
  // The caller still gets all 600 characters; only the log record is shortened.
  EXPECT_EQ(request_error(Form::String, 400, http_client::AsyncBody(body)),
            "API error: " + std::string(600, 'b'));
  const std::vector<std::string> records = ai::testing::take_lines(*log, target);
  ASSERT_EQ(records.size(), 1u);
  // The decoded message is remote text as well: the record shows it cut the same way.
  EXPECT_EQ(records[0], "ERROR response_error=ResponseStringError { error: \"" +
                            std::string(512, 'b') + "...\" }, body=" + body.substr(0, 512) + "...");
}

TEST(ResponseError, StatusTextNamesTheCodeAndItsReasonPhrase) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  // A code in the success range gets the same placeholder, so the phrase depends on the exact code
  // and not on its class.
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

}  // namespace
}  // namespace ai::provider::xresponse::response_error

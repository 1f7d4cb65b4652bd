// The diagnostic text of wire values, as the DEBUG log shows it.

#include "ai/provider/debug_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ai/language_stream.h"
#include "ai/provider/open_ai/language_model/responses_api/request/request.h"
#include "ai/provider/open_ai/language_model/responses_api/response/response_stream.h"

namespace ai::provider {
namespace {

namespace responses = open_ai::language_model::responses_api;

// The rendering of the value `json` decodes to as T.
template <typename T>
std::function<std::string()> decoded(std::string json) {
  // Captures the JSON by copy and decodes it only when the table loop calls the function, so a bad
  // decode shows up under the trace name of its own case.
  return [json] {
    xstd::Result<T> value = xjson::decode<T>(json);
    // A failed decode becomes ordinary text that differs from the expected rendering, so the
    // comparison reports the decoder's reason and the missing value is never read.
    if (!value) return "decode failed: " + value.error().to_string();
    return debug::debug_text(*value);
  };
}

// The counterpart of decoded for values built in C++ instead of read from JSON. T is deduced from
// the argument and decides the rendering: 0.1f stays a float and must print as 0.1, not with the
// extra digits it would show as a double. The lambda keeps its own copy, so temporaries may be
// passed.
template <typename T>
std::function<std::string()> shown(T value) {
  return [value] { return debug::debug_text(value); };
}

// Takes a view, so a std::string with an embedded NUL, as in the escapes case, keeps its full
// length; a plain C string would stop at the NUL.
xstd::SharedString S(std::string_view text) { return xstd::SharedString::copy_of(text); }

// One row of the table. render hides the type of the value behind std::function, which lets
// floats, JSON values and decoded wire records sit in one array.
struct Case {
  const char* name;
  std::function<std::string()> render;
  // An owned string, since some expectations are put together at run time from text96 and emoji96.
  std::string expected;
};

// Pins the exact text, as each rendering is compared as a whole string. A record prints as its
// name with the fields in braces, a missing optional as None and a present one as Some(...), a
// list in square brackets and a map in braces. To cover a new kind of value, add a row: values
// built in C++ go through shown, JSON through decoded.
TEST(DebugText, RendersEachKindOfValue) {
  // The longest text that is shown whole; with one more character, as in text96 + "b", the first
  // 96 are kept and dots follow.
  const std::string text96(96, 'a');
  std::string emoji96;
  // Each emoji takes four bytes, so this is 384 bytes but 96 characters. It must render whole,
  // which shows that the limit counts characters and not bytes.
  for (int i = 0; i < 96; ++i) emoji96 += "\xf0\x9f\x98\x80";
  // Some rows come in pairs around a limit. 0.0001 prints plainly but 0.00001 does not; an image
  // result of 8 characters is whole and one of 9 is cut to 8 plus dots. Other rows fix
  // distinctions that are easy to lose: the JSON string "none" is a present choice and gives
  // Some(None), not None; a filter value of 1 prints as Number(1.0), while 1 inside a plain JSON
  // value stays Number(1). The MCP authorization, its header values and the domain secret must
  // print as [redacted], with the header names kept.
  const Case cases[] = {
      // Scalars.
      {"float 0.0001 plain", shown(0.0001), "0.0001"},
      {"float 0.00001 scientific", shown(0.00001), "1e-5"},
      {"float 1e16 scientific", shown(1e16), "1e16"},
      {"float 2 keeps a decimal", shown(2.0), "2.0"},
      {"float with digits", shown(1.5e-7), "1.5e-7"},
      {"negative float", shown(-1234.5), "-1234.5"},
      {"zero", shown(0.0), "0.0"},
      {"f32 shortest digits", shown(0.1f), "0.1"},
      {"not a number", shown(std::nan("")), "NaN"},
      {"negative infinity", shown(-std::numeric_limits<double>::infinity()), "-inf"},
      {"signed integer", shown(std::int64_t{-1}), "-1"},
      {"boolean", shown(true), "true"},
      {"escapes", shown(S("q\"b\\n\nt\tr\rz" + std::string(1, '\0') + "\x01'")),
       R"("q\"b\\n\nt\tr\rz\0\u{1}'")"},
      {"combining mark escaped, other scripts kept",
       shown(S("e\xcc\x81 \xce\xb1\xe6\xbc\xa2")), "\"e\\u{301} \xce\xb1\xe6\xbc\xa2\""},
      {"empty list", shown(std::vector<std::int64_t>{}), "[]"},
      {"list", shown(std::vector<std::int64_t>{1, 2}), "[1, 2]"},
      {"absent", shown(std::optional<std::int64_t>()), "None"},
      // JSON values.
      {"json null", decoded<xjson::Value>("null"), "Null"},
      {"json object", decoded<xjson::Value>(R"({"k":true})"), R"(Object {"k": Bool(true)})"},
      {"json array", decoded<xjson::Value>(R"([1,2.5,"x",{}])"),
       R"(Array [Number(1), Number(2.5), String("x"), Object {}])"},
      // Shared error payload.
      {"stream error event", decoded<responses::response::Error>(
           R"({"code":"c","message":"m","type":"t","param":null,"sequence_number":-1})"),
       R"(Error { code: "c", message: "m", error_type: Some("t"), param: None, sequence_number: Some(-1) })"},
      // Output items.
      {"image result of 9 characters is cut",
       decoded<responses::response::OutputItem>(
           R"({"type":"image_generation_call","id":"ig","status":"completed","result":"123456789","size":"1024x1024"})"),
       R"(ImageGenerationCall(ImageGenerationCall { id: "ig", status: Completed, result: Some("12345678..."), revised_prompt: None, size: Some(_1024x1024), output_format: None, quality: None }))"},
      {"image result of 8 characters is whole",
       decoded<responses::response::ImageGenerationCall>(R"({"id":"ig","status":"completed","result":"12345678"})"),
       R"(ImageGenerationCall { id: "ig", status: Completed, result: Some("12345678"), revised_prompt: None, size: None, output_format: None, quality: None })"},
      {"image still generating",
       decoded<responses::response::ImageGenerationCall>(R"({"id":"ig","status":"generating"})"),
       R"(ImageGenerationCall { id: "ig", status: Generating, result: None, revised_prompt: None, size: None, output_format: None, quality: None })"},
      {"refusal inside a message",
       decoded<responses::response::OutputItem>(
           R"({"type":"message","id":"m","role":"assistant","status":"completed","content":[{"type":"refusal","refusal":"no"}]})"),
       R"(Message(OutputMessage { content: [Refusal { refusal: "no" }], id: "m", role: Assistant, status: Completed, phase: None }))"},
      {"reasoning with empty summary",
       decoded<responses::response::OutputItem>(R"({"type":"reasoning","id":"r","summary":[]})"),
       R"(Reasoning(Reasoning { id: "r", summary: [], status: None, content: None, encrypted_content: None }))"},
      {"log-probability bytes",
       decoded<responses::response::LogprobEntry>(
           R"({"token":"hi","bytes":[104,105],"logprob":-0.5,"top_logprobs":[]})"),
       R"(LogprobEntry { token: "hi", bytes: [104, 105], logprob: -0.5, top_logprobs: [] })"},
      {"computer move and screenshot",
       decoded<std::vector<responses::response::ComputerAction>>(
           R"([{"type":"move","x":10,"y":20},{"type":"screenshot"}])"),
       "[Move { x: 10, y: 20 }, Screenshot]"},
      {"empty map", decoded<responses::response::FileSearchResult>(R"({"attributes":{}})"),
       "FileSearchResult { attributes: Some({}), file_id: None, filename: None, score: None, text: None }"},
      // Tools and settings.
      {"tool choice none is present", decoded<std::optional<responses::request::ToolChoice>>(R"("none")"),
       "Some(None)"},
      {"tool choice mcp", decoded<responses::request::ToolChoice>(R"({"type":"mcp","server_label":"s"})"),
       R"(Mcp { server_label: "s", name: None })"},
      {"tool choice function", decoded<responses::request::ToolChoice>(R"({"type":"function","name":"f"})"),
       R"(Function("f"))"},
      {"reasoning settings", decoded<responses::request::Reasoning>(R"({"effort":"xhigh"})"),
       "Reasoning { effort: Some(XHigh), summary: None }"},
      {"file search filter",
       decoded<responses::request::Tool>(
           R"({"type":"file_search","vector_store_ids":["v"],"filters":{"key":"k","type":"eq","value":1}})"),
       R"(FileSearch(FileSearch { vector_store_ids: ["v"], filters: Some(Single(ComparisonFilter { key: "k", type: Equals, value: Number(1.0) })), max_num_results: None, ranking_options: None }))"},
      {"web search location",
       decoded<responses::request::Tool>(
           R"({"type":"web_search_preview","user_location":{"type":"approximate","city":"Oslo"}})"),
       R"(WebSearch(WebSearch { search_context_size: None, user_location: Some(UserLocation { type_: Approximate, city: Some("Oslo"), country: None, region: None, timezone: None }) }))"},
      {"mcp credentials are redacted",
       decoded<responses::request::Tool>(
           R"({"type":"mcp","server_label":"s","authorization":"sk-1","headers":{"X-Key":"sk-2"},"require_approval":"never"})"),
       R"(Mcp(McpTool { server_label: "s", allowed_tools: None, authorization: Some("[redacted]"), connector_id: None, headers: Some({"X-Key": "[redacted]"}), require_approval: Some(Simple("never")), server_description: None, server_url: None }))"},
      {"domain secret is redacted",
       decoded<responses::request::DomainSecret>(R"({"domain":"d","name":"N","value":"sk-3"})"),
       R"(DomainSecret { domain: "d", name: "N", value: "[redacted]" })"},
      // Conversation content.
      {"text of 96 characters is whole", shown(DeltaContent(S(text96))),
       "Text(\"" + text96 + "\")"},
      {"text of 97 characters is cut", shown(DeltaContent(S(text96 + "b"))),
       "Text(\"" + text96 + "...\")"},
      {"96 emoji are whole", shown(DeltaContent(S(emoji96))), "Text(\"" + emoji96 + "\")"},
      {"parts", shown(DeltaContent(std::vector<ContentPart>{
                    ContentPart(S("hi")), ContentPart(RemoteFile{S("https://a/b")}),
                    ContentPart(BytesFile{}),
                    ContentPart(LocalFile{S("/p"), std::nullopt, FileType::Png}),
                    ContentPart(Link{S("u"), S("c")})})),
       R"(Parts([Text { text: "hi" }, RemoteFile { remote_file: File { url: "https://a/b" } }, )"
       R"(BytesFile { bytes_file: BytesFile { bytes: "..." } }, )"
       R"(File { file: File { path: "/p", name: None, file_type: Png } }, Link { link: Link { url: "u", content: "c" } }]))"},
  };
  // The trace names the failing row, since all rows fail on the same source line. EXPECT_EQ does
  // not stop the loop, so one run shows each row that differs.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.render(), c.expected);
  }
}

// A stream event goes through decode_response_stream instead of decoded: the type
// "response.output_text.delta" selects the variant, and the rendering must begin with the name of
// that variant. Besides the name only the delta field is checked, so the order of the fields and
// the text of the others are left open.
TEST(DebugText, StreamEventRendersAsItsVariantWithFields) {
  xstd::Result<responses::response::ResponseStream> event = responses::response::decode_response_stream(
      R"({"type":"response.output_text.delta","item_id":"m","output_index":0,"content_index":0,"delta":"x","sequence_number":3})");
  // Has to be a fatal check: the next line dereferences the result, which holds no event after a
  // failed decode.
  ASSERT_TRUE(event.is_ok()) << event.error().to_string();
  const std::string text = debug::debug_text(*event);
  EXPECT_TRUE(text.starts_with("ResponseOutputTextDelta { ")) << text;
  EXPECT_NE(text.find(R"(delta: "x")"), std::string::npos) << text;
}

}  // namespace
}  // namespace ai::provider

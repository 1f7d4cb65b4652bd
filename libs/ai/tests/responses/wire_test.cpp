// Decoding of the Responses reply records: tags, presence, value ranges and the messages.

#include <gtest/gtest.h>

#include <string>

#include "ai/provider/open_ai/language_model/responses_api/request/request.h"
#include "ai/provider/open_ai/language_model/responses_api/response/stream_event.h"
#include "xjson/codec.h"

namespace ai::provider::open_ai::language_model::responses_api::response::wire_test {
namespace {

// Decodes `json` as T nested in another value (unions take integer tags there): "" when it
// decodes, else the message.
template <typename T>
std::string nested(std::string_view json) {
  // The text is parsed first and decoding starts from the root node, unlike `payload`, which hands
  // the text straight to the decoder. The difference shows in the table below: `{"type":12}` style
  // tags pass here, while `{"type":55,...}` given to `payload` is refused for being an integer.
  xstd::Result<xjson::Tree> tree = xjson::parse(json);
  // The prefix keeps malformed JSON in a row apart from a decoding error. No expected text starts
  // with it, so a typo in a row fails the test and can't match by accident.
  if (tree.is_err()) return "parse: " + tree.error().message();
  xstd::Result<T> value = xjson::decode<T>(tree->root());
  return value.is_ok() ? "" : value.error().message();
}

// Decodes `json` as a whole stream payload.
std::string payload(std::string_view json) {
  // Decoding straight from text makes the event the root value, where a union tag has to be a
  // string.
  xstd::Result<ResponseStream> event = xjson::decode<ResponseStream>(json);
  return event.is_ok() ? "" : event.error().message();
}

// One row of the table test: the input, the decoder that picks the target type, and the exact
// outcome. Rows for different types can share one array because each decoder has the same
// signature.
struct Case {
  // Not owned. A row built from a `std::string` borrows its buffer, so that string has to outlive
  // the table.
  const char* json;
  std::string (*decode)(std::string_view);
  std::string error;  // empty: decodes
};

// Each constant fixes T for `nested`, giving a plain function pointer that fits `Case::decode`.
// Rows for output items show that null is judged per field: a null `status` is accepted on
// `reasoning` but refused on `image_generation_call`. An extra member, such as `role` on
// `function_call`, is ignored.
constexpr auto item = &nested<OutputItem>;
// A content part also decodes from an array whose first element is the tag. The length in the
// message leaves the tag out: `["output_text","t",[]]` is reported as length 2 where 3 are
// expected, and adding a null makes it decode.
constexpr auto content = &nested<Content>;
constexpr auto response = &nested<Response>;
// Integer tags count from 0 in the order the error message lists the names, so `{"type":10}` is
// `shell` and 12 is the first value out of range.
constexpr auto tool = &nested<request::Tool>;
// A choice is either a bare string or an object with a `type`, and the two forms have separate
// name lists. That is why `{"type":"auto"}` fails although `auto` is a valid bare string.
constexpr auto choice = &nested<request::ToolChoice>;
// `format` is required even when `verbosity` is given, and an unknown member inside a format is
// ignored.
constexpr auto text_config = &nested<request::TextConfig>;
constexpr auto reasoning_option = &nested<request::Reasoning>;

// Members of a valid response without the enclosing braces, so a test can append one more member
// before closing the object.
const std::string kResponse =
    R"("id":"r","created_at":1,"model":"m","status":"completed","output":[],"parallel_tool_calls":true,"tools":[])";
// The `usage` object is left open here. Whoever uses it has to close both this object and the one
// around it.
const std::string kUsageStart = R"("usage":{"input_tokens":1,"output_tokens":2,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":3)";

// Messages are compared as whole strings, including the lists of variant names and the index
// bounds. Adding, renaming or reordering a variant therefore means updating the rows that quote
// its list.
TEST(ResponsesWire, DecodesExactlyWhatTheRulesAllow) {
  // The first closing brace ends `usage`, the second ends the response. `input_tokens_details` is
  // the member left out, and the row expects it to be named.
  const std::string r1 = "{" + kResponse + "," + kUsageStart + "}}";
  // Metadata values have to be strings, so the integer 1 is refused.
  const std::string r2 = "{" + kResponse + R"(,"metadata":{"a":1}})";
  // Written out in full because `output` differs from the shared members, and appending it would
  // give the object a second `output` key. The integer `temperature` and the null `usage` come
  // before the bad element, yet the expected message is about the null inside `output`.
  const std::string r3 =
      R"({"id":"r","created_at":1,"model":"m","status":"completed","parallel_tool_calls":true,"tools":[],"temperature":1,"usage":null,"output":[null]})";
  // Also written in full, since `status` is already among the shared members.
  const std::string r4 = R"({"id":"r","created_at":1,"model":"m","status":"done","output":[],"parallel_tool_calls":true,"tools":[]})";
  // An `error` object that is present needs its `message` as well as its `code`.
  const std::string r5 = "{" + kResponse + R"(,"error":{"code":"c"}})";
  // The tag may stand anywhere in the object: the first row has it last, and 12 selects
  // `mcp_call`, counting from `message` as 0. With 17 variants, 16 is the highest index and 17 is
  // refused. Tag names are case sensitive, so `Message` is unknown. A repeated `type` is an error
  // for output items, whereas a tool choice accepts it, as the last test shows.
  const Case cases[] = {
      // Output items: tags by name or index, duplicates, presence.
      {R"({"id":"a","arguments":"x","name":"n","server_label":"s","type":12})", item, ""},
      {R"({"type":17})", item, "invalid value: integer `17`, expected variant index 0 <= i < 17"},
      {R"({"type":true})", item, "invalid type: boolean `true`, expected variant identifier"},
      {R"({"type":"Message"})", item,
       "unknown variant `Message`, expected one of `message`, `file_search_call`, `function_call`, "
       "`web_search_call`, `computer_call`, `image_generation_call`, `reasoning`, "
       "`code_interpreter_call`, `local_shell_call`, `shell_call`, `shell_call_output`, "
       "`apply_patch_call`, `mcp_call`, `mcp_list_tools`, `custom_tool_call`, "
       "`apply_patch_call_output`, `mcp_approval_request`"},
      {R"({"type":"reasoning","type":"reasoning","id":"a","summary":[]})", item, "duplicate field `type`"},
      {R"({"id":"a","server_label":"s","type":"mcp_list_tools"})", item, "missing field `tools`"},
      {R"([])", item, "missing field `type`"},
      {R"(null)", item, "invalid type: null, expected internally tagged enum OutputItem"},
      {R"({"type":"function_call","arguments":"{}","call_id":"c","name":"f","role":"user"})", item, ""},
      {R"({"type":"function_call","arguments":{},"call_id":"c","name":"f"})", item,
       "invalid type: map, expected a string"},
      {R"({"type":"function_call","arguments":"","call_id":"c","name":"f","status":"failed"})", item,
       "unknown variant `failed`, expected one of `in_progress`, `completed`, `incomplete`"},
      {R"({"type":"reasoning","id":"a","summary":null})", item,
       "invalid type: null, expected a sequence"},
      {R"({"type":"reasoning","id":"a","summary":[{"text":"t","type":"summary_text"}],"status":null})", item, ""},
      {R"({"type":"reasoning","id":"a","summary":[{"type":"reasoning_text","text":"t"}]})", item,
       "unknown variant `reasoning_text`, expected `summary_text`"},
      {R"({"type":"image_generation_call","id":"a","status":null})", item,
       "invalid type: null, expected string or map"},
      {R"({"type":"image_generation_call","id":"a","status":"completed","size":"AUTO"})", item,
       "unknown variant `AUTO`, expected one of `1024x1024`, `1024x1536`, `1536x1024`, `auto`"},
      {R"({"type":"web_search_call","id":"a","status":"searching","action":{"type":"search"}})", item, ""},
      {R"({"type":"web_search_call","id":"a","status":"done","action":{"type":"search","sources":[{"type":"url"}]}})", item,
       "missing field `url`"},
      {R"({"type":"web_search_call","id":"a","status":"done","action":{"type":"search","sources":[{"type":"file"}]}})", item,
       "unknown variant `file`, expected `url` or `api`"},
      {R"({"type":"mcp_call","id":"a","arguments":"x","name":"n","server_label":"s","output":{}})", item,
       "invalid type: map, expected a string"},
      {R"({"type":"custom_tool_call","call_id":"c","name":"n"})", item, "missing field `input`"},
      {R"({"type":"message","id":"m","role":"system","status":"completed","content":[]})", item,
       "unknown variant `system`, expected `user` or `assistant`"},
      // Content parts and annotations.
      {R"({"type":"output_text","text":"t"})", content, "missing field `annotations`"},
      {R"({"type":"output_text","text":"t","annotations":null})", content,
       "invalid type: null, expected a sequence"},
      {R"(["output_text","t",[],null])", content, ""},
      {R"(["output_text","t",[]])", content,
       "invalid length 2, expected struct variant Content::OutputText with 3 elements"},
      {R"({"type":2})", content, "invalid value: integer `2`, expected variant index 0 <= i < 2"},
      {R"({"type":"output_text","text":"t","annotations":[{"type":"url_citation","end_index":1,"start_index":0,"url":"u"}]})", content,
       "missing field `title`"},
      {R"({"type":"output_text","text":"t","annotations":[{"type":"file_path","file_id":"f","index":-1}]})", content,
       "invalid value: integer `-1`, expected u64"},
      {R"({"type":"output_text","text":"t","annotations":[],"logprobs":[{"token":"a","bytes":[256],"logprob":-2,"top_logprobs":[]}]})", content,
       "invalid value: integer `256`, expected u8"},
      // The response object.
      {r1.c_str(), response, "missing field `input_tokens_details`"},
      {r2.c_str(), response, "invalid type: integer `1`, expected a string"},
      {r3.c_str(), response, "invalid type: null, expected internally tagged enum OutputItem"},
      {r4.c_str(), response,
       "unknown variant `done`, expected one of `completed`, `failed`, `in_progress`, `cancelled`, "
       "`queued`, `incomplete`"},
      {r5.c_str(), response, "missing field `message`"},
      // Tools.
      {R"({"type":10})", tool, ""},
      {R"({"type":12})", tool, "invalid value: integer `12`, expected variant index 0 <= i < 12"},
      {R"({"type":"web_search_preview_2025_03_11"})", tool,
       "unknown variant `web_search_preview_2025_03_11`, expected one of `function`, `file_search`, "
       "`computer_use_preview`, `web_search_preview`, `web_search`, `image_generation`, `mcp`, "
       "`code_interpreter`, `custom`, `local_shell`, `shell`, `apply_patch`"},
      {R"({"type":"function","name":"f","parameters":null})", tool, "missing field `strict`"},
      {R"({"type":"code_interpreter","container":null})", tool,
       "data did not match any variant of untagged enum CodeInterpreterContainer"},
      {R"({"type":"image_generation","output_compression":256})", tool,
       "invalid value: integer `256`, expected u8"},
      {R"({"type":"web_search","user_location":{"type":"exact"}})", tool,
       "unknown variant `exact`, expected `approximate`"},
      {R"({"type":"mcp","server_label":"s","allowed_tools":"x"})", tool,
       "data did not match any variant of untagged enum McpAllowedTools"},
      {R"({"type":"custom","name":"n","format":{"type":"grammar","syntax":"Lark","definition":"d"}})", tool,
       "unknown variant `Lark`, expected `lark` or `regex`"},
      // Tool choice.
      {R"("Required")", choice, "unknown variant `Required`, expected one of `none`, `auto`, `required`"},
      {R"({"type":"auto"})", choice,
       "unknown variant `auto`, expected one of `file_search`, `web_search_preview`, "
       "`web_search_preview_2025_03_11`, `computer_use_preview`, `code_interpreter`, "
       "`image_generation`, `function`, `mcp`, `custom`, `apply_patch`, `shell`, `allowed_tools`"},
      {R"({"type":"function","name":7})", choice, "missing field `name`"},
      {R"(1)", choice, "invalid type: integer `1`, expected string or struct"},
      // Text and reasoning options.
      {R"({"verbosity":"high"})", text_config, "missing field `format`"},
      {R"({"format":{"type":"json_schema","schema":{},"name":"n"}})", text_config, "missing field `description`"},
      {R"({"format":{"type":"json_object","extra":1}})", text_config, ""},
      {R"({"effort":"maximum"})", reasoning_option,
       "unknown variant `maximum`, expected one of `none`, `minimal`, `low`, `medium`, `high`, `xhigh`"},
      // Stream payloads: the root takes string tags only, and every group member is required.
      {R"({"type":"error","code":null,"message":"m"})", payload, "invalid type: null, expected a string"},
      {R"({"type":"error","code":"c","message":"m","param":null})", payload, ""},
      {R"({"type":55,"code":"c","message":"m"})", payload, "invalid type: integer `55`, expected variant identifier"},
      {R"({"item_id":"i","output_index":0,"content_index":0,"delta":"d","type":"response.output_text.delta"})", payload,
       "missing field `sequence_number`"},
      {R"({"type":"response.refusal.delta","delta":"d","item_id":"i","output_index":[1]})", payload, ""},
      {R"(["response.output_item.added",{"type":"reasoning","id":"a","summary":[]},0])", payload,
       "invalid length 2, expected struct variant ResponseStream::ResponseOutputItemAdded with 3 elements"},
  };
  for (const Case& c : cases) {
    // Adds the row's JSON to a failure report, since the line number is the same for each row.
    SCOPED_TRACE(c.json);
    // A non-fatal check, so one wrong row doesn't hide the results of the rows after it.
    EXPECT_EQ(c.decode(c.json), c.error);
  }
}

// Decodes `json` as T and writes it back (through `wrap`), or answers the decoding error.
template <typename T, typename Wrap>
std::string round_trip(std::string_view json, Wrap wrap) {
  // The tree is kept in a local so that it outlives the decoding that walks its nodes.
  xstd::Result<xjson::Tree> tree = xjson::parse(json);
  if (tree.is_err()) return "parse: " + tree.error().message();
  xstd::Result<T> value = xjson::decode<T>(tree->root());
  // The decoded value is moved into `wrap`, and what `wrap` returns is encoded. This lets a test
  // read one type and write another. Failures carry the "error: " prefix, so a single expected
  // string can hold either outcome.
  return value.is_ok() ? xjson::encode(wrap(std::move(*value))) : "error: " + value.error().message();
}

// The union has no tag, so the shape decides. An object with `key`, `type`, `value` and also
// `filters` is taken as a comparison, and `filters` is dropped on writing. With `key` and `value`
// absent, it falls through to the compound form. When neither fits, the message names just the
// union and not the reason each attempt failed.
TEST(ResponsesWire, FileSearchFiltersTryAComparisonThenACompound) {
  // Identity wrap: the filter is written back as the type it was read as.
  const auto filters = [](std::string_view json) {
    return round_trip<request::FileSearchFilters>(json, [](request::FileSearchFilters f) { return f; });
  };
  // The outputs also pin the written form: the number 1 comes back as `1.0`, a compound puts
  // `filters` before `type`, and the array `["k","nin",["v"]]` comes back as an object with named
  // members.
  const struct {
    const char* json;
    const char* out;  // written back, or "error: " and the message
  } rows[] = {
      {R"({"type":"and","filters":[]})", R"({"filters":[],"type":"and"})"},
      {R"({"key":"k","type":"eq","value":1,"filters":[]})", R"({"key":"k","type":"eq","value":1.0})"},
      {R"({"type":"or","filters":[{"key":"a","type":"in","value":["x","y"]},{"type":"and","filters":[{"key":"b","type":"gte","value":true}]}]})",
       R"({"filters":[{"key":"a","type":"in","value":["x","y"]},{"filters":[{"key":"b","type":"gte","value":true}],"type":"and"}],"type":"or"})"},
      {R"(["k","nin",["v"]])", R"({"key":"k","type":"nin","value":["v"]})"},
      {R"({})", "error: data did not match any variant of untagged enum FileSearchFilters"},
      {R"({"key":"k","type":"and","value":1})", "error: data did not match any variant of untagged enum FileSearchFilters"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(filters(row.json), row.out);
  }
  // The same union as a member of a tool: a compound holding a comparison decodes, along with a
  // `max_num_results` of 255. An empty object fails with the union's own message, passed up
  // unchanged.
  EXPECT_EQ(nested<request::Tool>(R"({"type":"file_search","vector_store_ids":["v"],"filters":{"type":"and","filters":[{"key":"a","type":"eq","value":"x"}]},"max_num_results":255})"), "");
  EXPECT_EQ(nested<request::Tool>(R"({"type":"file_search","vector_store_ids":[],"filters":{}})"),
            "data did not match any variant of untagged enum FileSearchFilters");
}

// The call is read as a bare `ComputerCall`, with no `type` in the input, and written as an input
// item, which puts `"type":"computer_call"` in front. Unused members are dropped on the way, such
// as `x` and `y` on a `screenshot` action.
TEST(ResponsesWire, TheComputerCallItemIsReadStrictlyAndWrittenInItsOwnOrder) {
  // Wrapping in `request::InputItem` is what adds the tag to the output. Encoding goes through the
  // wrapper, not through `ComputerCall` directly.
  const auto call = [](std::string_view json) {
    return round_trip<ComputerCall>(json, [](ComputerCall c) { return request::InputItem(std::move(c)); });
  };
  // Both arguments are spliced in as raw JSON, so a caller can pass `null` for the checks to test
  // that null is refused where a list is expected.
  const auto with_action = [](std::string action, std::string checks = "[]") {
    return R"({"id":"c","action":)" + action + R"(,"call_id":"k","pending_safety_checks":)" + checks +
           R"(,"status":"completed"})";
  };
  // The expected text for a successful row. It mirrors `with_action` with the tag added, so the
  // two have to be kept in step.
  const auto written = [](std::string action, std::string checks = "[]") {
    return R"({"type":"computer_call","id":"c","action":)" + action + R"(,"call_id":"k","pending_safety_checks":)" +
           checks + R"(,"status":"completed"})";
  };
  // These rows own their strings, because both columns are assembled at run time. A null `code` in
  // a safety check is left out when written, and a drag point given as `[3,4]` is written as
  // `{"x":3,"y":4}`. A point with three elements is refused, and so is a negative scroll distance.
  const struct {
    std::string json;
    std::string out;
  } rows[] = {
      {with_action(R"({"x":1,"type":"screenshot","y":2})", R"([{"id":"s","code":null}])"),
       written(R"({"type":"screenshot"})", R"([{"id":"s"}])")},
      {with_action(R"({"type":"drag","path":[{"x":1,"y":2},[3,4]]})"),
       written(R"({"type":"drag","path":[{"x":1,"y":2},{"x":3,"y":4}]})")},
      {with_action(R"({"y":2,"x":1,"button":"wheel","type":"click"})"), written(R"({"type":"click","button":"wheel","x":1,"y":2})")},
      {with_action(R"({"type":"keypress","keys":[]})"), written(R"({"type":"keypress","keys":[]})")},
      {with_action(R"({"type":"wait"})"), written(R"({"type":"wait"})")},
      {with_action(R"({"type":"click","x":1,"y":2})"), "error: missing field `button`"},
      {with_action(R"({"type":"scroll","scroll_x":0,"scroll_y":-100,"x":1,"y":1})"),
       "error: invalid value: integer `-100`, expected u64"},
      {with_action(R"({"type":"drag","path":[[1,2,3]]})"), "error: invalid length 3, expected 2 elements in sequence"},
      {with_action(R"({"type":"keypress","keys":null})"), "error: invalid type: null, expected a sequence"},
      {with_action(R"({"type":"key_press","keys":[]})"),
       "error: unknown variant `key_press`, expected one of `click`, `double_click`, `drag`, `keypress`, `move`, "
       "`screenshot`, `scroll`, `type`, `wait`"},
      {with_action(R"({"type":"wait"})", "null"), "error: invalid type: null, expected a sequence"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    EXPECT_EQ(call(row.json), row.out);
  }
}

// The tag `error` selects the variant and is consumed there. It must not also turn up as the
// event's own `error_type`.
TEST(ResponsesWire, TheErrorEventNeverTakesItsTypeFromTheTag) {
  xstd::Result<ResponseStream> event =
      xjson::decode<ResponseStream>(R"({"type":"error","code":"c","message":"m","param":null})");
  // Fatal, because the next line dereferences the result.
  ASSERT_TRUE(event.is_ok());
  // `std::get` throws if another alternative is held, which would fail the test. The reference
  // points into `event`.
  const Error& error = std::get<ResponseStream::kError>(*event);
  // Would hold "error" if the tag were also passed on to the member.
  EXPECT_EQ(error.error_type, std::nullopt);
  // An explicit null reads as an empty optional.
  EXPECT_EQ(error.param, std::nullopt);
  EXPECT_EQ(error.message.view(), "m");
}

// A repeated `type` is accepted here and the later one wins, so `file_search` followed by `shell`
// is written as `shell`. The key order of the output depends on the form: `function` and `mcp`
// write `type` first, `allowed_tools` writes it last.
TEST(ResponsesWire, ToolChoiceReadsTheLaterTypeAndWritesItsOwnForms) {
  struct RoundTrip {
    const char* json;
    const char* written;
  };
  // A bare string stays a bare string, and a null `name` is left out. For `allowed_tools`, an
  // object given as `tools` decodes and is written as an empty array, while an array keeps its
  // elements.
  const RoundTrip cases[] = {
      {R"("required")", R"("required")"},
      {R"({"type":"file_search","type":"shell"})", R"({"type":"shell"})"},
      {R"({"type":"mcp","server_label":"s","name":null})", R"({"type":"mcp","server_label":"s"})"},
      {R"({"type":"allowed_tools","mode":"auto","tools":{"a":1}})",
       R"({"mode":"auto","tools":[],"type":"allowed_tools"})"},
      {R"({"type":"allowed_tools","mode":"auto","tools":[{"type":"shell"}]})",
       R"({"mode":"auto","tools":[{"type":"shell"}],"type":"allowed_tools"})"},
      {R"({"name":"f","type":"function"})", R"({"type":"function","name":"f"})"},
  };
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.json);
    xstd::Result<xjson::Tree> tree = xjson::parse(c.json);
    // Fatal checks guard the dereferences below. Unlike the other loops, a row that fails to parse
    // or decode ends the test, so later rows don't run.
    ASSERT_TRUE(tree.is_ok());
    // This local hides the decoder constant of the same name for the rest of the loop body.
    xstd::Result<request::ToolChoice> choice = xjson::decode<request::ToolChoice>(tree->root());
    ASSERT_TRUE(choice.is_ok()) << choice.error().to_string();
    EXPECT_EQ(xjson::encode(*choice), c.written);
  }
}

}  // namespace
}  // namespace ai::provider::open_ai::language_model::responses_api::response::wire_test

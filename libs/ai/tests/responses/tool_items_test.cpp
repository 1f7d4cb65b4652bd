// The hosted tools' call items and tool definitions of the Responses API: read from a reply and
// written back into a request. Written forms are compared as JSON values, member order included.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>
#include <variant>

#include "ai/provider/open_ai/language_model/responses_api/request/request.h"
#include "xjson/codec.h"

namespace ai::provider::open_ai::language_model::responses_api::response::tool_items_test {
namespace {

using xstd::SharedString;

// Decodes `json` as T nested in a larger value, then writes it back through `send`: the written
// JSON, or "error: " and the decoding message.
template <typename T, typename Send>
std::string read_and_write(std::string_view json, Send send) {
  // The text is parsed first and the value is then decoded from the root node of the tree. A row
  // that is not valid JSON gives text starting with "parse: ", which matches neither written JSON
  // nor an expected "error: " message, so a typing slip in a row fails instead of passing as a
  // refused value.
  xstd::Result<xjson::Tree> tree = xjson::parse(json);
  if (tree.is_err()) return "parse: " + tree.error().message();
  xstd::Result<T> value = xjson::decode<T>(tree->root());
  return value.is_ok() ? send(std::move(*value)) : "error: " + value.error().message();
}

// An output item of a reply, sent back as an input item.
std::string sent_back(std::string_view json) {
  return read_and_write<OutputItem>(json, [](OutputItem item) {
    // The visitor gets the held alternative by reference, and its branch is chosen at compile
    // time, once for each kind an OutputItem can hold. The cast at the end hands std::visit the
    // variant that OutputItem is built on.
    return std::visit(
        [](auto& kind) -> std::string {
          // A kind that a request does not take has no conversion to InputItem, so the
          // construction must sit in a discarded branch for the code to compile. Such a kind gives
          // a plain sentence instead. As that does not start with a brace, expect_written compares
          // it as text and the row fails with the sentence in its message.
          if constexpr (std::is_constructible_v<request::InputItem, decltype(kind)>) {
            return xjson::encode(request::InputItem(std::move(kind)));
          } else {
            return "not an input item";
          }
        },
        static_cast<OutputItem::variant&>(item));
  });
}

// A tool definition as a response lists it, written into a request.
std::string tool(std::string_view json) {
  return read_and_write<request::Tool>(json, [](request::Tool t) { return xjson::encode(t); });
}

struct Row {
  std::string json;
  std::string out;  // the written JSON, or "error: " and the message
};

// Equal as JSON values: same kinds (2.0 is not 2), same members in the same order.
void expect_written(const std::string& written, const std::string& expected) {
  // Text is compared as it stands when an error is expected or when something other than an object
  // came out. An unexpected error, say "error: missing field `path`" where JSON was due, thus
  // shows both strings instead of failing to decode. An object where an object was expected goes
  // on to the comparison by value.
  if (expected.starts_with("error: ") || !written.starts_with("{")) {
    EXPECT_EQ(written, expected);
    return;
  }
  xstd::Result<xjson::Value> got = xjson::decode<xjson::Value>(written);
  xstd::Result<xjson::Value> want = xjson::decode<xjson::Value>(expected);
  // Both must have decoded before either is dereferenced. A failed ASSERT leaves this function but
  // not the calling test, so the remaining rows still run.
  ASSERT_TRUE(got.is_ok() && want.is_ok()) << written << "\n" << expected;
  EXPECT_TRUE(*got == *want) << "written:  " << written << "\nexpected: " << expected;
}

// Taking the array by reference lets the compiler work out the number of rows. The tests pass
// sent_back or tool as write, so items and tool definitions go through the same checks.
template <std::size_t N>
void check(const Row (&rows)[N], std::string (*write)(std::string_view)) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    const std::string written = write(row.json);
    expect_written(written, row.out);
    // What was written reads back as the same record.
    if (!row.out.starts_with("error: ")) {
      // The second pass compares plain text, since the same encoder wrote both. It shows that the
      // written form is stable: an operation given as an array, or a tag given as a number,
      // becomes a named object once and then stays as it is. Rows that expect an error have no
      // JSON to read again.
      EXPECT_EQ(write(written), written);
    }
  }
}

// Null is taken for the optional id, which is then left out when written, but not for call_id,
// which must be a string. A null call_id and a missing one give different messages. Each record
// has its own statuses: a call may be in_progress or completed, its output completed or failed, so
// in_progress passes in the first and is refused in the second.
TEST(ResponsesToolItems, ApplyPatchCallsAndTheirOutputs) {
  // An operation can be an object with its type in any place, or an array with the tag first and
  // the fields in order, as in ["create_file","n.txt","+n"]. The tag may also be a number that
  // counts the kinds from 0 in the order the error message lists them: create_file, delete_file,
  // update_file, so 2 reads as update_file. A diff on delete_file is dropped like an unknown
  // member, while a second type is an error even with the same value.
  const Row rows[] = {
      {R"({"type":"apply_patch_call","id":null,"call_id":"c","status":"completed",
           "operation":{"path":"a.txt","diff":"+x","type":"update_file"}})",
       R"({"type":"apply_patch_call","call_id":"c",
           "operation":{"type":"update_file","path":"a.txt","diff":"+x"},"status":"completed"})"},
      {R"({"type":"apply_patch_call","id":"i","call_id":"c","status":"in_progress",
           "operation":{"type":"delete_file","path":"p","diff":"ignored"}})",
       R"({"type":"apply_patch_call","id":"i","call_id":"c",
           "operation":{"type":"delete_file","path":"p"},"status":"in_progress"})"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed",
           "operation":["create_file","n.txt","+n"]})",
       R"({"type":"apply_patch_call","call_id":"c",
           "operation":{"type":"create_file","path":"n.txt","diff":"+n"},"status":"completed"})"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"incomplete",
           "operation":{"type":"delete_file","path":"p"}})",
       "error: unknown variant `incomplete`, expected `in_progress` or `completed`"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed",
           "operation":{"type":"create_file","path":"p"}})",
       "error: missing field `diff`"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed",
           "operation":{"type":"update_file","diff":"d"}})",
       "error: missing field `path`"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed",
           "operation":{"type":"delete_file","path":"p","type":"delete_file"}})",
       "error: duplicate field `type`"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed","operation":null})",
       "error: invalid type: null, expected internally tagged enum PatchOperation"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed",
           "operation":{"type":"rename_file","path":"p"}})",
       "error: unknown variant `rename_file`, expected one of `create_file`, `delete_file`, "
       "`update_file`"},
      {R"({"type":"apply_patch_call","call_id":null,"status":"completed",
           "operation":{"type":"delete_file","path":"p"}})",
       "error: invalid type: null, expected a string"},
      {R"({"type":"apply_patch_call","status":"completed",
           "operation":{"type":"delete_file","path":"p"}})",
       "error: missing field `call_id`"},
      {R"({"type":"apply_patch_call","call_id":"c","status":"completed",
           "operation":{"type":2,"path":"p","diff":"d"}})",
       R"({"type":"apply_patch_call","call_id":"c",
           "operation":{"type":"update_file","path":"p","diff":"d"},"status":"completed"})"},
      {R"({"type":"apply_patch_call_output","id":null,"call_id":"c","status":"failed"})",
       R"({"type":"apply_patch_call_output","call_id":"c","status":"failed"})"},
      {R"({"output":"done","status":"completed","call_id":"c","id":"o",
           "type":"apply_patch_call_output"})",
       R"({"type":"apply_patch_call_output","id":"o","call_id":"c","status":"completed",
           "output":"done"})"},
      {R"({"type":"apply_patch_call_output","call_id":"c","status":"in_progress"})",
       "error: unknown variant `in_progress`, expected `completed` or `failed`"},
      {R"({"type":"apply_patch_call_output","call_id":"c"})", "error: missing field `status`"},
  };
  check(rows, sent_back);
}

// The records differ in how they write what is absent: a shell call leaves out a missing or null
// environment, whereas a local shell call writes its status as null when it has none. The optional
// members of the local action, such as env and user, are still left out.
TEST(ResponsesToolItems, ShellCallsTheirOutputsAndLocalShellCalls) {
  // Has no opening brace and no action, and puts call_id and status ahead of it. The rows add the
  // braces and an action of their own.
  const std::string call = R"("type":"shell_call","id":"s","call_id":"c","status":"completed",)";
  const std::string commands = R"("action":{"commands":["ls","pwd"]})";
  // The closing brace is left off so that a row can add an environment after status, its place in
  // the written order. The action stands ahead of call_id here although the input has it last: the
  // encoder follows its own order and not that of the input.
  const std::string written_call =
      R"({"type":"shell_call","id":"s","action":{"commands":["ls","pwd"]},"call_id":"c",)"
      R"("status":"completed")";
  // Serves as the start of both the input and the expected text, because its members already stand
  // in the written order.
  const std::string output =
      R"({"type":"shell_call_output","id":"o","call_id":"c","status":"completed",)";
  const std::string local = R"({"type":"local_shell_call","id":"l","call_id":"c",)";
  const std::string written_local = R"({"type":"local_shell_call","id":"l",)";
  // The numbers show the ranges: timeout_ms takes 0 but not -1, being unsigned, while exit_code
  // takes -1 but neither 1.5 nor 9223372036854775808, which is 2^63 and one past the signed limit.
  // An output entry given as an array reads outcome, stderr, stdout in this order, so "first"
  // becomes stderr. An env map with A twice keeps the last value, "2", unlike a record, where a
  // repeated field is an error. The tag 1 stands for container_reference, the second of the two
  // environments a call knows.
  const Row rows[] = {
      // Shell calls.
      {"{" + call + commands + "}", written_call + "}"},
      {"{" + call + commands + R"(,"environment":null})", written_call + "}"},
      {"{" + call + commands + R"(,"environment":{"type":"local","container_id":"k"}})",
       written_call + R"(,"environment":{"type":"local"}})"},
      {"{" + call + commands +
           R"(,"environment":{"container_id":"k","type":"container_reference"}})",
       written_call + R"(,"environment":{"type":"container_reference","container_id":"k"}})"},
      {"{" + call + commands + R"(,"environment":{"type":"container_auto"}})",
       "error: unknown variant `container_auto`, expected `local` or `container_reference`"},
      {"{" + call + commands + R"(,"environment":{"type":"container_reference"}})",
       "error: missing field `container_id`"},
      {"{" + call + R"("action":{"timeout_ms":0,"commands":[],"max_output_length":10}})",
       R"({"type":"shell_call","id":"s","action":{"commands":[],"max_output_length":10,)"
       R"("timeout_ms":0},"call_id":"c","status":"completed"})"},
      {"{" + call + R"("action":{"commands":["ls"],"timeout_ms":-1}})",
       "error: invalid value: integer `-1`, expected u64"},
      {"{" + call + R"("action":"ls"})",
       "error: invalid type: string \"ls\", expected struct ShellAction"},
      {"{" + call + commands + R"(,"environment":"local"})",
       "error: invalid type: string \"local\", expected internally tagged enum ShellEnvironment"},
      {"{" + call + commands + R"(,"environment":{"type":1,"container_id":"k"}})",
       written_call + R"(,"environment":{"type":"container_reference","container_id":"k"}})"},
      {R"({"type":"shell_call","id":"s","call_id":"c",)" + commands + "}",
       "error: missing field `status`"},
      // Their outputs.
      {output + R"("output":[]})", output + R"("output":[]})"},
      {output + R"("output":null})", "error: invalid type: null, expected a sequence"},
      {output + R"("max_output_length":5,"output":[{"outcome":{"type":"timeout","exit_code":3},)"
                R"("stdout":"o","stderr":"e"}]})",
       output + R"("max_output_length":5,"output":[{"outcome":{"type":"timeout"},"stderr":"e",)"
                R"("stdout":"o"}]})"},
      {output + R"("output":[[{"exit_code":-1,"type":"exit"},"first","second"]]})",
       output + R"("output":[{"outcome":{"type":"exit","exit_code":-1},"stderr":"first",)"
                R"("stdout":"second"}]})"},
      {output +
           R"("output":[{"outcome":{"type":"exit","exit_code":1.5},"stderr":"","stdout":""}]})",
       "error: invalid type: floating point `1.5`, expected i64"},
      {output + R"("output":[{"outcome":{"type":"exit","exit_code":9223372036854775808},)"
                R"("stderr":"","stdout":""}]})",
       "error: invalid value: integer `9223372036854775808`, expected i64"},
      {output + R"("output":[{"outcome":{"type":"exit"},"stderr":"","stdout":""}]})",
       "error: missing field `exit_code`"},
      {output + R"("output":[{"outcome":{"type":"killed"},"stderr":"","stdout":""}]})",
       "error: unknown variant `killed`, expected `timeout` or `exit`"},
      {output + R"("output":["x"]})",
       "error: invalid type: string \"x\", expected struct ShellCallOutputContent"},
      {output + R"("output":[{"outcome":"exit","stderr":"","stdout":""}]})",
       "error: invalid type: string \"exit\", expected internally tagged enum ShellOutcome"},
      // Local shell calls: the status is optional and written as null when there is none.
      {local + R"("action":{"command":["ls"],"type":"exec"}})",
       written_local + R"("action":{"command":["ls"],"type":"exec"},"call_id":"c","status":null})"},
      {local + R"("status":null,"action":{"type":"exec","command":["ls"],"env":{"A":"1","A":"2"},)"
               R"("working_directory":"/w","user":"u","timeout_ms":7}})",
       written_local + R"("action":{"command":["ls"],"env":{"A":"2"},"type":"exec","timeout_ms":7,)"
                       R"("user":"u","working_directory":"/w"},"call_id":"c","status":null})"},
      {local + R"("status":"incomplete","action":{"command":["ls"],"type":"exec"}})",
       written_local +
           R"("action":{"command":["ls"],"type":"exec"},"call_id":"c","status":"incomplete"})"},
      {local + R"("action":{"command":["ls"]}})", "error: missing field `type`"},
      {local + R"("action":{"command":["ls"],"type":"exec","env":["A"]}})",
       "error: invalid type: sequence, expected a map"},
      {local + R"("action":"ls"})",
       "error: invalid type: string \"ls\", expected struct LocalShellAction"},
      {local + R"("action":[["ls"],null,"exec",null,null,null]})",
       written_local + R"("action":{"command":["ls"],"type":"exec"},"call_id":"c","status":null})"},
  };
  check(rows, sent_back);
}

// Absent code and outputs are both written as null and not left out, and an empty outputs list
// stays an empty list, so "not given" and "none" remain distinct after a round trip. The status
// has no such freedom: it must be one of the five names, and null is refused.
TEST(ResponsesToolItems, CodeInterpreterCalls) {
  const std::string call = R"({"type":"code_interpreter_call","id":"i","container_id":"k",)";
  // Ends at id because code comes next in the written order, before container_id.
  const std::string written = R"({"type":"code_interpreter_call","id":"i",)";
  // An unknown member such as extra is skipped, but a known one given twice is an error. An output
  // keeps just what its type defines: logs drops a url, and an image that has logs in place of its
  // url fails. The last row gives the whole record as an array in the written order: type, id,
  // code, container_id, outputs, status. The null in third place is therefore an absent code.
  const Row rows[] = {
      {call + R"("status":"interpreting","extra":[1]})",
       written + R"("code":null,"container_id":"k","outputs":null,"status":"interpreting"})"},
      {call + R"("status":"failed","code":null,"outputs":[]})",
       written + R"("code":null,"container_id":"k","outputs":[],"status":"failed"})"},
      {call + R"("status":"completed","code":"print 1","outputs":[)"
              R"({"logs":"1\n","type":"logs","url":"ignored"},{"type":"image","url":"u"}]})",
       written + R"("code":"print 1","container_id":"k","outputs":[{"type":"logs","logs":"1\n"},)"
                 R"({"type":"image","url":"u"}],"status":"completed"})"},
      {call + R"("status":"completed","outputs":[{"type":"image","logs":"l"}]})",
       "error: missing field `url`"},
      {call + R"("status":"completed","outputs":[{"type":"file","url":"u"}]})",
       "error: unknown variant `file`, expected `logs` or `image`"},
      {call + R"("status":"generating"})",
       "error: unknown variant `generating`, expected one of `in_progress`, `completed`, "
       "`incomplete`, `interpreting`, `failed`"},
      {call + R"("status":null})", "error: invalid type: null, expected string or map"},
      {call + R"("status":"completed","code":"a","code":"b"})", "error: duplicate field `code`"},
      {R"({"type":"code_interpreter_call","id":"i","status":"completed"})",
       "error: missing field `container_id`"},
      {R"(["code_interpreter_call","i",null,"k",[],"completed"])",
       written + R"("code":null,"container_id":"k","outputs":[],"status":"completed"})"},
  };
  check(rows, sent_back);
}

// Absent members are not treated alike across these items. A file search leaves out results when
// there are none but keeps an empty list, and a single result may be {} with nothing in it. A web
// search with a null action is written without one. An image generation call writes a missing
// quality as null, yet leaves out a missing result, size or output_format.
TEST(ResponsesToolItems, OtherCallItemsSentBack) {
  // An attribute given as 2 comes back as 2.0, and the comparison tells the two apart, so the
  // expected text must have the fraction. The web search status is not held to a list of names:
  // "done" and "s" both pass. One computer action has the tag value "type", the same word as the
  // tag's own member. The error of an MCP call can be any JSON object and keeps its order, here b
  // before a.
  const Row rows[] = {
      {R"({"type":"file_search_call","id":"f","queries":["q"],"status":"searching"})",
       R"({"type":"file_search_call","id":"f","queries":["q"],"status":"searching"})"},
      {R"({"type":"file_search_call","id":"f","queries":[],"status":"failed","results":[{},)"
       R"({"text":"t","score":0.1,"filename":"n","file_id":"i","attributes":{"k":2}}]})",
       R"({"type":"file_search_call","id":"f","queries":[],"status":"failed","results":[{},)"
       R"({"attributes":{"k":2.0},"file_id":"i","filename":"n","score":0.1,"text":"t"}]})"},
      {R"({"type":"file_search_call","id":"f","queries":[],"status":"completed","results":[]})",
       R"({"type":"file_search_call","id":"f","queries":[],"status":"completed","results":[]})"},
      {R"({"type":"web_search_call","id":"w","status":"searching","action":null})",
       R"({"type":"web_search_call","id":"w","status":"searching"})"},
      {R"({"type":"web_search_call","id":"w","status":"done","action":{"sources":[)"
       R"({"type":"api","name":"n"},{"url":"u","type":"url"}],"query":"q","type":"search",)"
       R"("queries":["a"]}})",
       R"({"type":"web_search_call","id":"w","status":"done","action":{"type":"search",)"
       R"("query":"q","queries":["a"],"sources":[{"type":"api","name":"n"},)"
       R"({"type":"url","url":"u"}]}})"},
      {R"({"type":"web_search_call","id":"w","status":"s","action":{"type":"open_page"}})",
       R"({"type":"web_search_call","id":"w","status":"s","action":{"type":"open_page"}})"},
      {R"({"type":"web_search_call","id":"w","status":"s","action":{"url":"u","pattern":"p",)"
       R"("type":"find_in_page"}})",
       R"({"type":"web_search_call","id":"w","status":"s","action":{"type":"find_in_page",)"
       R"("pattern":"p","url":"u"}})"},
      {R"({"type":"image_generation_call","id":"g","status":"generating"})",
       R"({"type":"image_generation_call","id":"g","status":"generating","quality":null})"},
      {R"({"type":"image_generation_call","id":"g","status":"completed","quality":"low",)"
       R"("output_format":"png","size":"auto","revised_prompt":"r","result":"b64"})",
       R"({"type":"image_generation_call","id":"g","status":"completed","result":"b64",)"
       R"("revised_prompt":"r","size":"auto","output_format":"png","quality":"low"})"},
      {R"({"type":"computer_call","id":"c","call_id":"k","status":"completed",)"
       R"("pending_safety_checks":[{"message":"m","id":"s","code":"x"}],)"
       R"("action":{"y":4,"x":3,"scroll_y":2,"scroll_x":1,"type":"scroll"}})",
       R"({"type":"computer_call","id":"c","action":{"type":"scroll","scroll_x":1,"scroll_y":2,)"
       R"("x":3,"y":4},"call_id":"k","pending_safety_checks":[{"code":"x","id":"s",)"
       R"("message":"m"}],"status":"completed"})"},
      {R"({"type":"computer_call","id":"c","call_id":"k","status":"completed",)"
       R"("pending_safety_checks":[],"action":{"text":"hi","type":"type"}})",
       R"({"type":"computer_call","id":"c","action":{"type":"type","text":"hi"},"call_id":"k",)"
       R"("pending_safety_checks":[],"status":"completed"})"},
      {R"({"type":"mcp_call","id":"m","arguments":"{}","name":"n","server_label":"s"})",
       R"({"type":"mcp_call","id":"m","arguments":"{}","name":"n","server_label":"s"})"},
      {R"({"type":"mcp_call","output":"o","error":{"b":[1],"a":true},"approval_request_id":"r",)"
       R"("status":"failed","server_label":"s","name":"n","arguments":"{}","id":"m"})",
       R"({"type":"mcp_call","id":"m","arguments":"{}","name":"n","server_label":"s",)"
       R"("status":"failed","approval_request_id":"r","error":{"b":[1],"a":true},"output":"o"})"},
  };
  check(rows, sent_back);
}

// Results the client returns, and values no reply holds (a JSON null error, a score that is not
// finite), built here.
TEST(ResponsesToolItems, ClientResultsWritten) {
  McpCall failed;
  failed.id = SharedString::from_static("m");
  failed.arguments = SharedString::from_static("{}");
  failed.name = SharedString::from_static("n");
  failed.server_label = SharedString::from_static("s");
  // A default Value is JSON null, and assigning it makes the error present. It must be written as
  // "error":null, whereas a call whose error was never set has no such member at all.
  failed.error = xjson::Value();
  FileSearchCall search;
  search.id = SharedString::from_static("f");
  search.status = FileSearchStatus::Completed;
  FileSearchResult unscored;
  // JSON has no way to write NaN or infinity, so this score and the attribute below both come out
  // as null. A score that was never set is left out instead, as in the {} result of the test
  // above.
  unscored.score = std::nanf("");
  unscored.attributes.emplace();
  unscored.attributes->emplace(SharedString::from_static("k"),
                               FileSearchAttributeValue(std::numeric_limits<double>::infinity()));
  search.results = {{unscored}};
  // The values go by position: id, status, call_id, output, acknowledged checks. Each absent one
  // is written as null here, including both members of the empty screenshot, unlike in the patch
  // calls above, where an absent id is left out.
  const request::ComputerCallOutput blank{std::nullopt, std::nullopt,
                                          SharedString::from_static("c"),
                                          request::ComputerScreenshot{}, std::nullopt};
  // The two levels differ: the screenshot writes its absent image_url as null, but the safety
  // check, given in the order code, id, message, drops what it lacks and comes out as {"id":"s"}.
  const request::ComputerCallOutput acknowledged{
      SharedString::from_static("o"), ItemStatus::Incomplete, SharedString::from_static("c"),
      request::ComputerScreenshot{SharedString::from_static("f"), std::nullopt},
      std::vector<SafetyCheck>{{std::nullopt, SharedString::from_static("s"), std::nullopt}}};
  // Three of the four values are strings, so the compiler would not notice if two were swapped;
  // the distinct letters make the comparison notice it. "r" goes to approval_request_id and "a" to
  // the id of the response itself.
  const request::McpApprovalResponse refused{SharedString::from_static("r"), false,
                                             SharedString::from_static("a"),
                                             SharedString::from_static("why")};
  const request::LocalShellCallOutput ran{SharedString::from_static("l"),
                                          SharedString::from_static("c"),
                                          SharedString::from_static("out"), ItemStatus::Completed};
  const struct {
    const char* name;
    request::InputItem item;
    std::string json;
  } rows[] = {
      {"an MCP error that is JSON null", failed,
       R"({"type":"mcp_call","id":"m","arguments":"{}","name":"n","server_label":"s",)"
       R"("error":null})"},
      {"scores and attributes that are not finite", search,
       R"({"type":"file_search_call","id":"f","queries":[],"status":"completed",)"
       R"("results":[{"attributes":{"k":null},"score":null}]})"},
      {"a screenshot with nothing known", blank,
       R"({"type":"computer_call_output","id":null,"status":null,"call_id":"c",)"
       R"("output":{"type":"computer_screenshot","file_id":null,"image_url":null},)"
       R"("acknowledged_safety_checks":null})"},
      {"a screenshot with acknowledged checks", acknowledged,
       R"({"type":"computer_call_output","id":"o","status":"incomplete","call_id":"c",)"
       R"("output":{"type":"computer_screenshot","file_id":"f","image_url":null},)"
       R"("acknowledged_safety_checks":[{"id":"s"}]})"},
      {"a refused approval", refused,
       R"({"type":"mcp_approval_response","approval_request_id":"r","approve":false,"id":"a",)"
       R"("reason":"why"})"},
      {"a local shell output with id and status", ran,
       R"({"type":"local_shell_call_output","id":"l","call_id":"c","output":"out",)"
       R"("status":"completed"})"},
  };
  // The records go straight to the encoder and not through check, which needs JSON to start from.
  // Nothing is read back here, so the rows fix the written form alone.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    expect_written(xjson::encode(row.item), row.json);
  }
}

// A shell tool knows three environments where a shell call item knows two, and numbers them in its
// own order: container_auto 0, container_reference 1, local 2. A type of 2 therefore reads as
// local, and 3 is out of range. In a call item local comes first and container_auto is refused.
TEST(ResponsesTools, ShellToolEnvironments) {
  // A null environment is left out, but giving the member twice is an error even when the second
  // is null. memory_limit must match to the letter, so "64G" fails, and it may also come as a map
  // with the name as its key: {"16g":null} reads as "16g". The number 4 is not taken, although a
  // number is for type. An allowlist needs allowed_domains, which may be empty but not null, while
  // a disabled policy drops the domains it is given.
  const Row rows[] = {
      {R"({"type":"shell","environment":null})", R"({"type":"shell"})"},
      {R"({"type":"shell","environment":{"type":"container_auto"}})",
       R"({"type":"shell","environment":{"type":"container_auto"}})"},
      {R"({"type":"shell","environment":{"memory_limit":"4g","type":"container_auto",)"
       R"("file_ids":["f1"]}})",
       R"({"type":"shell","environment":{"type":"container_auto","file_ids":["f1"],)"
       R"("memory_limit":"4g"}})"},
      {R"({"type":"shell","environment":{"type":"container_auto","file_ids":[],)"
       R"("network_policy":{"domain_secrets":[{"value":"v","name":"N","domain":"d"}],)"
       R"("allowed_domains":["d"],"type":"allowlist"},"memory_limit":"64g"}})",
       R"({"type":"shell","environment":{"type":"container_auto","file_ids":[],)"
       R"("memory_limit":"64g","network_policy":{"type":"allowlist","allowed_domains":["d"],)"
       R"("domain_secrets":[{"domain":"d","name":"N","value":"v"}]}}})"},
      {R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"allowlist","allowed_domains":[]}}})",
       R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"allowlist","allowed_domains":[]}}})"},
      {R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"disabled","allowed_domains":["d1"]}}})",
       R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"disabled"}}})"},
      {R"({"type":"shell","environment":{"type":"local","container_id":"c1"}})",
       R"({"type":"shell","environment":{"type":"local"}})"},
      {R"({"type":"shell","environment":{"type":2}})",
       R"({"type":"shell","environment":{"type":"local"}})"},
      {R"({"type":"shell","environment":{"type":1,"container_id":"c"}})",
       R"({"type":"shell","environment":{"type":"container_reference","container_id":"c"}})"},
      {R"({"type":"shell","environment":{"type":3}})",
       "error: invalid value: integer `3`, expected variant index 0 <= i < 3"},
      {R"({"type":"shell","environment":{"type":"container_reference"}})",
       "error: missing field `container_id`"},
      {R"({"type":"shell","environment":"local"})",
       "error: invalid type: string \"local\", expected internally tagged enum "
       "ShellToolEnvironment"},
      {R"({"type":"shell","environment":{"type":"container_auto","memory_limit":"2g"}})",
       "error: unknown variant `2g`, expected one of `1g`, `4g`, `16g`, `64g`"},
      {R"({"type":"shell","environment":{"type":"container_auto","memory_limit":"64G"}})",
       "error: unknown variant `64G`, expected one of `1g`, `4g`, `16g`, `64g`"},
      {R"({"type":"shell","environment":{"type":"container_auto","memory_limit":4}})",
       "error: invalid type: integer `4`, expected string or map"},
      {R"({"type":"shell","environment":{"type":"container_auto","memory_limit":{"16g":null}}})",
       R"({"type":"shell","environment":{"type":"container_auto","memory_limit":"16g"}})"},
      {R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"allowlist"}}})",
       "error: missing field `allowed_domains`"},
      {R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"allowlist","allowed_domains":null}}})",
       "error: invalid type: null, expected a sequence"},
      {R"({"type":"shell","environment":{"type":"container_auto","network_policy":)"
       R"({"type":"allowlist","allowed_domains":[],)"
       R"("domain_secrets":[{"domain":"d","name":"N"}]}}})",
       "error: missing field `value`"},
      {R"({"type":"shell","environment":{"type":"container_auto",)"
       R"("network_policy":{"type":"enabled"}}})",
       "error: unknown variant `enabled`, expected `disabled` or `allowlist`"},
      {R"({"type":"shell","environment":{"type":"local"},"environment":null})",
       "error: duplicate field `environment`"},
  };
  check(rows, tool);
}

// Display sizes are unsigned 64-bit numbers: 18446744073709551615, which is 2^64 - 1, comes back
// unchanged, while -1 and 1.5 are refused. When more than one required member is missing, the
// first in the written order is named: a tool with an environment alone reports display_height,
// not display_width.
TEST(ResponsesTools, WebSearchAndComputerUse) {
  // filters is kept even when it holds nothing: {} and a null allowed_domains both come out as {},
  // and an empty list stays []. A user_location must state its type, while a null city is simply
  // left out. The context size takes neither a number nor another letter case, so 1 and "Medium"
  // both fail, with different messages.
  const Row rows[] = {
      {R"({"type":"web_search_preview"})", R"({"type":"web_search_preview"})"},
      {R"({"type":"web_search_preview","user_location":null,"search_context_size":"medium"})",
       R"({"type":"web_search_preview","search_context_size":"medium"})"},
      {R"({"type":"web_search_preview","search_context_size":1})",
       "error: invalid type: integer `1`, expected string or map"},
      {R"({"type":"web_search_preview","search_context_size":"Medium"})",
       "error: unknown variant `Medium`, expected one of `low`, `high`, `medium`"},
      {R"({"type":"web_search_preview","user_location":{"city":"Oslo"}})",
       "error: missing field `type`"},
      {R"({"type":"web_search_preview","user_location":{"type":"approximate","city":null}})",
       R"({"type":"web_search_preview","user_location":{"type":"approximate"}})"},
      {R"({"type":"web_search","filters":{}})", R"({"type":"web_search","filters":{}})"},
      {R"({"type":"web_search","filters":{"allowed_domains":null}})",
       R"({"type":"web_search","filters":{}})"},
      {R"({"type":"web_search","filters":{"allowed_domains":[]}})",
       R"({"type":"web_search","filters":{"allowed_domains":[]}})"},
      {R"({"user_location":{"timezone":"Europe/Oslo","region":"R","country":"NO","city":"Oslo",)"
       R"("type":"approximate"},"search_context_size":"low","filters":{"allowed_domains":["a.b"]},)"
       R"("type":"web_search"})",
       R"({"type":"web_search","filters":{"allowed_domains":["a.b"]},"search_context_size":"low",)"
       R"("user_location":{"type":"approximate","city":"Oslo","country":"NO","region":"R",)"
       R"("timezone":"Europe/Oslo"}})"},
      {R"({"type":"computer_use_preview","environment":"browser","display_width":1024,)"
       R"("display_height":768})",
       R"({"type":"computer_use_preview","display_height":768,"display_width":1024,)"
       R"("environment":"browser"})"},
      {R"({"type":"computer_use_preview","display_height":18446744073709551615,)"
       R"("display_width":0,"environment":"ubuntu"})",
       R"({"type":"computer_use_preview","display_height":18446744073709551615,)"
       R"("display_width":0,"environment":"ubuntu"})"},
      {R"({"type":"computer_use_preview","display_height":1,"display_width":-1,)"
       R"("environment":"mac"})",
       "error: invalid value: integer `-1`, expected u64"},
      {R"({"type":"computer_use_preview","display_height":1.5,"display_width":1,)"
       R"("environment":"mac"})",
       "error: invalid type: floating point `1.5`, expected u64"},
      {R"({"type":"computer_use_preview","display_height":1,"display_width":1})",
       "error: missing field `environment`"},
      {R"({"type":"computer_use_preview","environment":"mac"})",
       "error: missing field `display_height`"},
      {R"({"type":"computer_use_preview","display_height":1,"display_width":1,"environment":4})",
       "error: invalid type: integer `4`, expected string or map"},
  };
  check(rows, tool);
}

}  // namespace
}  // namespace ai::provider::open_ai::language_model::responses_api::response::tool_items_test

// The tag tables of the wire enumerations: order, matching, and tags outside a table.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "ai/provider/wire_tags.h"
#include "xjson/codec.h"

namespace ai::provider::wire_tags {
namespace {

// The tag given as JSON text (`json`), read through a buffered tree as a decoder meets it.
std::string decode(const TagTable& table, std::string_view json) {
  xstd::Result<xjson::Tree> tree = xjson::parse(json);
  // The "parse: " mark keeps malformed test input apart from a message of decode_tag, so a typing
  // mistake in a row cannot look like a rejected tag.
  if (!tree) return "parse: " + tree.error().message();
  xstd::Result<std::size_t> index = decode_tag(table, tree->root());
  // Position and error message share one string, which lets a single comparison serve rows that
  // expect success and rows that expect failure.
  return index ? std::to_string(*index) : index.error().message();
}

TEST(WireTags, EveryTableHasItsSizeAndEachTagDecodesToItsPosition) {
  struct Row {
    const TagTable* table;
    std::size_t size;
  };
  // The sizes are written out by hand so that adding or dropping a tag fails here. Positions are
  // what decoding returns, so a change in a table also shifts the meaning of the indexes after it.
  const Row rows[] = {
      {&responses::kResponseStreamTable, 56},   {&responses::kOutputItemTable, 17},
      {&responses::kContentTable, 2},           {&responses::kAnnotationTable, 4},
      {&responses::kReasoningSummaryTable, 1},  {&responses::kReasoningContentTable, 1},
      {&responses::kWebSearchActionTable, 3},   {&responses::kShellEnvironmentTable, 2},
      {&responses::kShellOutcomeTable, 2},      {&responses::kShellToolEnvironmentTable, 3},
      {&responses::kNetworkPolicyTable, 2},     {&responses::kCustomToolInputFormatTable, 2},
      {&anthropic::kContentBlockTable, 7},      {&anthropic::kContentDeltaTable, 6},
      {&anthropic::kCitationTable, 3},          {&anthropic::kResponseContextManagementEditTable, 3},
      {&hugging_face::kResponseStreamTable, 10}, {&hugging_face::kOutputItemAddedTable, 5},
      {&hugging_face::kOutputItemDoneTable, 5}, {&hugging_face::kOutputItemTable, 5},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.table->name));
    EXPECT_EQ(row.table->size(), row.size);
    // Each tag is quoted as JSON and must come back as its own position. A tag listed twice would
    // fail, because one text cannot decode to two positions. The quoting adds no escapes, so it
    // relies on tags without quotes or backslashes.
    for (std::size_t i = 0; i < row.table->tags.size(); ++i)
      EXPECT_EQ(decode(*row.table, "\"" + std::string(row.table->tags[i]) + "\""), std::to_string(i));
  }
}

TEST(WireTags, TagsDecodeToTheIndexOfTheirOwnTable) {
  struct Row {
    const TagTable* table;
    const char* json;
    const char* expected;
  };
  // The same text can mean different positions: "reasoning" is 1, 4 and 1 in the three Hugging
  // Face item tables, so an index must only be used with the table it came from. In that
  // provider's stream table, "response.queued", "response.incomplete" and "error" all give 9, the
  // last of its ten positions, which takes in strings that the entries before it do not name. The
  // larger responses table tells the same three apart as 45, 4 and 55.
  const Row rows[] = {
      {&anthropic::kContentBlockTable, "\"text\"", "0"},
      {&anthropic::kContentBlockTable, "2", "2"},  // a buffered tag may be the index itself
      {&responses::kResponseStreamTable, "\"response.queued\"", "45"},
      {&hugging_face::kResponseStreamTable, "\"response.queued\"", "9"},
      {&responses::kResponseStreamTable, "\"response.incomplete\"", "4"},
      {&hugging_face::kResponseStreamTable, "\"response.incomplete\"", "9"},
      {&responses::kResponseStreamTable, "\"error\"", "55"},
      {&hugging_face::kResponseStreamTable, "\"error\"", "9"},
      {&hugging_face::kResponseStreamTable, "\"response.failed\"", "8"},
      {&responses::kResponseStreamTable, "\"response.code_interpreter_call_code.done\"", "43"},
      {&responses::kResponseStreamTable, "\"response.output_text.annotation.added\"", "44"},
      {&hugging_face::kOutputItemAddedTable, "\"message\"", "0"},
      {&hugging_face::kOutputItemDoneTable, "\"message\"", "0"},
      {&hugging_face::kOutputItemTable, "\"message\"", "0"},
      {&hugging_face::kOutputItemAddedTable, "\"reasoning\"", "1"},
      {&hugging_face::kOutputItemDoneTable, "\"reasoning\"", "4"},
      {&hugging_face::kOutputItemTable, "\"reasoning\"", "1"},
      {&responses::kNetworkPolicyTable, "\"allowlist\"", "1"},
      {&responses::kOutputItemTable, "\"te\\u0078t\"",  // escapes are decoded before matching
       "unknown variant `text`, expected one of `message`, `file_search_call`, `function_call`, "
       "`web_search_call`, `computer_call`, `image_generation_call`, `reasoning`, "
       "`code_interpreter_call`, `local_shell_call`, `shell_call`, `shell_call_output`, "
       "`apply_patch_call`, `mcp_call`, `mcp_list_tools`, `custom_tool_call`, "
       "`apply_patch_call_output`, `mcp_approval_request`"},
      {&responses::kCustomToolInputFormatTable, "\"gr\\u0061mmar\"", "1"},
  };
  for (const Row& row : rows) {
    // Several rows use the same JSON with different tables, so the trace needs both to identify a
    // failing row.
    SCOPED_TRACE(std::string(row.table->name) + " " + row.json);
    EXPECT_EQ(decode(*row.table, row.json), row.expected);
  }
}

TEST(WireTags, TagsOutsideATableFailNamingTheWholeTableInOrder) {
  struct Row {
    const TagTable* table;
    const char* json;
    const char* expected;
  };
  // The wording follows the table's size: one tag gives "expected `a`", two give "expected `a` or
  // `b`", and more give "expected one of" with the full list. Matching is case-sensitive, so
  // "Text" is not "text". Where an index is accepted it must lie below the size: with seven tags 6
  // is the last good one and 7 is an invalid value. A negative number, 1.0, a boolean and null are
  // refused by type, before any range applies. The stream tables refuse even 3, which lies within
  // their range.
  const Row rows[] = {
      {&anthropic::kContentBlockTable, "\"Text\"",
       "unknown variant `Text`, expected one of `text`, `thinking`, `redacted_thinking`, "
       "`compaction`, `tool_use`, `server_tool_use`, `mcp_tool_use`"},
      {&responses::kAnnotationTable, "\"file\"",
       "unknown variant `file`, expected one of `file_citation`, `url_citation`, "
       "`container_file_citation`, `file_path`"},
      {&responses::kContentTable, "\"output_image\"",
       "unknown variant `output_image`, expected `output_text` or `refusal`"},
      {&responses::kReasoningSummaryTable, "\"summary\"",
       "unknown variant `summary`, expected `summary_text`"},
      {&responses::kResponseStreamTable, "\"response.audio.delta\"",
       "unknown variant `response.audio.delta`, expected one of `response.created`, "
       "`response.in_progress`, `response.completed`, `response.failed`, `response.incomplete`, "
       "`response.output_item.added`, `response.output_item.done`, "
       "`response.content_part.added`, `response.content_part.done`, "
       "`response.output_text.delta`, `response.output_text.done`, `response.refusal.delta`, "
       "`response.refusal.done`, `response.function_call_arguments.delta`, "
       "`response.function_call_arguments.done`, `response.file_search_call.in_progress`, "
       "`response.file_search_call.searching`, `response.file_search_call.completed`, "
       "`response.web_search_call.in_progress`, `response.web_search_call.searching`, "
       "`response.web_search_call.completed`, `response.reasoning_summary_part.added`, "
       "`response.reasoning_summary_part.done`, `response.reasoning_summary_text.delta`, "
       "`response.reasoning_summary_text.done`, `response.reasoning_text.delta`, "
       "`response.reasoning_text.done`, `response.image_generation_call.completed`, "
       "`response.image_generation_call.generating`, "
       "`response.image_generation_call.in_progress`, "
       "`response.image_generation_call.partial_image`, `response.mcp_call_arguments.delta`, "
       "`response.mcp_call_arguments.done`, `response.mcp_call.completed`, "
       "`response.mcp_call.failed`, `response.mcp_call.in_progress`, "
       "`response.mcp_list_tools.completed`, `response.mcp_list_tools.failed`, "
       "`response.mcp_list_tools.in_progress`, `response.code_interpreter_call.in_progress`, "
       "`response.code_interpreter_call.interpreting`, "
       "`response.code_interpreter_call.completed`, "
       "`response.code_interpreter_call_code.delta`, `response.code_interpreter_call_code.done`, "
       "`response.output_text.annotation.added`, `response.queued`, "
       "`response.custom_tool_call_input.delta`, `response.custom_tool_call_input.done`, "
       "`response.apply_patch_call_operation_diff.delta`, "
       "`response.apply_patch_call_operation_diff.done`, `response.shell_call_command.added`, "
       "`response.shell_call_command.delta`, `response.shell_call_command.done`, "
       "`response.shell_call_output_content.delta`, `response.shell_call_output_content.done`, "
       "`error`"},
      // Event tags come straight from the event's text: a string and nothing else.
      {&responses::kResponseStreamTable, "3", "invalid type: integer `3`, expected variant identifier"},
      {&hugging_face::kResponseStreamTable, "3",
       "invalid type: integer `3`, expected variant identifier"},
      {&anthropic::kContentBlockTable, "7",
       "invalid value: integer `7`, expected variant index 0 <= i < 7"},
      {&responses::kOutputItemTable, "17",
       "invalid value: integer `17`, expected variant index 0 <= i < 17"},
      {&anthropic::kContentDeltaTable, "6",
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
      {&responses::kReasoningContentTable, "1",
       "invalid value: integer `1`, expected variant index 0 <= i < 1"},
      {&anthropic::kContentBlockTable, "-1", "invalid type: integer `-1`, expected variant identifier"},
      {&anthropic::kContentBlockTable, "1.0",
       "invalid type: floating point `1.0`, expected variant identifier"},
      {&anthropic::kContentBlockTable, "true",
       "invalid type: boolean `true`, expected variant identifier"},
      {&anthropic::kContentBlockTable, "null", "invalid type: null, expected variant identifier"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.table->name) + " " + row.json);
    // The whole message is compared, so reordering a table breaks these rows even when every tag
    // in it still decodes.
    EXPECT_EQ(decode(*row.table, row.json), row.expected);
  }
}

// The arrays serve record decoders declared with xjson as they are.
struct Block : std::variant<std::monostate, std::monostate, std::monostate, std::monostate,
                            std::monostate, std::monostate, std::monostate> {
  using variant::variant;
};
// Ties Block to its JSON form for the xjson::decode<Block> call in the test below.
constexpr auto describe_json(xjson::Tag<Block>) {
  // The tag is read from the "type" member, and its position in kContentBlock selects the
  // alternative. Block therefore needs one alternative per tag, seven here. They all have the same
  // type, which leaves index() as the only thing that tells them apart.
  return xjson::tagged_union<Block>("ContentBlock", "type", anthropic::kContentBlock);
}

TEST(WireTags, TablesDeclareXjsonUnionsThatAgreeWithDecodeTag) {
  // Two inputs succeed and three fail: "tool_use" and 4 both name position 4, "Text" matches no
  // tag, 9 is past the end of seven tags, and false has the wrong type.
  for (const char* json : {"{\"type\":\"tool_use\"}", "{\"type\":4}", "{\"type\":\"Text\"}",
                           "{\"type\":9}", "{\"type\":false}"}) {
    SCOPED_TRACE(json);
    // Both decoders read this one tree, so a difference between them cannot come from parsing.
    xstd::Result<xjson::Tree> tree = xjson::parse(json);
    ASSERT_TRUE(tree.is_ok());
    xstd::Result<Block> block = xjson::decode<Block>(tree->root());
    // Starts at the object's first child and steps once to reach the value of "type". This works
    // because "type" is the only member; another one placed before it would put a different value
    // here.
    xstd::Result<std::size_t> tag =
        decode_tag(anthropic::kContentBlockTable, tree->root().first_child().next());
    // Must stop the test on a mismatch: the lines below look only at tag to decide whether to read
    // the block's value or its error, and the wrong one would not be there.
    ASSERT_EQ(block.is_ok(), tag.is_ok());
    // On success the chosen alternative must equal the decoded position. On failure both must give
    // the same message, so a caller sees the same text whichever way the tag was read.
    if (tag) EXPECT_EQ(block->index(), *tag);
    else EXPECT_EQ(block.error().message(), tag.error().message());
  }
}

}  // namespace
}  // namespace ai::provider::wire_tags

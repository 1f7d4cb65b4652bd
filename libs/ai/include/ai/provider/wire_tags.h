#pragma once
// Tag tables of the wire enumerations the provider streams decode: the `type` member of an
// object names its kind, and a tag's 0-based position in its table is the variant index.
// Matching is exact and case-sensitive.
//
// Two ways a tag is read (TagSource):
//   Text      the event enumerations, read straight from the event's JSON text: a string only.
//   Buffered  nested enumerations, read from an object already in memory: a string, or a
//             non-negative integer taken as the index itself ("variant index 0 <= i < N" when
//             out of range).
// A string outside the table fails with "unknown variant `x`, expected ..." naming the table in
// order, unless the table has a catch-all (the Hugging Face stream's `Unknown`), which then
// takes it. Anything else fails with "invalid type: ..., expected variant identifier".
//
// The arrays are C arrays so that xjson::tagged_union can take them as they are.
// JSON has no byte strings, so the byte-string tag form of other readers does not arise here.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "xjson/tree.h"
#include "xstd/result.h"

namespace ai::provider::wire_tags {

enum class TagSource : unsigned char { Text, Buffered };

struct TagTable {
  std::string_view name;
  std::span<const std::string_view> tags;
  TagSource source = TagSource::Buffered;
  // The index every string outside `tags` decodes to (one past the named tags), if any.
  std::optional<std::size_t> catch_all = std::nullopt;

  // The index of `tag`, or nullopt when it is not named (the catch-all is not applied).
  constexpr std::optional<std::size_t> find(std::string_view tag) const {
    for (std::size_t i = 0; i < tags.size(); ++i)
      if (tags[i] == tag) return i;
    return std::nullopt;
  }
  // Variants, the catch-all included.
  constexpr std::size_t size() const { return tags.size() + (catch_all ? 1 : 0); }
};

// Decodes the tag value `tag` (the `type` member's value) of `table`; see the rules above.
xstd::Result<std::size_t> decode_tag(const TagTable& table, xjson::NodeRef tag);
// The same for a tag string alone.
xstd::Result<std::size_t> decode_tag(const TagTable& table, std::string_view tag);

// [OpenAI Responses API]
namespace responses {

inline constexpr std::string_view kResponseStream[] = {
    "response.created",                              // 0
    "response.in_progress",                          // 1
    "response.completed",                            // 2
    "response.failed",                               // 3
    "response.incomplete",                           // 4
    "response.output_item.added",                    // 5
    "response.output_item.done",                     // 6
    "response.content_part.added",                   // 7
    "response.content_part.done",                    // 8
    "response.output_text.delta",                    // 9
    "response.output_text.done",                     // 10
    "response.refusal.delta",                        // 11
    "response.refusal.done",                         // 12
    "response.function_call_arguments.delta",        // 13
    "response.function_call_arguments.done",         // 14
    "response.file_search_call.in_progress",         // 15
    "response.file_search_call.searching",           // 16
    "response.file_search_call.completed",           // 17
    "response.web_search_call.in_progress",          // 18
    "response.web_search_call.searching",            // 19
    "response.web_search_call.completed",            // 20
    "response.reasoning_summary_part.added",         // 21
    "response.reasoning_summary_part.done",          // 22
    "response.reasoning_summary_text.delta",         // 23
    "response.reasoning_summary_text.done",          // 24
    "response.reasoning_text.delta",                 // 25
    "response.reasoning_text.done",                  // 26
    "response.image_generation_call.completed",      // 27
    "response.image_generation_call.generating",     // 28
    "response.image_generation_call.in_progress",    // 29
    "response.image_generation_call.partial_image",  // 30
    "response.mcp_call_arguments.delta",             // 31
    "response.mcp_call_arguments.done",              // 32
    "response.mcp_call.completed",                   // 33
    "response.mcp_call.failed",                      // 34
    "response.mcp_call.in_progress",                 // 35
    "response.mcp_list_tools.completed",             // 36
    "response.mcp_list_tools.failed",                // 37
    "response.mcp_list_tools.in_progress",           // 38
    "response.code_interpreter_call.in_progress",    // 39
    "response.code_interpreter_call.interpreting",   // 40
    "response.code_interpreter_call.completed",      // 41
    "response.code_interpreter_call_code.delta",     // 42
    "response.code_interpreter_call_code.done",      // 43
    "response.output_text.annotation.added",         // 44
    "response.queued",                               // 45
    "response.custom_tool_call_input.delta",         // 46
    "response.custom_tool_call_input.done",          // 47
    "response.apply_patch_call_operation_diff.delta",// 48
    "response.apply_patch_call_operation_diff.done", // 49
    "response.shell_call_command.added",             // 50
    "response.shell_call_command.delta",             // 51
    "response.shell_call_command.done",              // 52
    "response.shell_call_output_content.delta",      // 53
    "response.shell_call_output_content.done",       // 54
    "error",                                         // 55
};
inline constexpr std::string_view kOutputItem[] = {
    "message",          "file_search_call",   "function_call",    "web_search_call",
    "computer_call",    "image_generation_call", "reasoning",     "code_interpreter_call",
    "local_shell_call", "shell_call",         "shell_call_output", "apply_patch_call",
    "mcp_call",         "mcp_list_tools",     "custom_tool_call", "apply_patch_call_output",
    "mcp_approval_request",
};
inline constexpr std::string_view kContent[] = {"output_text", "refusal"};
inline constexpr std::string_view kAnnotation[] = {"file_citation", "url_citation",
                                                   "container_file_citation", "file_path"};
inline constexpr std::string_view kReasoningSummary[] = {"summary_text"};
inline constexpr std::string_view kReasoningContent[] = {"reasoning_text"};
inline constexpr std::string_view kWebSearchAction[] = {"search", "open_page", "find_in_page"};
inline constexpr std::string_view kShellEnvironment[] = {"local", "container_reference"};
inline constexpr std::string_view kShellOutcome[] = {"timeout", "exit"};
inline constexpr std::string_view kShellToolEnvironment[] = {"container_auto",
                                                             "container_reference", "local"};
inline constexpr std::string_view kNetworkPolicy[] = {"disabled", "allowlist"};
inline constexpr std::string_view kCustomToolInputFormat[] = {"text", "grammar"};

inline constexpr TagTable kResponseStreamTable{"ResponseStream", kResponseStream, TagSource::Text};
inline constexpr TagTable kOutputItemTable{"OutputItem", kOutputItem};
inline constexpr TagTable kContentTable{"Content", kContent};
inline constexpr TagTable kAnnotationTable{"Annotation", kAnnotation};
inline constexpr TagTable kReasoningSummaryTable{"ReasoningSummary", kReasoningSummary};
inline constexpr TagTable kReasoningContentTable{"ReasoningContent", kReasoningContent};
inline constexpr TagTable kWebSearchActionTable{"WebSearchAction", kWebSearchAction};
inline constexpr TagTable kShellEnvironmentTable{"ShellEnvironment", kShellEnvironment};
inline constexpr TagTable kShellOutcomeTable{"ShellOutcome", kShellOutcome};
inline constexpr TagTable kShellToolEnvironmentTable{"ShellToolEnvironment", kShellToolEnvironment};
inline constexpr TagTable kNetworkPolicyTable{"NetworkPolicy", kNetworkPolicy};
inline constexpr TagTable kCustomToolInputFormatTable{"CustomToolInputFormat",
                                                      kCustomToolInputFormat};

}  // namespace responses

// [Anthropic Messages stream]
namespace anthropic {

inline constexpr std::string_view kContentBlock[] = {
    "text",     "thinking",        "redacted_thinking", "compaction",
    "tool_use", "server_tool_use", "mcp_tool_use",
};
inline constexpr std::string_view kContentDelta[] = {
    "text_delta",       "thinking_delta",   "signature_delta",
    "input_json_delta", "compaction_delta", "citations_delta",
};
inline constexpr std::string_view kCitation[] = {"web_search_result_location", "page_location",
                                                 "char_location"};
inline constexpr std::string_view kResponseContextManagementEdit[] = {
    "clear_tool_uses_20250919", "clear_thinking_20251015", "compact_20260112"};

inline constexpr TagTable kContentBlockTable{"ContentBlock", kContentBlock};
inline constexpr TagTable kContentDeltaTable{"ContentDelta", kContentDelta};
inline constexpr TagTable kCitationTable{"Citation", kCitation};
inline constexpr TagTable kResponseContextManagementEditTable{"ResponseContextManagementEdit",
                                                              kResponseContextManagementEdit};

}  // namespace anthropic

// [Hugging Face stream, Responses dialect]
namespace hugging_face {

// Index 9 (kResponseStreamUnknown) is the catch-all `Unknown` event.
inline constexpr std::string_view kResponseStream[] = {
    "response.created",           "response.output_item.added", "response.output_item.done",
    "response.output_text.delta", "response.reasoning_text.delta",
    "response.reasoning_text.done", "response.completed",       "response.in_progress",
    "response.failed",
};
inline constexpr std::size_t kResponseStreamUnknown = 9;
inline constexpr std::string_view kOutputItemAdded[] = {"message", "reasoning", "mcp_list_tools",
                                                        "mcp_call", "function_call"};
inline constexpr std::string_view kOutputItemDone[] = {"message", "mcp_list_tools", "mcp_call",
                                                       "function_call", "reasoning"};
inline constexpr std::string_view kOutputItem[] = {"message", "reasoning", "function_call",
                                                   "mcp_call", "mcp_list_tools"};

inline constexpr TagTable kResponseStreamTable{"ResponseStream", kResponseStream, TagSource::Text,
                                               kResponseStreamUnknown};
inline constexpr TagTable kOutputItemAddedTable{"OutputItemAdded", kOutputItemAdded};
inline constexpr TagTable kOutputItemDoneTable{"OutputItemDone", kOutputItemDone};
inline constexpr TagTable kOutputItemTable{"OutputItem", kOutputItem};

}  // namespace hugging_face

}  // namespace ai::provider::wire_tags

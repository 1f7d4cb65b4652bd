/*
 * Gives the kinds of output other than messages a struct and a describe_json overload, then joins
 * the top-level kinds in the OutputItem variant. Decoding follows the type tag to one alternative,
 * and that record's description leads on to nested records, enumerations and smaller unions, whose
 * tags also pair with the alternatives by position. Enumerations instead spell out each value with
 * its text, so their order does not affect the wire. Messages come from content.h, and the image
 * options from the request namespace. Adding a kind takes a struct, its description, a variant
 * slot and a tag at the matching place.
 */
#pragma once
// OutputItem: everything a response produces as output (the `output` of a response and the
// `item` of the output-item events), with the records of each kind.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ai/provider/debug_text.h"
#include "ai/provider/open_ai/language_model/responses_api/request/tool.h"
#include "ai/provider/open_ai/language_model/responses_api/response/content.h"
#include "ai/provider/open_ai/language_model/responses_api/shared.h"
#include "ai/provider/wire_tags.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::response {

// [Function call and file search]

struct FunctionCall {
  // Arguments stay a string and are not decoded into an xjson::Value, so whoever runs the function
  // has to parse them and deal with malformed text.
  SharedString arguments;
  SharedString call_id;
  std::optional<SharedString> id;
  SharedString name;
  std::optional<ItemStatus> status;
};
constexpr auto describe_json(xjson::Tag<FunctionCall>) {
  // id and status are optional yet not marked omit_if_absent, unlike the id of CustomToolCall, so
  // this description does not ask for their keys to be dropped when empty.
  return xjson::record<FunctionCall>(
      "FunctionCall", xjson::field("arguments", &FunctionCall::arguments),
      xjson::field("call_id", &FunctionCall::call_id), xjson::field("id", &FunctionCall::id),
      xjson::field("name", &FunctionCall::name), xjson::field("status", &FunctionCall::status));
}

// Completed is enumerator 0, so FileSearchStatus{} would claim a finished search; FileSearchCall
// avoids that by initialising its field to InProgress.
enum class FileSearchStatus { Completed, InProgress, Searching, Incomplete, Failed };
constexpr auto describe_json(xjson::Tag<FileSearchStatus>) {
  using S = FileSearchStatus;
  return xjson::enumeration<S>("FileSearchStatus", {{S::Completed, "completed"},
                                                    {S::InProgress, "in_progress"},
                                                    {S::Searching, "searching"},
                                                    {S::Incomplete, "incomplete"},
                                                    {S::Failed, "failed"}});
}

// Carries no tag on the wire, so the alternative has to follow from the JSON value itself: a
// string, a number or a boolean, three kinds that do not overlap. Numbers have only double to go
// to, so 3 is held as 3.0 and integers beyond 2^53 can lose digits.
struct FileSearchAttributeValue : std::variant<SharedString, double, bool> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<FileSearchAttributeValue>) {
  return xjson::untagged<FileSearchAttributeValue>("FileSearchAttributeValue");
}

struct FileSearchResult {
  // A hash map, so attributes come out in no fixed order; code that compares encoded text must not
  // count on the order received. An absent map also differs from an empty one.
  std::optional<std::unordered_map<SharedString, FileSearchAttributeValue>> attributes;
  std::optional<SharedString> file_id;
  std::optional<SharedString> filename;
  // Single precision, about seven significant digits, where the log-probabilities in content.h use
  // double.
  std::optional<float> score;
  std::optional<SharedString> text;
};
constexpr auto describe_json(xjson::Tag<FileSearchResult>) {
  using R = FileSearchResult;
  // The whole record is optional fields that are omitted when empty, so a default FileSearchResult
  // has no keys to write and is still a legal value. Readers have to test each field before use.
  return xjson::record<R>("FileSearchResult",
                          xjson::field("attributes", &R::attributes).omit_if_absent(),
                          xjson::field("file_id", &R::file_id).omit_if_absent(),
                          xjson::field("filename", &R::filename).omit_if_absent(),
                          xjson::field("score", &R::score).omit_if_absent(),
                          xjson::field("text", &R::text).omit_if_absent());
}

struct FileSearchCall {
  SharedString id;
  std::vector<SharedString> queries;
  FileSearchStatus status = FileSearchStatus::InProgress;
  // No value means that no results list was supplied; an engaged empty vector means that a list
  // was supplied with nothing in it.
  std::optional<std::vector<FileSearchResult>> results;
};
constexpr auto describe_json(xjson::Tag<FileSearchCall>) {
  return xjson::record<FileSearchCall>(
      "FileSearchCall", xjson::field("id", &FileSearchCall::id),
      xjson::field("queries", &FileSearchCall::queries),
      xjson::field("status", &FileSearchCall::status),
      xjson::field("results", &FileSearchCall::results).omit_if_absent());
}

// [Web search call]

struct WebSearchSourceUrl {
  SharedString url;
};
constexpr auto describe_json(xjson::Tag<WebSearchSourceUrl>) {
  return xjson::struct_variant<WebSearchSourceUrl>("WebSearchSource::Url",
                                                   xjson::field("url", &WebSearchSourceUrl::url));
}

struct WebSearchSourceApi {
  SharedString name;
};
constexpr auto describe_json(xjson::Tag<WebSearchSourceApi>) {
  return xjson::struct_variant<WebSearchSourceApi>("WebSearchSource::Api",
                                                   xjson::field("name", &WebSearchSourceApi::name));
}

struct WebSearchSource : std::variant<WebSearchSourceUrl, WebSearchSourceApi> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<WebSearchSource>) {
  // Tags stand in variant order, url for index 0 and api for index 1. With a url source the word
  // appears twice, as tag and as key: {"type": "url", "url": "..."}.
  return xjson::tagged_union<WebSearchSource>("WebSearchSource", "type", {"url", "api"});
}

// query and queries are separate optional keys, and nothing here copies one into the other, so a
// reader has to check both.
struct WebSearchActionSearch {
  std::optional<SharedString> query;
  std::optional<std::vector<SharedString>> queries;
  std::optional<std::vector<WebSearchSource>> sources;
};
constexpr auto describe_json(xjson::Tag<WebSearchActionSearch>) {
  using S = WebSearchActionSearch;
  return xjson::struct_variant<S>("WebSearchAction::Search",
                                  xjson::field("query", &S::query).omit_if_absent(),
                                  xjson::field("queries", &S::queries).omit_if_absent(),
                                  xjson::field("sources", &S::sources).omit_if_absent());
}

struct WebSearchActionOpenPage {
  std::optional<SharedString> url;
};
constexpr auto describe_json(xjson::Tag<WebSearchActionOpenPage>) {
  return xjson::struct_variant<WebSearchActionOpenPage>(
      "WebSearchAction::OpenPage", xjson::field("url", &WebSearchActionOpenPage::url).omit_if_absent());
}

struct WebSearchActionFindInPage {
  std::optional<SharedString> pattern;
  std::optional<SharedString> url;
};
constexpr auto describe_json(xjson::Tag<WebSearchActionFindInPage>) {
  using F = WebSearchActionFindInPage;
  return xjson::struct_variant<F>("WebSearchAction::FindInPage",
                                  xjson::field("pattern", &F::pattern).omit_if_absent(),
                                  xjson::field("url", &F::url).omit_if_absent());
}

// A default WebSearchAction is a Search with nothing set, since that alternative comes first. The
// optional in WebSearchCall is what keeps "no action" apart from such an empty search.
struct WebSearchAction
    : std::variant<WebSearchActionSearch, WebSearchActionOpenPage, WebSearchActionFindInPage> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<WebSearchAction>) {
  // kWebSearchAction has to follow the order Search, OpenPage, FindInPage. OpenPage and FindInPage
  // can both hold just a url, so a swap of their tags could go unnoticed and yield the wrong
  // action.
  return xjson::tagged_union<WebSearchAction>("WebSearchAction", "type",
                                              wire_tags::responses::kWebSearchAction);
}

struct WebSearchCall {
  SharedString id;
  SharedString status;  // free text, not an item status
  std::optional<WebSearchAction> action;
};
constexpr auto describe_json(xjson::Tag<WebSearchCall>) {
  return xjson::record<WebSearchCall>(
      "WebSearchCall", xjson::field("id", &WebSearchCall::id),
      xjson::field("status", &WebSearchCall::status),
      xjson::field("action", &WebSearchCall::action).omit_if_absent());
}

// [Reasoning]

struct ReasoningSummaryText {
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<ReasoningSummaryText>) {
  return xjson::struct_variant<ReasoningSummaryText>(
      "ReasoningSummary::Text", xjson::field("text", &ReasoningSummaryText::text));
}
// A variant with a single alternative: the tag is still part of the wire form, and another kind
// can be appended without changing the type that Reasoning holds.
struct ReasoningSummary : std::variant<ReasoningSummaryText> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ReasoningSummary>) {
  return xjson::tagged_union<ReasoningSummary>("ReasoningSummary", "type", wire_tags::responses::kReasoningSummary);
}

struct ReasoningContentText {
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<ReasoningContentText>) {
  return xjson::struct_variant<ReasoningContentText>(
      "ReasoningContent::Text", xjson::field("text", &ReasoningContentText::text));
}
// Same shape as ReasoningSummary but a separate type with its own tag list, so a summary part
// cannot be passed where a content part is expected.
struct ReasoningContent : std::variant<ReasoningContentText> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ReasoningContent>) {
  return xjson::tagged_union<ReasoningContent>("ReasoningContent", "type", wire_tags::responses::kReasoningContent);
}

// The output item (not the request option of the same name).
struct Reasoning {
  SharedString id;
  // Not optional, so a missing summary and an empty one look alike here, while content below can
  // tell the two apart.
  std::vector<ReasoningSummary> summary;
  std::optional<ItemStatus> status;
  std::optional<std::vector<ReasoningContent>> content;
  // Opaque at this level: the text is carried as a string and nothing here decodes it.
  std::optional<SharedString> encrypted_content;
};
constexpr auto describe_json(xjson::Tag<Reasoning>) {
  // status is the one optional field of this record without omit_if_absent; content and
  // encrypted_content lose their keys when empty.
  return xjson::record<Reasoning>(
      "Reasoning", xjson::field("id", &Reasoning::id), xjson::field("summary", &Reasoning::summary),
      xjson::field("status", &Reasoning::status),
      xjson::field("content", &Reasoning::content).omit_if_absent(),
      xjson::field("encrypted_content", &Reasoning::encrypted_content).omit_if_absent());
}

// [Image generation call]

enum class ImageGenerationCallStatus { InProgress, Completed, Generating, Failed };
constexpr auto describe_json(xjson::Tag<ImageGenerationCallStatus>) {
  using S = ImageGenerationCallStatus;
  // Each pair names its enumerator, so Completed may stand before Generating. The numeric order
  // therefore says nothing about progress, and comparing two statuses with < would mislead.
  return xjson::enumeration<S>("ImageGenerationCallStatus", {{S::InProgress, "in_progress"},
                                                             {S::Completed, "completed"},
                                                             {S::Generating, "generating"},
                                                             {S::Failed, "failed"}});
}

struct ImageGenerationCall {
  SharedString id;
  ImageGenerationCallStatus status = ImageGenerationCallStatus::InProgress;
  // Third in the field order of the description below; debug_field_limits refers to it by that
  // position, not by name.
  std::optional<SharedString> result;
  std::optional<SharedString> revised_prompt;
  // Shares its type with the request side, as do the format and quality, so a change to those
  // types affects both what is asked for and what is read back.
  std::optional<request::ImageSize> size;
  std::optional<request::ImageOutputFormat> output_format;
  std::optional<request::ImageQuality> quality;
};
constexpr auto describe_json(xjson::Tag<ImageGenerationCall>) {
  using I = ImageGenerationCall;
  return xjson::record<I>("ImageGenerationCall", xjson::field("id", &I::id),
                          xjson::field("status", &I::status),
                          xjson::field("result", &I::result).omit_if_absent(),
                          xjson::field("revised_prompt", &I::revised_prompt).omit_if_absent(),
                          xjson::field("size", &I::size).omit_if_absent(),
                          xjson::field("output_format", &I::output_format).omit_if_absent(),
                          xjson::field("quality", &I::quality));
}
// A generated image is a long base64 text.
constexpr std::array<std::size_t, 7> debug_field_limits(xjson::Tag<ImageGenerationCall>) {
  // One entry per described field, in the same order. Index 2 is result, the only field with a
  // nonzero limit; the other six entries are 0. Adding or moving a field ahead of result without
  // moving the 8 would apply the limit to another field, and an eighth field also needs a larger
  // array.
  return {0, 0, 8, 0, 0, 0, 0};
}

// [MCP and custom tool calls]

struct McpCall {
  SharedString id;
  SharedString arguments;
  SharedString name;
  SharedString server_label;
  // Text rather than ItemStatus, so a status word outside that enumeration is kept as it is.
  std::optional<SharedString> status;
  std::optional<SharedString> approval_request_id;
  // Can be any JSON value, so callers have to look at its shape before reading it. error and
  // output are independent optionals; the type itself rules out neither both being set nor both
  // being empty.
  std::optional<xjson::Value> error;
  std::optional<SharedString> output;
};
constexpr auto describe_json(xjson::Tag<McpCall>) {
  return xjson::record<McpCall>(
      "McpCall", xjson::field("id", &McpCall::id), xjson::field("arguments", &McpCall::arguments),
      xjson::field("name", &McpCall::name), xjson::field("server_label", &McpCall::server_label),
      xjson::field("status", &McpCall::status).omit_if_absent(),
      xjson::field("approval_request_id", &McpCall::approval_request_id).omit_if_absent(),
      xjson::field("error", &McpCall::error).omit_if_absent(),
      xjson::field("output", &McpCall::output).omit_if_absent());
}

struct McpToolDef {
  // Schemas differ from tool to tool, so this stays a generic JSON value; nothing here checks that
  // it is a valid schema.
  xjson::Value input_schema;
  SharedString name;
  std::optional<xjson::Value> annotations;
  std::optional<SharedString> description;
};
constexpr auto describe_json(xjson::Tag<McpToolDef>) {
  return xjson::record<McpToolDef>(
      "McpToolDef", xjson::field("input_schema", &McpToolDef::input_schema),
      xjson::field("name", &McpToolDef::name),
      xjson::field("annotations", &McpToolDef::annotations).omit_if_absent(),
      xjson::field("description", &McpToolDef::description).omit_if_absent());
}

struct McpListTools {
  SharedString id;
  SharedString server_label;
  std::vector<McpToolDef> tools;
  // Look at this before concluding that a server has no tools: the tools vector is not optional,
  // so a failed listing and an empty one can both show zero entries.
  std::optional<xjson::Value> error;
};
constexpr auto describe_json(xjson::Tag<McpListTools>) {
  return xjson::record<McpListTools>(
      "McpListTools", xjson::field("id", &McpListTools::id),
      xjson::field("server_label", &McpListTools::server_label),
      xjson::field("tools", &McpListTools::tools),
      xjson::field("error", &McpListTools::error).omit_if_absent());
}

struct McpApprovalRequest {
  SharedString id;
  SharedString arguments;
  SharedString name;
  SharedString server_label;
  // An optional second identifier next to the required id. Both are plain strings, so the compiler
  // will not notice if they are swapped.
  std::optional<SharedString> approval_request_id;
};
constexpr auto describe_json(xjson::Tag<McpApprovalRequest>) {
  using M = McpApprovalRequest;
  return xjson::record<M>(
      "McpApprovalRequest", xjson::field("id", &M::id), xjson::field("arguments", &M::arguments),
      xjson::field("name", &M::name), xjson::field("server_label", &M::server_label),
      xjson::field("approval_request_id", &M::approval_request_id).omit_if_absent());
}

// Close to FunctionCall, but the payload key is input instead of arguments, there is no status,
// and an empty id is left out.
struct CustomToolCall {
  std::optional<SharedString> id;
  SharedString call_id;
  SharedString input;
  SharedString name;
};
constexpr auto describe_json(xjson::Tag<CustomToolCall>) {
  return xjson::record<CustomToolCall>(
      "CustomToolCall", xjson::field("id", &CustomToolCall::id).omit_if_absent(),
      xjson::field("call_id", &CustomToolCall::call_id),
      xjson::field("input", &CustomToolCall::input), xjson::field("name", &CustomToolCall::name));
}

// [Computer call]

enum class MouseButton { Left, Right, Wheel, Back, Forward };
constexpr auto describe_json(xjson::Tag<MouseButton>) {
  using B = MouseButton;
  return xjson::enumeration<B>("MouseButton", {{B::Left, "left"},
                                               {B::Right, "right"},
                                               {B::Wheel, "wheel"},
                                               {B::Back, "back"},
                                               {B::Forward, "forward"}});
}

// First alternative of ComputerAction, so a default action is a left click at 0, 0. Code that
// builds a ComputerCall has to set the action explicitly, or it describes a real click.
struct Click {
  MouseButton button = MouseButton::Left;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};
constexpr auto describe_json(xjson::Tag<Click>) {
  return xjson::struct_variant<Click>("ComputerAction::Click",
                                      xjson::field("button", &Click::button),
                                      xjson::field("x", &Click::x), xjson::field("y", &Click::y));
}

// Has the same two keys as Move; only the tag, double_click or move, separates them.
struct DoubleClick {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};
constexpr auto describe_json(xjson::Tag<DoubleClick>) {
  return xjson::struct_variant<DoubleClick>("ComputerAction::DoubleClick",
                                            xjson::field("x", &DoubleClick::x),
                                            xjson::field("y", &DoubleClick::y));
}

// A plain record without a tag, because it occurs here as an element of Drag::path and not as an
// alternative of a union.
struct DragCoordinate {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};
constexpr auto describe_json(xjson::Tag<DragCoordinate>) {
  return xjson::record<DragCoordinate>("DragCoordinate", xjson::field("x", &DragCoordinate::x),
                                       xjson::field("y", &DragCoordinate::y));
}

struct Drag {
  // Points in travel order: {10, 10} followed by {60, 10} is a horizontal drag of 50. The type
  // allows an empty path, so check before taking the first point.
  std::vector<DragCoordinate> path;
};
constexpr auto describe_json(xjson::Tag<Drag>) {
  return xjson::struct_variant<Drag>("ComputerAction::Drag", xjson::field("path", &Drag::path));
}

struct KeyPress {
  // Key names stay plain strings, so an unfamiliar name is kept; mapping names to real keys is
  // left to the consumer.
  std::vector<SharedString> keys;
};
constexpr auto describe_json(xjson::Tag<KeyPress>) {
  return xjson::struct_variant<KeyPress>("ComputerAction::KeyPress",
                                         xjson::field("keys", &KeyPress::keys));
}

struct Move {
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};
constexpr auto describe_json(xjson::Tag<Move>) {
  return xjson::struct_variant<Move>("ComputerAction::Move", xjson::field("x", &Move::x),
                                     xjson::field("y", &Move::y));
}

struct Scroll {
  // The scroll amounts come before the pointer position, so Scroll{0, 120, 5, 6} scrolls by 120
  // along y at the point 5, 6.
  std::uint64_t scroll_x = 0;
  std::uint64_t scroll_y = 0;
  std::uint64_t x = 0;
  std::uint64_t y = 0;
};
constexpr auto describe_json(xjson::Tag<Scroll>) {
  return xjson::struct_variant<Scroll>(
      "ComputerAction::Scroll", xjson::field("scroll_x", &Scroll::scroll_x),
      xjson::field("scroll_y", &Scroll::scroll_y), xjson::field("x", &Scroll::x),
      xjson::field("y", &Scroll::y));
}

// The wire tag is the word type itself, so the encoded object reads {"type": "type", "text":
// "hi"}.
struct TypeText {
  SharedString text;
};
constexpr auto describe_json(xjson::Tag<TypeText>) {
  return xjson::struct_variant<TypeText>("ComputerAction::Type",
                                         xjson::field("text", &TypeText::text));
}

// Screenshot and Wait carry nothing.
struct ComputerAction : std::variant<Click, DoubleClick, Drag, KeyPress, Move, std::monostate,
                                     Scroll, TypeText, std::monostate> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ComputerAction>) {
  // Nine tags for nine slots, with std::monostate at index 5 for screenshot and at index 8 for
  // wait. Because that type occurs twice, std::get or std::holds_alternative by type does not
  // compile for it: test index() instead, and build the value with std::in_place_index<5> or <8>.
  return xjson::tagged_union<ComputerAction>(
      "ComputerAction", "type",
      {"click", "double_click", "drag", "keypress", "move", "screenshot", "scroll", "type", "wait"});
}

// code and message may be missing, so id is the field to use when referring to a check.
struct SafetyCheck {
  std::optional<SharedString> code;
  SharedString id;
  std::optional<SharedString> message;
};
constexpr auto describe_json(xjson::Tag<SafetyCheck>) {
  return xjson::record<SafetyCheck>("SafetyCheck",
                                    xjson::field("code", &SafetyCheck::code).omit_if_absent(),
                                    xjson::field("id", &SafetyCheck::id),
                                    xjson::field("message", &SafetyCheck::message).omit_if_absent());
}

struct ComputerCall {
  SharedString id;
  ComputerAction action;
  SharedString call_id;
  // Empty means that nothing is pending. The checks are only recorded; nothing in this type holds
  // the action back, so the consumer has to look here before carrying it out.
  std::vector<SafetyCheck> pending_safety_checks;
  ItemStatus status = ItemStatus::InProgress;
};
constexpr auto describe_json(xjson::Tag<ComputerCall>) {
  return xjson::record<ComputerCall>(
      "ComputerCall", xjson::field("id", &ComputerCall::id),
      xjson::field("action", &ComputerCall::action),
      xjson::field("call_id", &ComputerCall::call_id),
      xjson::field("pending_safety_checks", &ComputerCall::pending_safety_checks),
      xjson::field("status", &ComputerCall::status));
}

// [Code interpreter call]

struct CodeInterpreterLogs {
  SharedString logs;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterLogs>) {
  return xjson::struct_variant<CodeInterpreterLogs>(
      "CodeInterpreterOutput::Logs", xjson::field("logs", &CodeInterpreterLogs::logs));
}

struct CodeInterpreterImage {
  SharedString url;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterImage>) {
  return xjson::struct_variant<CodeInterpreterImage>(
      "CodeInterpreterOutput::Image", xjson::field("url", &CodeInterpreterImage::url));
}

struct CodeInterpreterOutput : std::variant<CodeInterpreterLogs, CodeInterpreterImage> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterOutput>) {
  // logs is index 0 and image index 1. An image output carries a url, unlike ImageGenerationCall,
  // which carries the image text itself.
  return xjson::tagged_union<CodeInterpreterOutput>("CodeInterpreterOutput", "type",
                                                    {"logs", "image"});
}

// As with the image statuses, the numeric order is not the order of progress: Interpreting has a
// higher value than Completed.
enum class CodeInterpreterCallStatus { InProgress, Completed, Incomplete, Interpreting, Failed };
constexpr auto describe_json(xjson::Tag<CodeInterpreterCallStatus>) {
  using S = CodeInterpreterCallStatus;
  return xjson::enumeration<S>("CodeInterpreterCallStatus", {{S::InProgress, "in_progress"},
                                                             {S::Completed, "completed"},
                                                             {S::Incomplete, "incomplete"},
                                                             {S::Interpreting, "interpreting"},
                                                             {S::Failed, "failed"}});
}

struct CodeInterpreterCall {
  SharedString id;
  std::optional<SharedString> code;
  SharedString container_id;
  // A reader can meet three states: no value, an empty list, and a list whose order is that of the
  // outputs received.
  std::optional<std::vector<CodeInterpreterOutput>> outputs;
  CodeInterpreterCallStatus status = CodeInterpreterCallStatus::InProgress;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterCall>) {
  using C = CodeInterpreterCall;
  // code and outputs are optional but not marked omit_if_absent, so this description does not ask
  // for their keys to be dropped when empty.
  return xjson::record<C>("CodeInterpreterCall", xjson::field("id", &C::id),
                          xjson::field("code", &C::code),
                          xjson::field("container_id", &C::container_id),
                          xjson::field("outputs", &C::outputs), xjson::field("status", &C::status));
}

// [Shell and local shell]

struct ShellAction {
  std::vector<SharedString> commands;
  // No value and 0 are different: no value drops the key, while 0 counts as present and is
  // written. The same holds for timeout_ms.
  std::optional<std::uint64_t> max_output_length;
  std::optional<std::uint64_t> timeout_ms;
};
constexpr auto describe_json(xjson::Tag<ShellAction>) {
  return xjson::record<ShellAction>(
      "ShellAction", xjson::field("commands", &ShellAction::commands),
      xjson::field("max_output_length", &ShellAction::max_output_length).omit_if_absent(),
      xjson::field("timeout_ms", &ShellAction::timeout_ms).omit_if_absent());
}

struct ShellContainerReference {
  SharedString container_id;
};
constexpr auto describe_json(xjson::Tag<ShellContainerReference>) {
  return xjson::struct_variant<ShellContainerReference>(
      "ShellEnvironment::ContainerReference",
      xjson::field("container_id", &ShellContainerReference::container_id));
}

// Local, ContainerReference.
struct ShellEnvironment : std::variant<std::monostate, ShellContainerReference> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ShellEnvironment>) {
  // Only index 1 carries data. Index 0 is a std::monostate, so a Local environment consists of its
  // tag alone; check the index before asking for a container_id.
  return xjson::tagged_union<ShellEnvironment>("ShellEnvironment", "type",
                                               wire_tags::responses::kShellEnvironment);
}

struct ShellCall {
  SharedString id;
  ShellAction action;
  SharedString call_id;
  ItemStatus status = ItemStatus::InProgress;
  // Absent is not the same as Local: absent drops the key, while Local is a present value that
  // still writes its tag.
  std::optional<ShellEnvironment> environment;
};
constexpr auto describe_json(xjson::Tag<ShellCall>) {
  return xjson::record<ShellCall>(
      "ShellCall", xjson::field("id", &ShellCall::id), xjson::field("action", &ShellCall::action),
      xjson::field("call_id", &ShellCall::call_id), xjson::field("status", &ShellCall::status),
      xjson::field("environment", &ShellCall::environment).omit_if_absent());
}

struct ShellExit {
  // Signed, so negative codes fit. The default 0 is not what a default ShellOutcome reports: its
  // first alternative is Timeout, so an outcome left unset reads as a timeout and not as success.
  std::int64_t exit_code = 0;
};
constexpr auto describe_json(xjson::Tag<ShellExit>) {
  return xjson::struct_variant<ShellExit>("ShellOutcome::Exit",
                                          xjson::field("exit_code", &ShellExit::exit_code));
}

// Timeout, Exit.
struct ShellOutcome : std::variant<std::monostate, ShellExit> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ShellOutcome>) {
  return xjson::tagged_union<ShellOutcome>("ShellOutcome", "type", wire_tags::responses::kShellOutcome);
}

struct ShellCallOutputContent {
  ShellOutcome outcome;
  // stderr and stdout are macros in <cstdio>, so they are not portable as member names; the suffix
  // exists only in C++, and the wire keys go without it. The error text is declared first, which
  // matters for positional initialisers.
  SharedString stderr_text;
  SharedString stdout_text;
};
constexpr auto describe_json(xjson::Tag<ShellCallOutputContent>) {
  using C = ShellCallOutputContent;
  return xjson::record<C>("ShellCallOutputContent", xjson::field("outcome", &C::outcome),
                          xjson::field("stderr", &C::stderr_text),
                          xjson::field("stdout", &C::stdout_text));
}

struct ShellCallOutput {
  SharedString id;
  SharedString call_id;
  ItemStatus status = ItemStatus::InProgress;
  std::optional<std::uint64_t> max_output_length;
  // Each element pairs one outcome with its own two texts, so a timeout in one element leaves the
  // exit codes of the others readable.
  std::vector<ShellCallOutputContent> output;
};
constexpr auto describe_json(xjson::Tag<ShellCallOutput>) {
  using S = ShellCallOutput;
  return xjson::record<S>("ShellCallOutput", xjson::field("id", &S::id),
                          xjson::field("call_id", &S::call_id), xjson::field("status", &S::status),
                          xjson::field("max_output_length", &S::max_output_length).omit_if_absent(),
                          xjson::field("output", &S::output));
}

struct LocalShellAction {
  // A list of strings under the key command, where ShellAction uses commands; code that handles
  // both shells has to read a different key for each.
  std::vector<SharedString> command;
  // A hash map, so the order of the variables is not kept. An engaged empty map is still present;
  // only a missing one drops the key.
  std::optional<std::unordered_map<SharedString, SharedString>> env;
  SharedString type;  // free text, not a tag
  std::optional<std::uint64_t> timeout_ms;
  std::optional<SharedString> user;
  std::optional<SharedString> working_directory;
};
constexpr auto describe_json(xjson::Tag<LocalShellAction>) {
  using L = LocalShellAction;
  return xjson::record<L>("LocalShellAction", xjson::field("command", &L::command),
                          xjson::field("env", &L::env).omit_if_absent(),
                          xjson::field("type", &L::type),
                          xjson::field("timeout_ms", &L::timeout_ms).omit_if_absent(),
                          xjson::field("user", &L::user).omit_if_absent(),
                          xjson::field("working_directory", &L::working_directory).omit_if_absent());
}

struct LocalShellCall {
  SharedString id;
  LocalShellAction action;
  SharedString call_id;
  // Optional here but required in ShellCall, so code shared by the two shells has to handle a
  // missing status.
  std::optional<ItemStatus> status;
};
constexpr auto describe_json(xjson::Tag<LocalShellCall>) {
  return xjson::record<LocalShellCall>(
      "LocalShellCall", xjson::field("id", &LocalShellCall::id),
      xjson::field("action", &LocalShellCall::action),
      xjson::field("call_id", &LocalShellCall::call_id),
      xjson::field("status", &LocalShellCall::status));
}

// [Apply patch]

struct CreateFile {
  SharedString path;
  SharedString diff;
};
constexpr auto describe_json(xjson::Tag<CreateFile>) {
  return xjson::struct_variant<CreateFile>("PatchOperation::CreateFile",
                                           xjson::field("path", &CreateFile::path),
                                           xjson::field("diff", &CreateFile::diff));
}

// The one operation without a diff, so a visitor over PatchOperation cannot read diff from all
// alternatives alike.
struct DeleteFile {
  SharedString path;
};
constexpr auto describe_json(xjson::Tag<DeleteFile>) {
  return xjson::struct_variant<DeleteFile>("PatchOperation::DeleteFile",
                                           xjson::field("path", &DeleteFile::path));
}

struct UpdateFile {
  SharedString path;
  SharedString diff;
};
constexpr auto describe_json(xjson::Tag<UpdateFile>) {
  return xjson::struct_variant<UpdateFile>("PatchOperation::UpdateFile",
                                           xjson::field("path", &UpdateFile::path),
                                           xjson::field("diff", &UpdateFile::diff));
}

struct PatchOperation : std::variant<CreateFile, DeleteFile, UpdateFile> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<PatchOperation>) {
  // CreateFile and UpdateFile have the same keys, so only the tag says whether a diff is for a new
  // file or an existing one. Swapping those two strings would still compile and would exchange the
  // two meanings.
  return xjson::tagged_union<PatchOperation>("PatchOperation", "type",
                                             {"create_file", "delete_file", "update_file"});
}

// Has no failed state; failure is reported by the separate ApplyPatchCallOutputStatus.
enum class ApplyPatchCallStatus { InProgress, Completed };
constexpr auto describe_json(xjson::Tag<ApplyPatchCallStatus>) {
  return xjson::enumeration<ApplyPatchCallStatus>(
      "ApplyPatchCallStatus",
      {{ApplyPatchCallStatus::InProgress, "in_progress"}, {ApplyPatchCallStatus::Completed, "completed"}});
}

struct ApplyPatchCall {
  std::optional<SharedString> id;
  // Ties the call to its ApplyPatchCallOutput, which has the same field. id can be missing on both
  // sides, so it cannot serve as the link.
  SharedString call_id;
  PatchOperation operation;
  ApplyPatchCallStatus status = ApplyPatchCallStatus::InProgress;
};
constexpr auto describe_json(xjson::Tag<ApplyPatchCall>) {
  return xjson::record<ApplyPatchCall>(
      "ApplyPatchCall", xjson::field("id", &ApplyPatchCall::id).omit_if_absent(),
      xjson::field("call_id", &ApplyPatchCall::call_id),
      xjson::field("operation", &ApplyPatchCall::operation),
      xjson::field("status", &ApplyPatchCall::status));
}

enum class ApplyPatchCallOutputStatus { Completed, Failed };
constexpr auto describe_json(xjson::Tag<ApplyPatchCallOutputStatus>) {
  return xjson::enumeration<ApplyPatchCallOutputStatus>(
      "ApplyPatchCallOutputStatus",
      {{ApplyPatchCallOutputStatus::Completed, "completed"}, {ApplyPatchCallOutputStatus::Failed, "failed"}});
}

struct ApplyPatchCallOutput {
  std::optional<SharedString> id;
  SharedString call_id;
  // Starts as Completed, unlike the calls, which start as InProgress; code that builds the output
  // of a failed patch has to set Failed itself.
  ApplyPatchCallOutputStatus status = ApplyPatchCallOutputStatus::Completed;
  std::optional<SharedString> output;
};
constexpr auto describe_json(xjson::Tag<ApplyPatchCallOutput>) {
  using A = ApplyPatchCallOutput;
  return xjson::record<A>("ApplyPatchCallOutput", xjson::field("id", &A::id).omit_if_absent(),
                          xjson::field("call_id", &A::call_id), xjson::field("status", &A::status),
                          xjson::field("output", &A::output).omit_if_absent());
}

// [The union] Variant order fixes the tags below and the meaning of an integer tag.
struct OutputItem
    : std::variant<OutputMessage, FileSearchCall, FunctionCall, WebSearchCall, ComputerCall,
                   ImageGenerationCall, Reasoning, CodeInterpreterCall, LocalShellCall, ShellCall,
                   ShellCallOutput, ApplyPatchCall, McpCall, McpListTools, CustomToolCall,
                   ApplyPatchCallOutput, McpApprovalRequest> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<OutputItem>) {
  // kOutputItem needs seventeen entries in variant order: OutputMessage is index 0, FunctionCall
  // 2, McpApprovalRequest 16. A new kind placed before Reasoning, index 6, would shift it and all
  // later kinds by one, so appending at the end disturbs the least. A default OutputItem is an
  // empty OutputMessage.
  return xjson::tagged_union<OutputItem>("OutputItem", "type", wire_tags::responses::kOutputItem);
}

}  // namespace ai::provider::open_ai::language_model::responses_api::response

// Compiled once, in output_item_codec.cpp.
XJSON_EXTERN_DECODE(ai::provider::open_ai::language_model::responses_api::response::OutputItem);
// Debug-text counterpart of the decode line above. Both stand after the namespace has closed, so
// the type has to be spelled out in full.
AI_DEBUG_EXTERN(ai::provider::open_ai::language_model::responses_api::response::OutputItem);

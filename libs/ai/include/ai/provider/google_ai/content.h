/*
 * Gives conversation content its JSON shape: each record here is paired with a describe_json form
 * that ties its members to camelCase keys, and xjson reads and writes through that form. Content
 * and SystemInstruction hold a list of Part, and six of the eight kinds of Part wrap a payload
 * struct under one key. Where JSON and member names differ, debug_fields supplies the names for
 * the log, matched to the form's fields by position alone, so the two lists must change together.
 * The hooks are found by argument-dependent lookup through xjson::Tag<T>, so they have to stand in
 * the namespace of their type.
 */
#pragma once
// Google AI conversation content, written into requests and read back from streamed replies:
// Content (a role and parts), SystemInstruction, and the untagged Part union whose kind follows
// from the keys a part holds (kinds tried in declaration order; the first that reads wins).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::google_ai {

using xstd::SharedString;

enum class Role : std::uint8_t { User, Model };
// There is no debug_variants for Role, so its log name is derived from the tag: "model" prints as
// Model. Renaming a tag therefore changes both the JSON and the log.
constexpr auto describe_json(xjson::Tag<Role>) {
  return xjson::enumeration<Role>("Role", {{Role::User, "user"}, {Role::Model, "model"}});
}

// The signature inside this object is separate from the one beside the inlineData key in
// InlineDataPart; neither is copied to the other here.
struct InlineData {
  SharedString mime_type;
  SharedString data;  // Base64
  std::optional<SharedString> thought_signature;
};
// omit_if_absent leaves the thoughtSignature key out when the optional is empty, so a request
// carries no null for it.
constexpr auto describe_json(xjson::Tag<InlineData>) {
  return xjson::record<InlineData>("InlineData", xjson::field("mimeType", &InlineData::mime_type),
                                   xjson::field("data", &InlineData::data),
                                   xjson::field("thoughtSignature", &InlineData::thought_signature).omit_if_absent());
}
constexpr std::array<std::string_view, 3> debug_fields(xjson::Tag<InlineData>) {
  return {"mime_type", "data", "thought_signature"};
}
// By position: mime_type is whole (0), data and thought_signature are cut to 96 characters each. A
// Base64 text of 4000 characters logs as its first 96 and "..."; one of exactly 96 logs in full.
constexpr std::array<std::size_t, 3> debug_field_limits(xjson::Tag<InlineData>) { return {0, 96, 96}; }

// Refers to the data by URI instead of carrying it. Neither member is optional, so an object
// lacking one of the keys does not read.
struct FileData {
  SharedString mime_type;
  SharedString file_uri;
};
constexpr auto describe_json(xjson::Tag<FileData>) {
  return xjson::record<FileData>("FileData", xjson::field("mimeType", &FileData::mime_type),
                                 xjson::field("fileUri", &FileData::file_uri));
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<FileData>) { return {"mime_type", "file_uri"}; }

// args stays a raw JSON value, so its shape is not checked on reading; code that uses the
// arguments has to do that. Both JSON names equal the member names, so the log falls back to them
// without a debug_fields list.
struct FunctionCall {
  std::string name;
  xjson::Value args;
};
constexpr auto describe_json(xjson::Tag<FunctionCall>) {
  return xjson::record<FunctionCall>("FunctionCall", xjson::field("name", &FunctionCall::name),
                                     xjson::field("args", &FunctionCall::args));
}
// There is no call id among the members: name is all that links a response to its FunctionCall.
struct FunctionResponse {
  std::string name;
  xjson::Value response;
};
constexpr auto describe_json(xjson::Tag<FunctionResponse>) {
  return xjson::record<FunctionResponse>("FunctionResponse", xjson::field("name", &FunctionResponse::name),
                                         xjson::field("response", &FunctionResponse::response));
}
// language is a text, not an enumeration, so a language this code has no name for still reads.
struct ExecutableCode {
  std::string language;
  std::string code;
};
constexpr auto describe_json(xjson::Tag<ExecutableCode>) {
  return xjson::record<ExecutableCode>("ExecutableCode", xjson::field("language", &ExecutableCode::language),
                                       xjson::field("code", &ExecutableCode::code));
}
struct CodeExecutionResult {
  std::string outcome;
  std::optional<std::string> output;
};
// An absent output leaves its key out, while an empty string is still a value and is written, so
// the two stay distinct.
constexpr auto describe_json(xjson::Tag<CodeExecutionResult>) {
  return xjson::record<CodeExecutionResult>("CodeExecutionResult",
                                            xjson::field("outcome", &CodeExecutionResult::outcome),
                                            xjson::field("output", &CodeExecutionResult::output).omit_if_absent());
}

// [Parts]

struct TextPart {
  // Required, and the key that marks this kind: without "text" an object does not read as TextPart
  // and the next kinds are tried.
  SharedString text;
  // Has three states: absent, false and true. A part read without the key does not gain a
  // "thought": false when it is written again.
  std::optional<bool> thought;
  std::optional<SharedString> thought_signature;
};
constexpr auto describe_json(xjson::Tag<TextPart>) {
  return xjson::record<TextPart>("TextPart", xjson::field("text", &TextPart::text),
                                 xjson::field("thought", &TextPart::thought).omit_if_absent(),
                                 xjson::field("thoughtSignature", &TextPart::thought_signature).omit_if_absent());
}
constexpr std::array<std::string_view, 3> debug_fields(xjson::Tag<TextPart>) {
  return {"text", "thought", "thought_signature"};
}
struct InlineDataPart {
  InlineData inline_data;
  std::optional<SharedString> thought_signature;
};
constexpr auto describe_json(xjson::Tag<InlineDataPart>) {
  return xjson::record<InlineDataPart>("InlineDataPart", xjson::field("inlineData", &InlineDataPart::inline_data),
                                       xjson::field("thoughtSignature", &InlineDataPart::thought_signature).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<InlineDataPart>) {
  return {"inline_data", "thought_signature"};
}
// The 0 does not lift the cut on the data. A limit passes through optionals, lists and maps but
// stops at a record, so InlineData applies its own {0, 96, 96}; the 96 here cuts only the outer
// signature.
constexpr std::array<std::size_t, 2> debug_field_limits(xjson::Tag<InlineDataPart>) { return {0, 96}; }
struct FileDataPart {
  FileData file_data;
  std::optional<SharedString> thought_signature;
};
constexpr auto describe_json(xjson::Tag<FileDataPart>) {
  return xjson::record<FileDataPart>("FileDataPart", xjson::field("fileData", &FileDataPart::file_data),
                                     xjson::field("thoughtSignature", &FileDataPart::thought_signature).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<FileDataPart>) {
  return {"file_data", "thought_signature"};
}
// The signature stands beside functionCall, not within it, so code that rebuilds a part from just
// the name and args loses it.
struct FunctionCallPart {
  FunctionCall function_call;
  std::optional<SharedString> thought_signature;
};
constexpr auto describe_json(xjson::Tag<FunctionCallPart>) {
  return xjson::record<FunctionCallPart>(
      "FunctionCallPart", xjson::field("functionCall", &FunctionCallPart::function_call),
      xjson::field("thoughtSignature", &FunctionCallPart::thought_signature).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<FunctionCallPart>) {
  return {"function_call", "thought_signature"};
}
struct FunctionResponsePart {
  FunctionResponse function_response;
  std::optional<SharedString> thought_signature;
};
constexpr auto describe_json(xjson::Tag<FunctionResponsePart>) {
  return xjson::record<FunctionResponsePart>(
      "FunctionResponsePart", xjson::field("functionResponse", &FunctionResponsePart::function_response),
      xjson::field("thoughtSignature", &FunctionResponsePart::thought_signature).omit_if_absent());
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<FunctionResponsePart>) {
  return {"function_response", "thought_signature"};
}
// This kind and CodeExecutionResultPart have no member for a signature, unlike the five kinds
// above.
struct ExecutableCodePart {
  ExecutableCode executable_code;
};
constexpr auto describe_json(xjson::Tag<ExecutableCodePart>) {
  return xjson::record<ExecutableCodePart>("ExecutableCodePart",
                                           xjson::field("executableCode", &ExecutableCodePart::executable_code));
}
// Even a single field needs its list: without it the log would show the JSON name executableCode.
constexpr std::array<std::string_view, 1> debug_fields(xjson::Tag<ExecutableCodePart>) { return {"executable_code"}; }
struct CodeExecutionResultPart {
  CodeExecutionResult code_execution_result;
};
constexpr auto describe_json(xjson::Tag<CodeExecutionResultPart>) {
  return xjson::record<CodeExecutionResultPart>(
      "CodeExecutionResultPart", xjson::field("codeExecutionResult", &CodeExecutionResultPart::code_execution_result));
}
constexpr std::array<std::string_view, 1> debug_fields(xjson::Tag<CodeExecutionResultPart>) {
  return {"code_execution_result"};
}
// A signature without a payload. Both keys are required: {"thought": true, "thoughtSignature":
// "x"} reads here once the earlier kinds have failed for want of their own key. With a "text" key
// added, the same object reads as TextPart, which has members for all three values.
struct ThoughtPart {
  bool thought = false;
  SharedString thought_signature;
};
constexpr auto describe_json(xjson::Tag<ThoughtPart>) {
  return xjson::record<ThoughtPart>("ThoughtPart", xjson::field("thought", &ThoughtPart::thought),
                                    xjson::field("thoughtSignature", &ThoughtPart::thought_signature));
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<ThoughtPart>) { return {"thought", "thought_signature"}; }

// The order of the alternatives is behaviour, not style: TextPart and ThoughtPart share two keys,
// and trying TextPart first settles which one a text with a signature becomes. The inherited
// constructors let a part struct convert straight to Part.
struct Part : std::variant<TextPart, InlineDataPart, FileDataPart, FunctionCallPart, FunctionResponsePart,
                           ExecutableCodePart, CodeExecutionResultPart, ThoughtPart> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Part>) { return xjson::untagged<Part>("Part"); }
// The name is picked by the variant's index(), so the entries follow the order of the
// alternatives. A new kind needs its name at the same position here and a larger array size.
constexpr std::array<std::string_view, 8> debug_variants(xjson::Tag<Part>) {
  return {"TextPart", "InlineDataPart", "FileDataPart", "FunctionCallPart", "FunctionResponsePart",
          "ExecutableCodePart", "CodeExecutionResultPart", "ThoughtPart"};
}

// [Content]

struct Content {
  std::vector<Part> parts;  // a missing key reads as none; null fails
  // The default serves contents built in code. The form marks only parts with or_default, so it
  // does not stand in for a role key missing from a reply.
  Role role = Role::User;
};
constexpr auto describe_json(xjson::Tag<Content>) {
  return xjson::record<Content>("Content", xjson::field("parts", &Content::parts).or_default(),
                                xjson::field("role", &Content::role));
}

// Has no role, and its parts key is not marked or_default: unlike in Content, a missing list is
// not taken as an empty one.
struct SystemInstruction {
  std::vector<Part> parts;
};
constexpr auto describe_json(xjson::Tag<SystemInstruction>) {
  return xjson::record<SystemInstruction>("SystemInstruction", xjson::field("parts", &SystemInstruction::parts));
}

// The parts of one request message: a text is one text part; a part list keeps its texts and
// its Base64 images (inline data of the image's own type) and drops the rest.
std::vector<Part> parts_from_message_content(RequestContent content);

}  // namespace ai::provider::google_ai

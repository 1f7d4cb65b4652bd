/*
 * Pairs plain structs with describe_json overloads that name their JSON keys, so the shape sent is
 * fixed here at compile time. request_from_language_request turns a LanguageRequest into a
 * Request, whose description leads on to those of Input, Tool and ToolChoice. Input items, text
 * settings and reasoning reuse the OpenAI request types, so a change to those changes this body
 * too. Tools and the tool choice have their own records here.
 */
#pragma once
// The Hugging Face Responses request: the record written as the body of POST {base}/v1/responses
// and its derivation from a LanguageRequest (only the newest message is sent). Written only;
// optional members are left out when absent, but for "tools", written as null then.

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ai/language_request.h"
#include "ai/provider/open_ai/language_model/responses_api/request/options.h"
#include "ai/provider/open_ai/language_model/responses_api/request/request.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::hugging_face::language_model::responses_api::xrequest {

using xstd::SharedString;
namespace openai = open_ai::language_model::responses_api::request;

// Flat shape: name and parameters sit beside type, whereas ToolChoiceFunction puts the name one
// level down.
struct Tool {
  std::string type;
  std::string name;
  std::optional<std::string> description;
  // Not optional, so the key is written for each tool; only description may be missing.
  xjson::Value parameters;
};
constexpr auto describe_json(xjson::Tag<Tool>) {
  return xjson::record<Tool>("Tool", xjson::field("type", &Tool::type), xjson::field("name", &Tool::name),
                             xjson::field("description", &Tool::description).omit_if_absent(),
                             xjson::field("parameters", &Tool::parameters));
}
struct ToolChoiceFunctionName {
  std::string name;
};
constexpr auto describe_json(xjson::Tag<ToolChoiceFunctionName>) {
  return xjson::record<ToolChoiceFunctionName>("ToolChoiceFunctionName", xjson::field("name", &ToolChoiceFunctionName::name));
}
// Written as {"type": t, "function": {"name": n}}; the one-field record ToolChoiceFunctionName
// exists to give that inner object.
struct ToolChoiceFunction {
  std::string type;
  ToolChoiceFunctionName function;
};
constexpr auto describe_json(xjson::Tag<ToolChoiceFunction>) {
  return xjson::record<ToolChoiceFunction>("ToolChoiceFunction", xjson::field("type", &ToolChoiceFunction::type),
                                           xjson::field("function", &ToolChoiceFunction::function));
}
// A distinct type rather than an alias, so the description below belongs to it alone. Being
// untagged, it is written as the bare string or the bare object, with no key telling which.
struct ToolChoice : std::variant<std::string, ToolChoiceFunction> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ToolChoice>) { return xjson::untagged<ToolChoice>("ToolChoice"); }

// A text or a list of input items; this system always sends the list.
struct Input : std::variant<std::string, std::vector<openai::InputListItem>> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Input>) { return xjson::untagged<Input>("Input"); }

// A default-made Request has an Input holding an empty string, the variant's first alternative,
// not an empty list, so input must be set.
struct Request {
  SharedString model;
  Input input;
  std::optional<bool> stream;
  // Absent and zero differ: 0.0 is a present value and is written, while an empty optional leaves
  // the key out. The same goes for stream set to false.
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::int64_t> max_output_tokens;
  std::optional<openai::TextConfig> text;
  std::optional<std::map<std::string, std::string>> metadata;
  std::optional<SharedString> instructions;
  // An empty vector is present and differs from no vector, which is the null case.
  std::optional<std::vector<Tool>> tools;
  std::optional<ToolChoice> tool_choice;
  std::optional<openai::Reasoning> reasoning;
};
// Keys come from the string literals, not the member names, so renaming a member leaves the JSON
// as it was. A new member needs its own field entry here, or it is not written.
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  return xjson::record<R>("Request", xjson::field("model", &R::model), xjson::field("input", &R::input),
                          xjson::field("stream", &R::stream).omit_if_absent(),
                          xjson::field("temperature", &R::temperature).omit_if_absent(),
                          xjson::field("top_p", &R::top_p).omit_if_absent(),
                          xjson::field("max_output_tokens", &R::max_output_tokens).omit_if_absent(),
                          xjson::field("text", &R::text).omit_if_absent(),
                          xjson::field("metadata", &R::metadata).omit_if_absent(),
                          xjson::field("instructions", &R::instructions).omit_if_absent(),
                          xjson::field("tools", &R::tools),
                          xjson::field("tool_choice", &R::tool_choice).omit_if_absent(),
                          xjson::field("reasoning", &R::reasoning).omit_if_absent());
}

// Takes the request by value: a caller done with it can move it in, one that still needs it passes
// a copy. The return type has no error case.
Request request_from_language_request(LanguageRequest request);

}  // namespace ai::provider::hugging_face::language_model::responses_api::xrequest

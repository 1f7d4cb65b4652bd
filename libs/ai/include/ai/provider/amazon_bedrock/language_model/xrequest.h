/*
 * Describes the Converse body as plain structs whose describe_json overloads map members to JSON
 * keys, while content blocks go through a hand-written encoder because their single key depends on
 * a kind chosen at run time. A LanguageRequest enters request_from_language_request and comes out
 * as a Request. That Request then serves twice, as the JSON body and as the input of request_url,
 * so its model id and stream flag have to be settled before either use.
 */
#pragma once
// The Amazon Bedrock Converse stream request: the record written as the body of
// POST {base}/model/{percent-encoded id}/converse-stream, and its derivation from a
// LanguageRequest. Written only; camelCase keys; optional members left out when absent.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/language_request.h"
#include "ai/provider/anthropic/language_model/xrequest.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::amazon_bedrock::language_model::xrequest {

using anthropic::language_model::xrequest::CacheTtl;
using xstd::SharedString;

// With just these two roles there is no system message; system text travels in Request::system
// instead.
enum class BedrockRole : std::uint8_t { User, Assistant };
constexpr auto describe_json(xjson::Tag<BedrockRole>) {
  return xjson::enumeration<BedrockRole>("BedrockRole", {{BedrockRole::User, "user"}, {BedrockRole::Assistant, "assistant"}});
}
enum class ImageFormat : std::uint8_t { Jpeg, Png, Gif, Webp };
constexpr auto describe_json(xjson::Tag<ImageFormat>) {
  using F = ImageFormat;
  return xjson::enumeration<F>("ImageFormat", {{F::Jpeg, "jpeg"}, {F::Png, "png"}, {F::Gif, "gif"}, {F::Webp, "webp"}});
}
enum class DocumentFormat : std::uint8_t { Pdf, Csv, Doc, Docx, Xls, Xlsx, Html, Txt, Md };
constexpr auto describe_json(xjson::Tag<DocumentFormat>) {
  using F = DocumentFormat;
  return xjson::enumeration<F>("DocumentFormat", {{F::Pdf, "pdf"}, {F::Csv, "csv"}, {F::Doc, "doc"}, {F::Docx, "docx"},
                                                  {F::Xls, "xls"}, {F::Xlsx, "xlsx"}, {F::Html, "html"}, {F::Txt, "txt"},
                                                  {F::Md, "md"}});
}
enum class CachePointType : std::uint8_t { Default };
constexpr auto describe_json(xjson::Tag<CachePointType>) {
  return xjson::enumeration<CachePointType>("CachePointType", {{CachePointType::Default, "default"}});
}

// The payload sits one level down: an image is written as
// {"format":"png","source":{"bytes":"..."}}.
struct Source {
  std::string bytes;
};
constexpr auto describe_json(xjson::Tag<Source>) { return xjson::record<Source>("Source", xjson::field("bytes", &Source::bytes)); }
struct ImageBlock {
  ImageFormat format = ImageFormat::Png;
  Source source;
};
constexpr auto describe_json(xjson::Tag<ImageBlock>) {
  return xjson::record<ImageBlock>("ImageBlock", xjson::field("format", &ImageBlock::format),
                                   xjson::field("source", &ImageBlock::source));
}
struct CitationConfig {
  bool enabled = false;
};
constexpr auto describe_json(xjson::Tag<CitationConfig>) {
  return xjson::record<CitationConfig>("CitationConfig", xjson::field("enabled", &CitationConfig::enabled));
}
struct DocumentBlock {
  DocumentFormat format = DocumentFormat::Pdf;
  std::string name;
  Source source;
  // Three states reach the wire: nullopt leaves the key out, while an engaged value writes
  // {"enabled":false} or {"enabled":true}. A default-constructed CitationConfig is therefore an
  // explicit false, not an omission.
  std::optional<CitationConfig> citations;
};
constexpr auto describe_json(xjson::Tag<DocumentBlock>) {
  using D = DocumentBlock;
  return xjson::record<D>("DocumentBlock", xjson::field("format", &D::format), xjson::field("name", &D::name),
                          xjson::field("source", &D::source), xjson::field("citations", &D::citations).omit_if_absent());
}
struct ToolUseBlock {
  std::string tool_use_id;
  std::string name;
  xjson::Value input;
};
constexpr auto describe_json(xjson::Tag<ToolUseBlock>) {
  return xjson::record<ToolUseBlock>("ToolUseBlock", xjson::field("toolUseId", &ToolUseBlock::tool_use_id),
                                     xjson::field("name", &ToolUseBlock::name), xjson::field("input", &ToolUseBlock::input));
}
// Without a ttl this is written as {"type":"default"}, with OneHour as
// {"type":"default","ttl":"1h"}. The key is "type" although the member is cache_type.
struct CachePoint {
  CachePointType cache_type = CachePointType::Default;
  // The enum and its "5m" and "1h" spellings live in the Anthropic request header, so a change
  // there alters this body as well.
  std::optional<CacheTtl> ttl;
};
constexpr auto describe_json(xjson::Tag<CachePoint>) {
  return xjson::record<CachePoint>("CachePoint", xjson::field("type", &CachePoint::cache_type),
                                   xjson::field("ttl", &CachePoint::ttl).omit_if_absent());
}

// Blocks and tool results contain each other, hence the forward declaration. A std::vector member
// may name an incomplete element type as long as ContentBlock is complete before the vector is
// used; a std::optional or std::array of it would not compile at this point.
struct ContentBlock;
struct ToolResultBlock {
  std::string tool_use_id;
  std::vector<ContentBlock> content;
};

// Written as an object with exactly one member naming the kind: {"text": "..."}.
struct ContentBlock {
  enum class Kind : std::uint8_t { Text, Image, Document, ToolUse, ToolResult, CachePoint };
  // Names the one key that is written, so it has to agree with the member that is filled.
  // Assigning image alone leaves kind at Text.
  Kind kind = Kind::Text;
  std::string text;
  std::optional<ImageBlock> image;
  std::optional<DocumentBlock> document;
  std::optional<ToolUseBlock> tool_use;
  std::optional<ToolResultBlock> tool_result;
  std::optional<CachePoint> cache_point;

  // Relies on kind starting out as Text, so the string is all that has to be set. The other kinds
  // have no such helper: whoever builds them sets both kind and the matching optional.
  static ContentBlock of_text(std::string text) {
    ContentBlock block;
    block.text = std::move(text);
    return block;
  }
};
bool decode_json(xjson::Tag<ContentBlock>, xjson::Decoder& d, xjson::NodeRef node, ContentBlock& out);  // never read
// Stands in for describe_json, since a record description has a fixed list of keys. A new Kind has
// to be handled both here and in debug_render.
void encode_json(xjson::Tag<ContentBlock>, xjson::Writer& w, const ContentBlock& block);
void debug_render(xjson::Tag<ContentBlock>, std::string& out, const ContentBlock& block);

struct Message {
  BedrockRole role = BedrockRole::User;
  std::vector<ContentBlock> content;
};
constexpr auto describe_json(xjson::Tag<Message>) {
  return xjson::record<Message>("Message", xjson::field("role", &Message::role), xjson::field("content", &Message::content));
}
struct SystemContent {
  std::string text;
};
constexpr auto describe_json(xjson::Tag<SystemContent>) {
  return xjson::record<SystemContent>("SystemContent", xjson::field("text", &SystemContent::text));
}
// An engaged config with nothing set is still written, as "inferenceConfig":{}. To drop the key
// altogether, leave Request::inference_config empty.
struct InferenceConfig {
  std::optional<std::int64_t> max_tokens;
  std::optional<double> temperature;
  std::optional<double> top_p;
  std::optional<std::vector<std::string>> stop_sequences;
};
constexpr auto describe_json(xjson::Tag<InferenceConfig>) {
  using I = InferenceConfig;
  return xjson::record<I>("InferenceConfig", xjson::field("maxTokens", &I::max_tokens).omit_if_absent(),
                          xjson::field("temperature", &I::temperature).omit_if_absent(),
                          xjson::field("topP", &I::top_p).omit_if_absent(),
                          xjson::field("stopSequences", &I::stop_sequences).omit_if_absent());
}
// Gives the C++ names because the JSON keys differ, max_tokens against maxTokens. Entries
// correspond to the describe_json fields by position, so a field added or moved there needs the
// same change here.
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<InferenceConfig>) {
  return {"max_tokens", "temperature", "top_p", "stop_sequences"};
}

struct Request {
  SharedString model_id;
  std::vector<Message> messages;
  // An array of text objects, not one string as in the Anthropic request: "system":[{"text":"Be
  // brief"}].
  std::optional<std::vector<SystemContent>> system;
  std::optional<InferenceConfig> inference_config;
  bool stream = true;  // picks the URL's action; never written
};
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  return xjson::record<R>("Request", xjson::field("modelId", &R::model_id), xjson::field("messages", &R::messages),
                          xjson::field("system", &R::system).omit_if_absent(),
                          xjson::field("inferenceConfig", &R::inference_config).omit_if_absent());
}
// Four names for five members: stream has no field in the description above, so it has no entry
// here either.
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<Request>) {
  return {"model_id", "messages", "system", "inference_config"};
}

// The output cap of a model id (exact match), 4096 for ids outside the table.
std::int64_t default_max_tokens(std::string_view model_id);

Request request_from_language_request(LanguageRequest request);

// {base}/model/{id as a path segment}/converse-stream (or converse): letters, digits and
// "-._~" pass, every other byte as %XX.
std::string request_url(std::string_view api_url, const Request& request);

}  // namespace ai::provider::amazon_bedrock::language_model::xrequest

/*
 * Converts a provider-neutral language request into a Bedrock request, writes its content blocks
 * as JSON and builds the URL to post it to. The model id drives two steps: it selects the output
 * token cap during conversion, and it is percent-encoded into the URL path. A block's kind selects
 * both its JSON key and the member that is written, so kind and member must agree.
 */
#include "ai/provider/amazon_bedrock/language_model/xrequest.h"

#include <algorithm>
#include <array>
#include <utility>

#include "ai/provider/debug_text.h"

namespace ai::provider::amazon_bedrock::language_model::xrequest {
namespace {

struct Cap {
  std::string_view id;
  std::int64_t tokens;
};
// Ids are compared whole, so a spelling with another region prefix or version suffix does not
// match and gets kDefaultCap.
constexpr std::array kCaps = {
    Cap{"anthropic.claude-opus-4-6-v1", 128000},
    Cap{"anthropic.claude-sonnet-4-6-v1", 128000},
    Cap{"anthropic.claude-opus-4-5-20251101-v1:0", 64000},
    Cap{"anthropic.claude-haiku-4-5-20251001-v1:0", 64000},
    Cap{"anthropic.claude-sonnet-4-5-20250929-v1:0", 64000},
    Cap{"anthropic.claude-sonnet-4-20250514-v1:0", 64000},
    Cap{"anthropic.claude-3-7-sonnet-20250219-v1:0", 64000},
    Cap{"anthropic.claude-opus-4-20250514-v1:0", 32000},
    Cap{"anthropic.claude-opus-4-1-20250805-v1:0", 32000},
    Cap{"us.amazon.nova-premier-v1:0", 5000},
    Cap{"us.amazon.nova-pro-v1:0", 5000},
    Cap{"us.amazon.nova-lite-v1:0", 5000},
    Cap{"us.amazon.nova-micro-v1:0", 5000},
    Cap{"us.deepseek.r1-v1:0", 8192},
};
constexpr std::int64_t kDefaultCap = 4096;

// Indexed by the numeric value of ContentBlock::Kind, so the order must follow that enum, as must
// kNames in debug_render.
constexpr std::string_view kKindKeys[] = {"text", "image", "document", "toolUse", "toolResult", "cachePoint"};

}  // namespace

bool decode_json(xjson::Tag<ContentBlock>, xjson::Decoder& d, xjson::NodeRef, ContentBlock&) {
  return d.fail("a request block is never read");
}

// Writes an object with a single key named after the kind: a text block holding hi becomes
// {"text":"hi"}. The member belonging to the kind must be set, because it is dereferenced without
// a check.
void encode_json(xjson::Tag<ContentBlock>, xjson::Writer& w, const ContentBlock& block) {
  w.begin_object();
  w.key(kKindKeys[static_cast<std::size_t>(block.kind)]);
  switch (block.kind) {
    case ContentBlock::Kind::Text: w.string(block.text); break;
    case ContentBlock::Kind::Image: xjson::encode_value(w, *block.image); break;
    case ContentBlock::Kind::Document: xjson::encode_value(w, *block.document); break;
    case ContentBlock::Kind::ToolUse: xjson::encode_value(w, *block.tool_use); break;
    // The tool result is written field by field, with its content list encoded through the writer
    // as a nested value.
    case ContentBlock::Kind::ToolResult:
      w.begin_object();
      w.key("toolUseId");
      w.string(block.tool_result->tool_use_id);
      w.key("content");
      xjson::encode_value(w, block.tool_result->content);
      w.end_object();
      break;
    case ContentBlock::Kind::CachePoint: xjson::encode_value(w, *block.cache_point); break;
  }
  w.end_object();
}

void debug_render(xjson::Tag<ContentBlock>, std::string& out, const ContentBlock& block) {
  constexpr std::string_view kNames[] = {"Text", "Image", "Document", "ToolUse", "ToolResult", "CachePoint"};
  out += kNames[static_cast<std::size_t>(block.kind)];
  out += '(';
  switch (block.kind) {
    case ContentBlock::Kind::Text: debug::write_text(out, block.text); break;
    case ContentBlock::Kind::Image: out += debug::debug_text(*block.image); break;
    case ContentBlock::Kind::Document: out += debug::debug_text(*block.document); break;
    case ContentBlock::Kind::ToolUse: out += debug::debug_text(*block.tool_use); break;
    case ContentBlock::Kind::ToolResult:
      out += "ToolResultBlock { tool_use_id: ";
      debug::write_text(out, block.tool_result->tool_use_id);
      out += ", content: " + debug::debug_text(block.tool_result->content) + " }";
      break;
    case ContentBlock::Kind::CachePoint: out += debug::debug_text(*block.cache_point); break;
  }
  out += ')';
}

std::int64_t default_max_tokens(std::string_view model_id) {
  for (const Cap& cap : kCaps)
    if (cap.id == model_id) return cap.tokens;
  return kDefaultCap;
}

// Takes the request by value so that its model and message contents can be moved out. Only text
// survives the conversion: other parts are dropped, and a message left without blocks is omitted,
// so one made up of images alone does not appear in the result.
Request request_from_language_request(LanguageRequest language) {
  Request out;
  out.model_id = std::move(language.model);
  for (LanguageRequestMessage& message : language.messages) {
    Message converted;
    converted.role = message.is_user() ? BedrockRole::User : BedrockRole::Assistant;
    RequestContent content = std::visit([](auto& m) { return std::move(m.content); }, message);
    // Content is either one plain text or a list of parts; parts() is dereferenced only once
    // text() has returned null.
    if (const SharedString* text = content.text()) {
      converted.content.push_back(ContentBlock::of_text(std::string(text->view())));
    } else {
      for (const ContentPart& part : *content.parts())
        if (const SharedString* text = part.text()) converted.content.push_back(ContentBlock::of_text(std::string(text->view())));
    }
    if (!converted.content.empty()) out.messages.push_back(std::move(converted));
  }
  if (language.instructions) out.system = std::vector<SystemContent>{{std::string(language.instructions->view())}};
  // Reads the id from out, because language.model has already been moved from.
  const std::int64_t cap = default_max_tokens(out.model_id.view());
  InferenceConfig config;
  // The cap is both the default and the upper limit. For a model capped at 32000, a request for
  // 200000 becomes 32000, one for 1000 stays, and an unset value becomes 32000.
  config.max_tokens = language.max_tokens ? std::min(*language.max_tokens, cap) : cap;
  // Values are held to 0 through 1, so 1.7 becomes 1.0, while an unset value stays unset.
  config.temperature = clamp_unit(language.temperature);
  config.top_p = clamp_unit(language.top_p);
  out.inference_config = std::move(config);
  return out;
}

// Letters, digits and - . _ ~ pass unchanged, and every other byte of the id becomes % and two hex
// digits. The id us.amazon.nova-pro-v1:0 thus appears as us.amazon.nova-pro-v1%3A0.
std::string request_url(std::string_view api_url, const Request& request) {
  std::string url(api_url);
  url += "/model/";
  constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : request.model_id.view()) {
    // A plain char may be signed, and a negative value would give a negative index into kHex.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
                       byte == '-' || byte == '.' || byte == '_' || byte == '~';
    if (plain) {
      url += c;
    } else {
      url += '%';
      url += kHex[byte >> 4];
      url += kHex[byte & 0xF];
    }
  }
  url += request.stream ? "/converse-stream" : "/converse";
  return url;
}

}  // namespace ai::provider::amazon_bedrock::language_model::xrequest

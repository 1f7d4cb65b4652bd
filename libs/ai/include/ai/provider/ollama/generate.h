#pragma once
// The Ollama client's streaming generate call, over the client's own HTTP client: POST
// {base}api/generate with the request as JSON, answered by newline-delimited JSON chunks. The
// chunks that have arrived together form a batch; the text stream joins a batch's response
// texts into one text delta. A chunk {"error": "..."} or an undecodable line is an error event.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ai/language_request.h"
#include "ai/language_stream.h"
#include "http-client/async_body.h"
#include "xjson/codec.h"
#include "xstd/result.h"

namespace ai::provider::ollama {

struct GenerationOptions {
  std::optional<float> temperature;
  std::optional<float> repeat_penalty;
  std::optional<std::uint32_t> top_k;
  std::optional<float> top_p;
};
constexpr auto describe_json(xjson::Tag<GenerationOptions>) {
  using O = GenerationOptions;
  return xjson::record<O>("GenerationOptions", xjson::field("temperature", &O::temperature).omit_if_absent(),
                          xjson::field("repeat_penalty", &O::repeat_penalty).omit_if_absent(),
                          xjson::field("top_k", &O::top_k).omit_if_absent(), xjson::field("top_p", &O::top_p).omit_if_absent());
}

struct GenerationRequest {
  std::string model;
  std::string prompt;
  std::optional<GenerationOptions> options;
  bool stream = true;
};
constexpr auto describe_json(xjson::Tag<GenerationRequest>) {
  using R = GenerationRequest;
  return xjson::record<R>("GenerationRequest", xjson::field("model", &R::model), xjson::field("prompt", &R::prompt),
                          xjson::field("options", &R::options).omit_if_absent(), xjson::field("stream", &R::stream));
}

// One chunk of the reply; its other members (timings, context) are skipped.
struct GenerationResponse {
  std::string response;
  bool done = false;
};
constexpr auto describe_json(xjson::Tag<GenerationResponse>) {
  return xjson::record<GenerationResponse>("GenerationResponse", xjson::field("response", &GenerationResponse::response),
                                           xjson::field("done", &GenerationResponse::done).or_default());
}

// The prompt is the newest message's text (a part list's texts joined by blank lines); earlier
// turns and the system prompt are not sent, nor are the options the server has no name for.
GenerationRequest request_from_language_request(LanguageRequest request);

// The text stream over a successful reply's body.
LanguageStream ollama_text_stream(http_client::AsyncBody body);

}  // namespace ai::provider::ollama

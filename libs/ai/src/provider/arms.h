#pragma once
// The request entry's arms for the providers with a dialect of their own, and what they share:
// the key (sent only as a sensitive header, after the base URL passed the https rule) and the
// POST they send.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/language_request.h"
#include "ai/language_stream.h"
#include "ai/provider/provider.h"
#include "http-client/http_client.h"
#include "scheduler/async.h"
#include "xjson/codec.h"
#include "xstd/result.h"

namespace ai::provider::arms {

using Arm = scheduler::Async<xstd::Result<LanguageStream>>;

Arm anthropic(Provider provider, LanguageRequest request);
Arm amazon_bedrock(Provider provider, LanguageRequest request);
Arm google_ai(Provider provider, LanguageRequest request);
Arm hugging_face(Provider provider, LanguageRequest request);
Arm open_router(Provider provider, LanguageRequest request);
Arm ollama(Provider provider, LanguageRequest request);

// The provider's key as stored (an empty key included), or `missing` when it has none. A base
// URL that breaks the https rule fails here too, before the key can leave.
xstd::Result<std::string> take_key(const Provider& provider, std::string_view missing);

struct Header {
  std::string_view name;
  std::string value;
  bool secret = false;  // a credential: never logged, dropped on a redirect to another origin
};
// A POST of `body` to `url` with "Content-Type: application/json" and then `headers`.
xstd::Result<http_client::Request> post_json(std::string_view url, std::vector<Header> headers, std::string body);

// The compact JSON body, written once into a buffer that starts at 128 bytes.
template <typename T>
std::string encode_body(const T& record) {
  std::string body;
  body.reserve(128);
  xjson::Writer w(body);
  xjson::encode_value(w, record);
  return body;
}

using http_client::is_success;

}  // namespace ai::provider::arms

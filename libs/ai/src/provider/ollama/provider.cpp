// The Ollama arm of the request entry: the generate call of the provider's Ollama client. No key
// and no model check: the server is local and knows its own models.

#include <string>
#include <utility>

#include "ai/provider/ollama/generate.h"
#include "provider/arms.h"
#include "xstd/string_utf.h"

namespace ai::provider::arms {
namespace {

constexpr std::size_t kMaxErrorBodyBytes = std::size_t{1} << 20;

// The text with each byte that starts no well-formed sequence replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length != 0 && at + length <= bytes.size() && xstd::is_valid_utf8(bytes.substr(at, length))) {
      out += bytes.substr(at, length);
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return out;
}

}  // namespace

Arm ollama(Provider provider, LanguageRequest language) {
  const std::optional<OllamaClient>& client = provider.ollama_client();
  if (!client) co_return xstd::make_error("Ollama client is not set up");
  const std::string url = std::string(client->base_url.view()) + "api/generate";
  std::string body = encode_body(ollama::request_from_language_request(std::move(language)));
  xstd::Result<http_client::Request> http = post_json(url, {}, std::move(body));
  if (!http) co_return std::move(http).error();
  xstd::Result<http_client::Response> response = co_await client->http->send(std::move(*http));
  if (!response) co_return std::move(response).error();
  if (is_success(response->status)) co_return ollama::ollama_text_stream(std::move(response->body));
  xstd::Result<std::string> text = co_await http_client::ReadToString(std::move(response->body), kMaxErrorBodyBytes);
  if (!text) co_return std::move(text).error();
  co_return xstd::make_error(lossy_utf8(*text));
}

}  // namespace ai::provider::arms

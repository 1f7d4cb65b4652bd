// Any bytes as the body of a chat-completions reply, cut into reads at points the input picks:
// the reader never crashes or loops, yields at most one event per line, and ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/provider/open_ai/language_model/chat_completions_api/response.h"
#include "stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool string_errors = data[0] & 1;
  const std::uint32_t seed = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;

  namespace chat = ai::provider::open_ai::language_model::chat_completions_api;
  ai::LanguageStream stream = chat::chat_completions_stream(
      stream_fuzz::piecewise_body(body, seed), string_errors);
  const std::size_t events = stream_fuzz::drain(stream, body.size());
  stream_fuzz::check(events <= lines);  // at most one event per line
  // Whole payloads decode the same way outside the stream.
  std::string_view rest = body;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    (void)chat::decode_response_stream(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}

// Any bytes as the body of a Google AI streamed reply, cut into reads at points the input picks:
// the decoder never crashes or loops, yields at most one event per line, and ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/provider/google_ai/language_model/response/response_stream.h"
#include "stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t seed = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t lines = static_cast<std::size_t>(std::count(body.begin(), body.end(), '\n')) + 1;

  ai::LanguageStream stream = ai::provider::google_ai::language_model::response::google_ai_response_stream(
      stream_fuzz::piecewise_body(body, seed));
  const std::size_t events = stream_fuzz::drain(stream, body.size());
  stream_fuzz::check(events <= lines);  // at most one event per line
  std::string_view rest = body;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    auto decoded = ai::provider::google_ai::language_model::response::decode_response(rest.substr(0, end));
    if (decoded) (void)ai::provider::google_ai::language_model::response::language_event_from(std::move(*decoded));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return 0;
}

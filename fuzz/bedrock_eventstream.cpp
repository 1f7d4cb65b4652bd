// Any bytes as the body of an Amazon Bedrock binary event stream, cut into reads at points the input
// picks: the decoder never crashes or loops, checks every frame's checksums, and ends.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ai/provider/amazon_bedrock/language_model/response/response_stream.h"
#include "stream_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint32_t seed = data[0];
  const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);

  ai::LanguageStream stream = ai::provider::amazon_bedrock::language_model::response::bedrock_event_stream(
      stream_fuzz::piecewise_body(body, seed));
  const std::size_t events = stream_fuzz::drain(stream, body.size());
  // Each event needs a whole frame of at least 16 bytes, except the one error that ends a stream.
  stream_fuzz::check(events <= body.size() / 16 + 1);
  return 0;
}

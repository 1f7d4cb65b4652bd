// Any bytes: the reader never crashes, "any JSON value" agrees with the reader, and whatever
// decodes is written and read back unchanged (values and typed records alike).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "model.h"
#include "xjson/xjson.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// A typed value that decodes must survive encode -> decode -> encode byte for byte.
template <typename T>
void round_trip(std::string_view text) {
  const auto value = xjson::decode<T>(text);
  if (!value) return;
  const std::string once = xjson::encode(*value);
  const auto again = xjson::decode<T>(once);
  // A number beyond a 32-bit member's range is infinite there and written as null, which a
  // required member does not read back: the one accepted loss.
  if (!again) {
    check(once.find("null") != std::string::npos);
    return;
  }
  check(xjson::encode(*again) == once);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto tree = xjson::parse(text);
  const auto value = xjson::decode<xjson::Value>(text);
  check(tree.is_ok() == value.is_ok());
  if (value) {
    const std::string written = xjson::encode(*value);
    const auto back = xjson::decode<xjson::Value>(written);
    check(back.is_ok() && *back == *value);
  }
  if (tree) {
    round_trip<model::Sample>(text);
    round_trip<model::Event>(text);
    round_trip<std::vector<model::Item>>(text);
    round_trip<model::Container>(text);
    round_trip<model::Story>(text);
  }
  return 0;
}

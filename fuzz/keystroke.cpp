// Keystroke texts: parsing never crashes, and every keystroke parsed reads back from its text
// form (but one), shows, and matches itself when typed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "davi/keymap/keystroke.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace davi::keymap;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto sequence = parse_keystroke_sequence(text);
  if (!sequence) {
    if (sequence.error().keystroke.empty() || text.find(sequence.error().keystroke) == std::string_view::npos) std::abort();
    return 0;
  }
  (void)display_text(*sequence);
  for (const BindingKeystroke& k : *sequence) {
    // "a->b-c-" ends as the minus key typing "b": no text names that one.
    const bool unnamed = k.keystroke.key == "-" && k.keystroke.key_char;
    auto again = parse_keystroke(keystroke_text(k.keystroke));
    if (!unnamed && (!again || *again != k.keystroke)) std::abort();
    if (!k.matches(k.keystroke)) std::abort();
  }
  return 0;
}

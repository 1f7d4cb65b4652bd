// Binding predicates: parsing never crashes or overflows the stack; a parsed predicate's
// canonical text parses back to the same text; evaluating it over key contexts read from the
// rest of the input never crashes, and the depth it reports holds there.
//
// Input: the predicate text, then optionally a NUL byte and one key context per line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "davi/keymap/context.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace davi::keymap;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  auto parsed = KeyBindingContextPredicate::parse(text);
  if (!parsed) return 0;
  const std::string canonical = parsed->text();
  auto again = KeyBindingContextPredicate::parse(canonical);
  if (again) {
    if (again->text() != canonical) std::abort();
  } else if (again.error().message() != "predicate too complex") {
    std::abort();  // canonical text only ever adds parentheses
  }

  std::vector<KeyContext> contexts;
  if (nul != std::string_view::npos) {
    std::string_view rest = input.substr(nul + 1);
    while (!rest.empty() && contexts.size() < 64) {
      const std::size_t line = rest.find('\n');
      contexts.push_back(KeyContext::parse(rest.substr(0, line)));
      if (line == std::string_view::npos) break;
      rest.remove_prefix(line + 1);
    }
  }
  const auto depth = parsed->depth_of(contexts);
  if (depth && !parsed->eval(std::span(contexts).first(*depth), contexts)) std::abort();
  return 0;
}

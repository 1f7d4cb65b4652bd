#pragma once
// The command tables of the LaTeX reader: symbols with their class, function names, accents,
// negations, and the class of a plain character.

#include <optional>
#include <string_view>

#include "xtypst/math_list.h"

namespace xtypst::detail {

struct SymbolInfo {
  char32_t c;
  MathClass cls;
  std::string_view typst;  // typst's name, printed for readability; empty: the character itself
};

std::optional<SymbolInfo> find_symbol(std::string_view command);
// \sin → "sin"; limits is true for the names typst sets with limits (\lim, \max …).
struct FunctionInfo {
  std::string_view name;
  bool limits;
};
std::optional<FunctionInfo> find_function(std::string_view command);
// \hat → U+0302 and so on.
std::optional<char32_t> find_accent(std::string_view command);
// The precomposed negation of c (≠ for =), if Unicode has one.
std::optional<char32_t> negated(char32_t c);
// The class of a character typed as itself (a, 1, +, (, …) or reached through a command.
MathClass class_of(char32_t c);

void append_utf8(std::string& out, char32_t c);

}  // namespace xtypst::detail

/*
 * Builds large Markdown inputs whose repeated or nested patterns tempt a parser into more than
 * linear work. One shared table pairs a label and parser options with a function that writes the
 * text only when it is called with a size. Most of those functions are thin wrappers over the two
 * helpers, which repeat a unit or nest openers around a middle; a few run their own loop because
 * each unit must differ from the one before.
 */
#pragma once
// Inputs that make Markdown parsers super-linear, in the kinds of cmark's public pathological
// test list, each made at about a given size in bytes. Shared by the structure test and the
// growth benchmark.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "markdown/event.h"

namespace markdown::testing {

// The maker is a plain function pointer, so it has to be a lambda without captures; the size is
// the one thing it can vary with.
struct Pathological {
  const char* name;
  // Has to switch on the syntax the pattern exercises: the math and footnote entries use
  // Options::all because kGfm has neither.
  Options options;
  // About `bytes` of input (never less than one unit of the pattern).
  std::string (*make)(std::size_t bytes);
};

namespace detail {

inline std::string repeat(std::string_view unit, std::size_t bytes) {
  std::string out;
  // Rounding down and adding one gives at least one copy and a result longer than `bytes` by at
  // most one unit: 10 bytes of a 3-byte unit make 4 copies, 12 bytes. The unit must not be empty,
  // since its size is the divisor.
  std::size_t k = bytes / unit.size() + 1;
  out.reserve(k * unit.size());
  for (std::size_t i = 0; i < k; ++i) out += unit;
  return out;
}

// `n` copies of `unit` with a middle and `n` copies of `closing`, about `bytes` in all.
inline std::string nest(std::string_view unit, std::string_view middle, std::string_view closing,
                        std::size_t bytes) {
  // An opener and its closer are counted as a pair and the middle is not counted, so 10 bytes of
  // single brackets around one letter give n = 6 and 13 bytes. The two must not both be empty.
  std::size_t n = bytes / (unit.size() + closing.size()) + 1;
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  out += middle;
  for (std::size_t i = 0; i < n; ++i) out += closing;
  return out;
}

}  // namespace detail

constexpr Options kGfm = Options::tables | Options::strikethrough | Options::tasklists;

inline const std::vector<Pathological>& pathological_inputs() {
  using detail::nest;
  using detail::repeat;
  // Built on the first call and kept until the program exits, so callers may hold the reference.
  // The U+0000 entry passes its length of 7 by hand, because a view made from the bare literal
  // would end at the first NUL.
  static const std::vector<Pathological> inputs = {
      {"nested strong emphasis", kGfm, [](std::size_t n) { return nest("*a **a ", "b", " a** a*", n); }},
      {"emphasis closers with no openers", kGfm, [](std::size_t n) { return repeat("a_ ", n); }},
      {"emphasis openers with no closers", kGfm, [](std::size_t n) { return repeat("_a ", n); }},
      {"mismatched openers and closers", kGfm, [](std::size_t n) { return repeat("*a_ ", n); }},
      {"openers and closers multiple of 3", kGfm, [](std::size_t n) { return "a**b" + repeat("c* ", n); }},
      {"link openers and emphasis closers", kGfm, [](std::size_t n) { return repeat("[ a_", n); }},
      {"pattern [ (](", kGfm, [](std::size_t n) { return repeat("[ (](", n); }},
      {"nested brackets", kGfm, [](std::size_t n) { return nest("[", "a", "]", n); }},
      {"nested block quotes", kGfm, [](std::size_t n) { return repeat("> ", n) + "a\n"; }},
      {"deeply nested lists", kGfm,
       [](std::size_t n) {
         // 150 levels (past the nesting limit), again and again.
         std::string out;
         // Two more spaces per line put each marker under the text of the item above, which nests
         // it. The indent runs from 0 to 298 spaces and starts over; a full cycle takes 22950
         // bytes, so smaller sizes hold part of one nest.
         for (std::size_t i = 0; out.size() < n; ++i) out += std::string(2 * (i % 150), ' ') + "* a\n";
         return out;
       }},
      {"U+0000", kGfm, [](std::size_t n) { return repeat(std::string_view("abc\0de\0", 7), n); }},
      {"backtick runs of every length", kGfm,
       [](std::size_t n) {
         std::string out;
         // A code span closes only at a backtick run of equal length, and here no length occurs
         // twice, so every search for a closer fails. For n = 10 the runs are 1 to 4 long and the
         // text is 14 bytes.
         for (std::size_t len = 1; out.size() < n; ++len) out += "e" + std::string(len, '`');
         return out;
       }},
      {"unclosed links A", kGfm, [](std::size_t n) { return repeat("[a](<b", n); }},
      {"unclosed links B", kGfm, [](std::size_t n) { return repeat("[a](b", n); }},
      {"link closers with no openers", kGfm, [](std::size_t n) { return repeat("a]", n); }},
      {"link openers with no closers", kGfm, [](std::size_t n) { return repeat("[a", n); }},
      {"link after images with no closers", kGfm, [](std::size_t n) { return repeat("![[]()", n); }},
      {"emphasis and links interleaved", kGfm, [](std::size_t n) { return repeat("**x [a*b**c*](d)", n); }},
      {"unclosed comments", kGfm, [](std::size_t n) { return repeat("a <!--", n); }},
      {"unclosed instructions", kGfm, [](std::size_t n) { return "x" + repeat("<?", n); }},
      {"unclosed declarations", kGfm, [](std::size_t n) { return "x" + repeat("<!A ", n); }},
      {"unclosed CDATA", kGfm, [](std::size_t n) { return "x" + repeat("<![CDATA[", n); }},
      {"empty angle brackets", kGfm, [](std::size_t n) { return repeat("<>", n); }},
      {"unclosed attribute values", kGfm, [](std::size_t n) { return "<a x=\"" + repeat(" <b y='", n); }},
      {"backticks and escapes", kGfm, [](std::size_t n) { return repeat("\\``", n); }},
      {"nested emphasis of both kinds", kGfm, [](std::size_t n) { return nest("*a _a ", "b", " a*_ a*", n); }},
      {"star openers then underscore closers", kGfm,
       [](std::size_t n) { return repeat("*a ", n / 2) + repeat("_a*_", n / 2); }},
      // cmark's issue #389: each closer matches the opener just below it, and between two
      // matches a closer of another kind finds no opener of its own below it.
      {"issue #389", kGfm, [](std::size_t n) { return nest("*a ", "", "a*_ ", n); }},
      {"issue #389 with strong emphasis", kGfm,
       [](std::size_t n) { return nest("**a ", "", "a**_ ", n); }},
      {"issue #389 with underscores first", kGfm,
       [](std::size_t n) { return nest("_a ", "", "a_* ", n); }},
      {"issue #389 with tilde closers", kGfm,
       [](std::size_t n) { return nest("*a *a ", "", "a*~ a*~~ ", n); }},
      {"reference definitions and their uses", kGfm,
       [](std::size_t n) {
         std::string defs, uses;
         // Both strings count towards the size, and each label is used exactly once: for n = 20
         // the loop stops after labels 0 and 1, at 22 bytes.
         for (std::size_t i = 0; defs.size() + uses.size() < n; ++i) {
           defs += "[" + std::to_string(i) + "]: u\n";
           uses += "[" + std::to_string(i) + "] ";
         }
         // The blank line ends the definitions, so the uses start a paragraph of their own.
         return defs + "\n" + uses;
       }},
      {"wide table over short rows", kGfm,
       [](std::size_t n) {
         // Passing columns * 2 - 1 to repeat yields exactly `columns` two-byte cells, so the
         // header and delimiter rows match, as a table requires. GFM pads short rows to the
         // header's width, so the cells grow with the square of n: for n = 80, 11 columns times 21
         // rows is 231 cells from 90 bytes.
         std::size_t columns = n / 8 + 1;
         return "|" + repeat("a|", columns * 2 - 1) + "\n|" + repeat("-|", columns * 2 - 1) + "\n" +
                repeat("a\n", n / 2);
       }},
      {"table rows", kGfm,
       [](std::size_t n) { return "| a | b |\n|---|---|\n" + repeat("| *c* | [d](e) |\n", n); }},
      {"strikethrough and quotes", Options::all, [](std::size_t n) { return repeat("~a ~~a 'a \"a ", n); }},
      {"math with escaped dollars", Options::all, [](std::size_t n) { return repeat("$a \\$", n); }},
      {"footnote openers", Options::all, [](std::size_t n) { return repeat("[^a", n); }},
  };
  return inputs;
}

}  // namespace markdown::testing

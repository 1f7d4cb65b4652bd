// Styles from utility class names. Each pass's pattern is compiled once per process (PCRE2 with
// its JIT) and applied to every match, left to right, so a later match overrides an earlier one.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "rich-text/convert.h"
#include "xstd/fatal.h"

namespace rich_text {
namespace {

using davi::geometry::AbsoluteLength;
using davi::geometry::DefiniteLength;
using davi::geometry::Length;
using davi::geometry::px;
using davi::geometry::relative;
using davi::geometry::rems;

// Owns one compiled regular expression and runs it over class text. The compiled code is not
// changed after construction and each search has its own match data, so one const object can serve
// several threads.
class Pattern {
 public:
  explicit Pattern(const char* pattern) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED, 0, &error,
                          &offset, nullptr);
    // A null result means the pattern text itself is malformed, which is a programming error since
    // the patterns are literals here, so it ends the process instead of acting like a class that
    // never matches.
    if (code_ == nullptr) xstd::fatal("class style pattern does not compile");
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when absent
  }
  // The destructor frees code_, so a copy would free it twice. The table in pattern() still works
  // because its elements are constructed in place.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;
  ~Pattern() { pcre2_code_free(code_); }

  using Groups = std::array<std::string_view, 4>;  // [0] the whole match, then the groups

  // The first match at or after byte `from`; `end` receives where it stops.
  std::optional<Groups> first_match(std::string_view text, std::size_t from = 0,
                                    std::size_t* end = nullptr) const {
    // Sized from the pattern so every group has a slot, and released on each return path by the
    // unique_ptr.
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    // The full text goes in with a start offset instead of a substring, so offsets stay relative
    // to the whole text and word boundaries can see the byte before `from`.
    const int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from,
                               0, data.get(), nullptr);
    // Negative codes cover both "no match" and matching errors; callers see the two alike.
    if (rc <= 0) return std::nullopt;
    const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
    Groups groups;
    for (int g = 0; g < rc && g < static_cast<int>(groups.size()); ++g) {
      // The views point into `text` and are valid only as long as its bytes are. A group that took
      // no part in the match stays an empty view.
      if (ov[2 * g] != PCRE2_UNSET) groups[g] = text.substr(ov[2 * g], ov[2 * g + 1] - ov[2 * g]);
    }
    // None of the patterns matches the empty string; stepping by one is only a safeguard.
    if (end != nullptr) *end = ov[1] > ov[0] ? ov[1] : ov[0] + 1;
    return groups;
  }

  // Calls `found(groups)` for every non-overlapping match, left to right.
  template <typename F>
  void for_each_match(std::string_view text, F&& found) const {
    std::size_t from = 0;
    while (from <= text.size()) {
      // `from` is read by value before the call overwrites it with the end of the match, so the
      // next search starts just behind this one.
      auto groups = first_match(text, from, &from);
      if (!groups) return;
      found(*groups);
    }
  }

 private:
  pcre2_code* code_ = nullptr;
};

// A 32-bit float written in decimal; anything else, or a value that is not finite, is none.
std::optional<float> parse_f32(std::string_view text) {
  // from_chars rejects a leading plus, so one is dropped first: "+5" gives 5. In "+-5" the plus
  // stays, which makes the parse fail.
  if (!text.empty() && text[0] == '+' && text.size() > 1 && text[1] != '-') text.remove_prefix(1);
  float value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be consumed, so "12x" and " 12" give none, as does a number out of float
  // range.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  // from_chars also reads "inf" and "nan", which must not reach a layout length.
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The gap and padding scale: 1..4 → a quarter rem each.
std::optional<DefiniteLength> spacing(std::string_view step) {
  // The patterns capture the full digit run, so "gap-12" arrives as "12" and is refused here
  // instead of being taken for step 1. Step 3 gives 0.75 rem.
  if (step.size() != 1 || step[0] < '1' || step[0] > '4') return std::nullopt;
  return DefiniteLength(rems(0.25f * static_cast<float>(step[0] - '0')));
}

// `pass` is an index into the table and is not range checked. Callers rely on both the position
// and the group numbers of an entry, so reordering entries or adding groups means changing the
// callers too.
const Pattern& pattern(int pass) {
  static const Pattern patterns[] = {
      Pattern("(relative|absolute)"),
      Pattern("(flex|grid|block)"),
      Pattern("rounded-(sm|md|lg|xl)"),
      Pattern("items-(center|start|end|baseline)"),
      Pattern("gap-(\\d+)"),
      Pattern("p-(\\d+)"),
      Pattern("border-(1|2|3)"),
      Pattern("(w|h|min-w|min-h|max-w|max-h)-\\[(\\d+(?:\\.\\d+)?)(px|rem|%)\\]"),
      Pattern("\\bobject-(contain|cover|fill|none|scale-down)\\b"),
  };
  return patterns[pass];
}

template <typename Edges, typename T>
void set_all(Edges& edges, T value) {
  edges.top = edges.right = edges.bottom = edges.left = value;
}

}  // namespace

// Each pass writes style fields no other pass touches, so the order of passes does not matter,
// only the order of matches within one. With "flex grid" the display ends as Grid. Fields without
// a matching class keep their default, as does everything when there is no class text.
StyleRefinement xstyle_from_class(std::optional<std::string_view> class_text) {
  StyleRefinement style;
  if (!class_text) return style;
  const std::string_view text = *class_text;
  using namespace davi::style;
  pattern(0).for_each_match(text, [&](const Pattern::Groups& g) {
    style.position = g[1] == "relative" ? Position::Relative : Position::Absolute;
  });
  pattern(1).for_each_match(text, [&](const Pattern::Groups& g) {
    style.display = g[1] == "flex" ? Display::Flex : g[1] == "grid" ? Display::Grid : Display::Block;
  });
  pattern(2).for_each_match(text, [&](const Pattern::Groups& g) {
    const float radius = g[1] == "sm" ? 0.125f : g[1] == "md" ? 0.25f : g[1] == "lg" ? 0.5f : 0.75f;
    const AbsoluteLength r = rems(radius);
    style.corner_radii.top_left = style.corner_radii.top_right = r;
    style.corner_radii.bottom_right = style.corner_radii.bottom_left = r;
  });
  pattern(3).for_each_match(text, [&](const Pattern::Groups& g) {
    style.align_items = g[1] == "center"  ? AlignItems::Center
                        : g[1] == "start" ? AlignItems::FlexStart
                        : g[1] == "end"   ? AlignItems::FlexEnd
                                          : AlignItems::Baseline;
  });
  pattern(4).for_each_match(text, [&](const Pattern::Groups& g) {
    // A step outside 1..4 leaves the gap from an earlier match in place.
    if (auto gap = spacing(g[1])) style.gap.width = style.gap.height = *gap;
  });
  pattern(5).for_each_match(text, [&](const Pattern::Groups& g) {
    if (auto padding = spacing(g[1])) set_all(style.padding, *padding);
  });
  pattern(6).for_each_match(text, [&](const Pattern::Groups& g) {
    set_all(style.border_widths, AbsoluteLength(px(static_cast<float>(g[1][0] - '0'))));
  });
  // The leftmost match wins, so "max-w-[50%]" is matched from its "m" as max-w and sets a maximum
  // width of 0.5, not also a width.
  pattern(7).for_each_match(text, [&](const Pattern::Groups& g) {
    // The pattern admits only plain decimals, so this fails just for numbers a float cannot hold.
    const auto number = parse_f32(g[2]);
    if (!number) return;
    const Length length = g[3] == "px"    ? Length(px(*number))
                          : g[3] == "rem" ? Length(rems(*number))
                                          : Length(relative(*number / 100.0f));
    const std::string_view name = g[1];
    if (name == "w") style.size.width = length;
    if (name == "h") style.size.height = length;
    if (name == "min-w") style.min_size.width = length;
    if (name == "min-h") style.min_size.height = length;
    if (name == "max-w") style.max_size.width = length;
    if (name == "max-h") style.max_size.height = length;
  });
  return style;
}

// Unlike the style passes, the first match decides here, and "object-none" gives the same result
// as no object class.
ObjectFit xobject_fit_from_class(std::string_view class_text) {
  const auto g = pattern(8).first_match(class_text);
  if (!g) return ObjectFit::None;
  const std::string_view name = (*g)[1];
  return name == "contain" ? ObjectFit::Contain
         : name == "cover" ? ObjectFit::Cover
         : name == "fill"  ? ObjectFit::Fill
         : name == "none"  ? ObjectFit::None
                           : ObjectFit::ScaleDown;
}

// "50%" gives the fraction 0.5, and "96px" and "96" both give 96 pixels. Other units, surrounding
// spaces and an empty number give none.
std::optional<Length> parse_length_attribute(std::optional<std::string_view> value) {
  if (!value) return std::nullopt;
  std::string_view text = *value;
  // Tested first, because the percent sign changes the meaning of the number; repeated suffixes
  // are all stripped, so "50%%" also gives 0.5.
  if (text.ends_with('%')) {
    while (text.ends_with('%')) text.remove_suffix(1);
    const auto number = parse_f32(text);
    if (!number) return std::nullopt;
    return Length(relative(*number / 100.0f));
  }
  while (text.ends_with("px")) text.remove_suffix(2);
  const auto number = parse_f32(text);
  if (!number) return std::nullopt;
  return Length(px(*number));
}

}  // namespace rich_text

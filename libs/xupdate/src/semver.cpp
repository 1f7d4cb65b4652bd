/*
 * Parses, writes and orders semantic versions. Version::parse cuts build metadata off the end
 * first, then the pre-release part, then reads the three numbers, and it stops at the first broken
 * rule; to_string joins the same pieces again. precedence looks at the numbers and the pre-release
 * part, while the comparison operator adds build metadata as a last tie-break. The parsing helpers
 * return a reason on failure and null on success.
 */
#include "xupdate/semver.h"

#include <algorithm>
#include <charconv>

namespace xupdate::semver {

namespace {

bool is_digits(std::string_view s) {
  // The empty test is needed because all_of is true for an empty range, and an empty part would
  // then pass as a number.
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// A numeric core part: digits, no leading zero, fits 64 bits.
const char* parse_number(std::string_view part, std::uint64_t& out) {
  if (!is_digits(part)) return "a version number must be digits";
  if (part.size() > 1 && part[0] == '0') return "a version number must not have leading zeros";
  // from_chars reports overflow instead of wrapping: 18446744073709551615 is accepted and
  // 18446744073709551616 is refused.
  auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out);
  if (ec != std::errc() || end != part.data() + part.size()) return "a version number is too large";
  return nullptr;
}

// Splits the text at dots and appends each identifier to out. With pre set, a numeric identifier
// such as 01 is refused; in build metadata it is kept as written. A trailing dot leaves empty text
// for the next round, which fails as an empty identifier.
const char* parse_identifiers(std::string_view text, bool pre, std::vector<std::string>& out) {
  for (;;) {
    const std::size_t dot = text.find('.');
    const std::string_view id = text.substr(0, dot);
    if (id.empty()) return "an identifier is empty";
    if (!std::all_of(id.begin(), id.end(), is_identifier_char))
      return "an identifier holds a character other than [0-9A-Za-z-]";
    if (pre && is_digits(id) && id.size() > 1 && id[0] == '0')
      return "a numeric pre-release identifier must not have leading zeros";
    out.emplace_back(id);
    if (dot == std::string_view::npos) return nullptr;
    text.remove_prefix(dot + 1);
  }
}

std::strong_ordering bytewise(std::string_view a, std::string_view b) {
  const int c = a.compare(b);
  return c < 0 ? std::strong_ordering::less
               : c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// Digit strings by value: leading zeros skipped, then the shorter is lower, then digit by digit.
std::strong_ordering numeric(std::string_view a, std::string_view b) {
  const auto strip = [](std::string_view s) {
    // For a string of zeros find_first_not_of gives npos; min turns that into the size, so substr
    // returns empty text instead of throwing. 010 becomes 10, which is longer than 9 and so ranks
    // above it.
    return s.substr(std::min(s.find_first_not_of('0'), s.size()));
  };
  const std::string_view sa = strip(a);
  const std::string_view sb = strip(b);
  if (sa.size() != sb.size()) return sa.size() <=> sb.size();
  return bytewise(sa, sb);
}

std::strong_ordering identifiers(const std::vector<std::string>& a,
                                 const std::vector<std::string>& b, bool longer_breaks_ties) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const bool da = is_digits(a[i]);
    const bool db = is_digits(b[i]);
    std::strong_ordering c = std::strong_ordering::equal;
    if (da && db) {
      c = numeric(a[i], b[i]);
      // Build identifiers may carry leading zeros: "01" and "1" are then told apart by length.
      if (c == 0 && longer_breaks_ties) c = a[i].size() <=> b[i].size();
    } else if (da != db) {
      // A purely numeric identifier ranks below one with a letter or hyphen, so 1.0.0-1 comes
      // before 1.0.0-alpha.
      c = da ? std::strong_ordering::less : std::strong_ordering::greater;
    } else {
      c = bytewise(a[i], b[i]);
    }
    if (c != 0) return c;
  }
  // When the shared positions tie, the longer list is higher: alpha is below alpha.1, and an empty
  // list is below a filled one.
  return a.size() <=> b.size();
}

}  // namespace

xstd::Result<Version> Version::parse(std::string_view text) {
  const auto fail = [&](const char* reason) {
    return xstd::make_error("invalid semantic version `" + std::string(text) + "`: " + reason);
  };
  Version v;
  std::string_view rest = text;
  // The plus is looked for before the hyphen because build identifiers may hold hyphens. In
  // 1.0.0+a-b, cutting at the hyphen first would take b for a pre-release.
  const std::size_t plus = rest.find('+');
  if (plus != std::string_view::npos) {
    if (const char* e = parse_identifiers(rest.substr(plus + 1), false, v.build)) return fail(e);
    rest = rest.substr(0, plus);
  }
  const std::size_t dash = rest.find('-');
  if (dash != std::string_view::npos) {
    if (const char* e = parse_identifiers(rest.substr(dash + 1), true, v.pre)) return fail(e);
    rest = rest.substr(0, dash);
  }
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.');
    if ((i < 2) == (dot == std::string_view::npos))
      return fail("expected MAJOR.MINOR.PATCH");
    if (const char* e = parse_number(rest.substr(0, dot), *parts[i])) return fail(e);
    rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
  }
  return v;
}

std::string Version::to_string() const {
  std::string out = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  const auto append = [&](char lead, const std::vector<std::string>& ids) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      out += i == 0 ? lead : '.';
      out += ids[i];
    }
  };
  append('-', pre);
  append('+', build);
  return out;
}

std::strong_ordering precedence(const Version& a, const Version& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release outranks its pre-releases.
  if (a.pre.empty() != b.pre.empty())
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  return identifiers(a.pre, b.pre, false);
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = precedence(a, b); c != 0) return c;
  return identifiers(a.build, b.build, true);
}

}  // namespace xupdate::semver

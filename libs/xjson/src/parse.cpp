// The strict reader: a recursive-descent scanner over a private copy of the text, writing the
// node tape. Recursion is bounded by the caller's depth limit.
//
// Messages and positions follow one convention throughout. Line numbers start at 1; the column
// is the number of bytes between the start of the line and the reported index. An error "at"
// the current index reports the bytes consumed so far (so the column of the last byte read);
// an error "at the next byte" reports one more (the column of the byte looked at but not
// consumed). Which of the two each failure uses is part of its message's contract.

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "xjson/tree.h"

// SSE2 is part of every x86-64 target; elsewhere (or with XJSON_NO_SIMD) strings are scanned a
// byte at a time.
#if (defined(__SSE2__) || defined(_M_X64)) && !defined(XJSON_NO_SIMD)
#include <emmintrin.h>
#define XJSON_SSE2 1
#else
#define XJSON_SSE2 0
#endif

namespace xjson {
namespace {

enum class Code : std::uint8_t {
  EofWhileParsingList,
  EofWhileParsingObject,
  EofWhileParsingString,
  EofWhileParsingValue,
  ExpectedColon,
  ExpectedListCommaOrEnd,
  ExpectedObjectCommaOrEnd,
  ExpectedSomeIdent,
  ExpectedSomeValue,
  InvalidEscape,
  InvalidNumber,
  NumberOutOfRange,
  InvalidUnicodeCodePoint,
  ControlCharacterWhileParsingString,
  KeyMustBeAString,
  LoneLeadingSurrogateInHexEscape,
  TrailingComma,
  TrailingCharacters,
  UnexpectedEndOfHexEscape,
  RecursionLimitExceeded,
};

std::string_view message_of(Code code) {
  switch (code) {
    case Code::EofWhileParsingList: return "EOF while parsing a list";
    case Code::EofWhileParsingObject: return "EOF while parsing an object";
    case Code::EofWhileParsingString: return "EOF while parsing a string";
    case Code::EofWhileParsingValue: return "EOF while parsing a value";
    case Code::ExpectedColon: return "expected `:`";
    case Code::ExpectedListCommaOrEnd: return "expected `,` or `]`";
    case Code::ExpectedObjectCommaOrEnd: return "expected `,` or `}`";
    case Code::ExpectedSomeIdent: return "expected ident";
    case Code::ExpectedSomeValue: return "expected value";
    case Code::InvalidEscape: return "invalid escape";
    case Code::InvalidNumber: return "invalid number";
    case Code::NumberOutOfRange: return "number out of range";
    case Code::InvalidUnicodeCodePoint: return "invalid unicode code point";
    case Code::ControlCharacterWhileParsingString:
      return "control character (\\u0000-\\u001F) found while parsing a string";
    case Code::KeyMustBeAString: return "key must be a string";
    case Code::LoneLeadingSurrogateInHexEscape: return "lone leading surrogate in hex escape";
    case Code::TrailingComma: return "trailing comma";
    case Code::TrailingCharacters: return "trailing characters";
    case Code::UnexpectedEndOfHexEscape: return "unexpected end of hex escape";
    case Code::RecursionLimitExceeded: return "recursion limit exceeded";
  }
  return "invalid JSON";
}

// Zero bytes after the text in the reader's copy: a number or identifier ends there without a
// bounds check, and a 16-byte load that starts inside the text never leaves the buffer.
constexpr std::size_t kPadding = 16;

// The plain run of a string from `r` on, up to the byte that ends it (a quotation mark, a
// reverse solidus or a C0 control) or `n`, whose index it answers. After an escape the run is
// moved down to `w` (w <= r), the decoded text's end, which it advances. Sets `high` when the
// run has a byte of 0x80 or above. `s` is padded as above.
std::size_t plain_run(char* s, std::size_t r, std::size_t& w, std::size_t n, bool& high) {
#if XJSON_SSE2
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i last_control = _mm_set1_epi8(0x1F);
  while (r < n) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + r));
    // Unsigned v <= 0x1F: the minimum leaves such bytes unchanged.
    const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, last_control), v);
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
    const auto stops = static_cast<unsigned>(_mm_movemask_epi8(stop));
    const auto tops = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (stops == 0) {
      // The whole block is plain (so it lies inside the text, before the padding): its copy
      // lands below r + 16, on bytes already read.
      if (w != r) _mm_storeu_si128(reinterpret_cast<__m128i*>(s + w), v);
      high |= tops != 0;
      r += 16;
      w += 16;
      continue;
    }
    const auto at = std::min(static_cast<std::size_t>(std::countr_zero(stops)), n - r);
    high |= (tops & ((1u << at) - 1)) != 0;
    if (w + 16 <= r + at) {
      // Escapes have opened a gap of a block or more: the block store ends before the byte
      // that stopped the run.
      _mm_storeu_si128(reinterpret_cast<__m128i*>(s + w), v);
    } else if (w != r) {
      // Byte by byte: a block store would overwrite what follows the run.
      for (std::size_t k = 0; k < at; ++k) s[w + k] = s[r + k];
    }
    w += at;
    return r + at;
  }
  return n;
#else
  // Bytes that end the plain run of a string.
  constexpr auto kStringStop = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    return table;
  }();
  unsigned char bits = 0;
  const std::size_t from = r;
  while (r < n && !kStringStop[static_cast<unsigned char>(s[r])]) bits |= s[r++];
  high |= (bits & 0x80) != 0;
  if (w != from) std::memmove(s + w, s + from, r - from);
  w += r - from;
  return r;
#endif
}

// Hexadecimal digits' values; -1 for any other byte.
constexpr auto kHexValue = [] {
  std::array<std::int8_t, 256> table{};
  table.fill(-1);
  for (int c = '0'; c <= '9'; ++c) table[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) table[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) table[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return table;
}();

int hex_value(unsigned char c) { return kHexValue[c]; }

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool valid_utf8(const unsigned char* s, std::size_t n) {
  std::size_t i = 0;
  while (i < n) {
    // Runs of ASCII eight bytes at a time.
    while (n - i >= 8) {
      std::uint64_t word;
      std::memcpy(&word, s + i, 8);
      if ((word & 0x8080808080808080u) != 0) break;
      i += 8;
    }
    if (i >= n) break;
    const unsigned char c = s[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    std::uint32_t min;
    std::uint32_t cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < len) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

std::size_t put_utf8(char* out, std::uint32_t cp) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

class Parser {
 public:
  Parser(char* text, std::size_t size, int max_depth, std::size_t node_estimate)
      : s_(text),
        n_(size),
        max_depth_(max_depth),
        nodes_(std::make_unique_for_overwrite<Node[]>(node_estimate)),
        capacity_(node_estimate) {}

  std::unique_ptr<Node[]> take_nodes() { return std::move(nodes_); }
  std::size_t node_count() const { return count_; }

  bool document() {
    if (!value()) return false;
    if (peek_ws() >= 0) return peek_error(Code::TrailingCharacters);
    return true;
  }

  std::string error_message() const {
    std::size_t line_start = 0;
    std::size_t line = 1;
    for (std::size_t k = 0; k < error_at_; ++k) {
      if (s_[k] == '\n') {
        ++line;
        line_start = k + 1;
      }
    }
    return fmt::format("{} at line {} column {}", message_of(code_), line, error_at_ - line_start);
  }

 private:
  bool error(Code code) {
    code_ = code;
    error_at_ = i_;
    return false;
  }
  bool peek_error(Code code) {
    code_ = code;
    error_at_ = std::min(i_ + 1, n_);
    return false;
  }

  // The next byte after white space, not consumed; -1 at the end.
  int peek_ws() {
    while (i_ < n_) {
      const char c = s_[i_];
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
      ++i_;
    }
    return -1;
  }
  int peek() const { return i_ < n_ ? static_cast<unsigned char>(s_[i_]) : -1; }

  Node& push(Kind kind) {
    if (count_ == capacity_) [[unlikely]] grow();
    Node& node = nodes_[count_++];
    node.kind = kind;
    node.boolean = false;
    node.size = 0;
    node.u = 0;
    return node;
  }

  [[gnu::noinline]] void grow() {
    const std::size_t capacity = capacity_ * 2;
    auto nodes = std::make_unique_for_overwrite<Node[]>(capacity);
    std::memcpy(static_cast<void*>(nodes.get()), nodes_.get(), count_ * sizeof(Node));
    nodes_ = std::move(nodes);
    capacity_ = capacity;
  }

  bool value() {
    const int c = peek_ws();
    switch (c) {
      case -1: return peek_error(Code::EofWhileParsingValue);
      case 'n':
        ++i_;
        if (!ident("ull")) return false;
        push(Kind::Null);
        return true;
      case 't':
        ++i_;
        if (!ident("rue")) return false;
        push(Kind::Bool).boolean = true;
        return true;
      case 'f':
        ++i_;
        if (!ident("alse")) return false;
        push(Kind::Bool).boolean = false;
        return true;
      case '-': {
        const std::size_t start = i_;
        ++i_;
        return number(start, false);
      }
      case '"':
        ++i_;
        return string();
      case '[':
      case '{': {
        if (++depth_ > max_depth_) return peek_error(Code::RecursionLimitExceeded);
        ++i_;
        const bool ok = c == '[' ? array() : object();
        --depth_;
        return ok;
      }
      default:
        if (is_digit(c)) return number(i_, true);
        return peek_error(Code::ExpectedSomeValue);
    }
  }

  bool ident(std::string_view rest) {
    for (const char expected : rest) {
      if (i_ >= n_) return error(Code::EofWhileParsingValue);
      if (s_[i_++] != expected) return error(Code::ExpectedSomeIdent);
    }
    return true;
  }

  // `start` is the index of the number's first byte ('-' included); the sign is consumed. The
  // padding after the text is no digit, so the digit loops need no bounds check.
  bool number(std::size_t start, bool positive) {
    if (i_ >= n_) return error(Code::EofWhileParsingValue);
    const char first = s_[i_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
      if (is_digit(s_[i_])) return peek_error(Code::InvalidNumber);
    } else if (first >= '1' && first <= '9') {
      // Nineteen digits always fit in 64 bits; a twentieth may.
      const std::size_t digits_start = i_ - 1;
      significand = static_cast<std::uint64_t>(first - '0');
      while (is_digit(s_[i_]) && i_ - digits_start < 19)
        significand = significand * 10 + static_cast<std::uint64_t>(s_[i_++] - '0');
      if (is_digit(s_[i_])) {
        overflow = __builtin_mul_overflow(significand, std::uint64_t{10}, &significand) ||
                   __builtin_add_overflow(significand, static_cast<std::uint64_t>(s_[i_++] - '0'),
                                          &significand) ||
                   is_digit(s_[i_]);
        while (is_digit(s_[i_])) ++i_;
      }
    } else {
      return error(Code::InvalidNumber);
    }
    bool integer = !overflow;
    if (s_[i_] == '.') {
      integer = false;
      ++i_;
      if (!is_digit(s_[i_]))
        return peek_error(i_ < n_ ? Code::InvalidNumber : Code::EofWhileParsingValue);
      while (is_digit(s_[i_])) ++i_;
    }
    if (s_[i_] == 'e' || s_[i_] == 'E') {
      integer = false;
      ++i_;
      if (s_[i_] == '+' || s_[i_] == '-') ++i_;
      if (i_ >= n_) return error(Code::EofWhileParsingValue);
      if (!is_digit(s_[i_++])) return error(Code::InvalidNumber);
      while (is_digit(s_[i_])) ++i_;
    }
    if (integer) {
      if (positive) {
        push(Kind::Unsigned).u = significand;
        return true;
      }
      // Negative integers fit when the significand is at most 2^63; "-0" is the float -0.0.
      if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
        push(Kind::Signed).i = static_cast<std::int64_t>(0 - significand);
        return true;
      }
    }
    return float_number(start);
  }

  bool float_number(std::size_t start) {
    const char* first = s_ + start;
    const char* last = s_ + i_;
    double value = 0;
    auto [ptr, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) {
      // Too small rounds to zero; too large is an error rather than an infinity.
      if (decimal_magnitude(first, last) > 0) return error(Code::NumberOutOfRange);
      value = *first == '-' ? -0.0 : 0.0;
    } else if (ec != std::errc() || ptr != last) {
      return error(Code::InvalidNumber);  // unreachable: the grammar was checked above
    }
    Node& node = push(Kind::Float);
    node.f = value;
    node.size = static_cast<std::uint32_t>(start);
    return true;
  }

  // Roughly log10 of the number's magnitude: positive means at least 1. The exponent is capped
  // well above any digit count a text under 4 GiB can hold, so digits and exponent still cancel.
  static std::int64_t decimal_magnitude(const char* first, const char* last) {
    std::int64_t point = -1;
    std::int64_t digits = 0;
    std::int64_t leading_zeros = 0;
    bool nonzero = false;
    std::int64_t exponent = 0;
    const char* p = first;
    if (*p == '-') ++p;
    for (; p < last && *p != 'e' && *p != 'E'; ++p) {
      if (*p == '.') {
        point = digits;
        continue;
      }
      if (!nonzero && *p == '0') ++leading_zeros;
      if (*p != '0') nonzero = true;
      ++digits;
    }
    if (p < last) {
      ++p;
      bool negative = false;
      if (*p == '+' || *p == '-') negative = *p++ == '-';
      constexpr std::int64_t kCap = 1'000'000'000'000;
      for (; p < last; ++p) exponent = std::min(exponent * 10 + (*p - '0'), kCap);
      if (negative) exponent = -exponent;
    }
    if (point < 0) point = digits;
    return point - leading_zeros + exponent;
  }

  // After the opening quotation mark. Decodes escapes in place: the decoded text never outgrows
  // the escaped one.
  bool string() {
    const std::size_t start = i_;
    std::size_t w = i_;  // write index; equals i_ until the first escape
    bool high = false;   // any byte >= 0x80: validate as UTF-8 at the end
    for (;;) {
      i_ = plain_run(s_, i_, w, n_, high);
      if (i_ >= n_) return error(Code::EofWhileParsingString);
      const char c = s_[i_];
      if (c == '"') {
        ++i_;
        if (high && !valid_utf8(reinterpret_cast<const unsigned char*>(s_ + start), w - start))
          return error(Code::InvalidUnicodeCodePoint);
        Node& node = push(Kind::String);
        node.text = s_ + start;
        node.size = static_cast<std::uint32_t>(w - start);
        return true;
      }
      if (c == '\\') {
        ++i_;
        if (!escape(w)) return false;
        continue;
      }
      ++i_;
      return error(Code::ControlCharacterWhileParsingString);
    }
  }

  bool escape(std::size_t& w) {
    if (i_ >= n_) return error(Code::EofWhileParsingString);
    const char c = s_[i_++];
    char plain;
    switch (c) {
      case '"': plain = '"'; break;
      case '\\': plain = '\\'; break;
      case '/': plain = '/'; break;
      case 'b': plain = '\b'; break;
      case 'f': plain = '\f'; break;
      case 'n': plain = '\n'; break;
      case 'r': plain = '\r'; break;
      case 't': plain = '\t'; break;
      case 'u': return unicode_escape(w);
      default: return error(Code::InvalidEscape);
    }
    s_[w++] = plain;
    return true;
  }

  bool hex4(std::uint32_t& out) {
    if (n_ - i_ < 4) {
      i_ = n_;
      return error(Code::EofWhileParsingString);
    }
    std::uint32_t v = 0;
    bool ok = true;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(static_cast<unsigned char>(s_[i_ + k]));
      ok &= h >= 0;
      v = (v << 4) | static_cast<std::uint32_t>(h & 0xF);
    }
    i_ += 4;
    if (!ok) return error(Code::InvalidEscape);
    out = v;
    return true;
  }

  bool unicode_escape(std::size_t& w) {
    std::uint32_t n1 = 0;
    if (!hex4(n1)) return false;
    if (n1 >= 0xDC00 && n1 <= 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
    if (n1 < 0xD800 || n1 > 0xDBFF) {
      w += put_utf8(s_ + w, n1);
      return true;
    }
    // A leading surrogate must be followed by the escape of a trailing one.
    for (const char expected : {'\\', 'u'}) {
      if (i_ >= n_) return error(Code::EofWhileParsingString);
      if (s_[i_++] != expected) return error(Code::UnexpectedEndOfHexEscape);
    }
    std::uint32_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return error(Code::LoneLeadingSurrogateInHexEscape);
    w += put_utf8(s_ + w, (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000);
    return true;
  }

  enum class Step { Element, Closed, Failed };

  // The separator walk arrays and objects share: after `[`/`{` or an element, either the closing
  // bracket or (after a comma, except before the first) the next element, whose first byte is
  // left peeked in `c`.
  Step next_element(bool& first, char close, Code eof, Code expected_comma_or_end, int& c) {
    c = peek_ws();
    if (c == close) {
      ++i_;
      return Step::Closed;
    }
    if (c == ',' && !first) {
      ++i_;
      c = peek_ws();
    } else if (c < 0) {
      peek_error(eof);
      return Step::Failed;
    } else if (first) {
      first = false;
    } else {
      peek_error(expected_comma_or_end);
      return Step::Failed;
    }
    return Step::Element;
  }

  bool array() {
    const std::size_t at = count_;
    push(Kind::Array);
    std::uint32_t count = 0;
    bool first = true;
    for (int c = 0;;) {
      const Step step =
          next_element(first, ']', Code::EofWhileParsingList, Code::ExpectedListCommaOrEnd, c);
      if (step == Step::Failed) return false;
      if (step == Step::Closed) break;
      if (c == ']') return peek_error(Code::TrailingComma);
      if (c < 0) return peek_error(Code::EofWhileParsingValue);
      if (!value()) return false;
      ++count;
    }
    close(at, count);
    return true;
  }

  bool object() {
    const std::size_t at = count_;
    push(Kind::Object);
    std::uint32_t count = 0;
    bool first = true;
    for (int c = 0;;) {
      const Step step = next_element(first, '}', Code::EofWhileParsingObject,
                                     Code::ExpectedObjectCommaOrEnd, c);
      if (step == Step::Failed) return false;
      if (step == Step::Closed) break;
      if (c == '"') {
        ++i_;
        if (!string()) return false;
      } else if (c == '}') {
        return peek_error(Code::TrailingComma);
      } else if (c < 0) {
        return peek_error(Code::EofWhileParsingValue);
      } else {
        return peek_error(Code::KeyMustBeAString);
      }
      c = peek_ws();
      if (c != ':') return peek_error(c < 0 ? Code::EofWhileParsingObject : Code::ExpectedColon);
      ++i_;
      if (!value()) return false;
      ++count;
    }
    close(at, count);
    return true;
  }

  void close(std::size_t at, std::uint32_t count) {
    nodes_[at].size = count;
    nodes_[at].end = static_cast<std::uint32_t>(count_);
  }

  char* s_;
  std::size_t n_;
  std::size_t i_ = 0;
  int max_depth_;
  int depth_ = 0;  // levels open at the current index
  std::unique_ptr<Node[]> nodes_;
  std::size_t count_ = 0;
  std::size_t capacity_;
  Code code_ = Code::EofWhileParsingValue;
  std::size_t error_at_ = 0;
};

}  // namespace

xstd::Result<Tree> parse(std::string_view text, ReadOptions options) {
  if (text.size() >= std::numeric_limits<std::uint32_t>::max())
    return xstd::make_error("json reader: input exceeds 4 GiB");
  Tree tree;
  tree.buffer_ = std::make_unique_for_overwrite<char[]>(text.size() + kPadding);
  tree.text_size_ = text.size();
  if (!text.empty()) std::memcpy(tree.buffer_.get(), text.data(), text.size());
  std::memset(tree.buffer_.get() + text.size(), 0, kPadding);
  Parser parser(tree.buffer_.get(), text.size(), options.max_depth, text.size() / 12 + 4);
  if (!parser.document()) return xstd::make_error(parser.error_message());
  tree.node_count_ = parser.node_count();
  tree.nodes_ = parser.take_nodes();
  return tree;
}

float nearest_float(NodeRef number) {
  const Node& n = number.node();
  switch (n.kind) {
    case Kind::Unsigned: return static_cast<float>(n.u);
    case Kind::Signed: return static_cast<float>(n.i);
    case Kind::Float: break;
    default: return 0.0f;
  }
  const std::string_view text = number.tree().text().substr(n.size);
  float value = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    // The double already says which way: too large or too small for a float.
    const float magnitude = std::fabs(n.f) > 1 ? std::numeric_limits<float>::infinity() : 0.0f;
    return std::signbit(n.f) ? -magnitude : magnitude;
  }
  return value;
}

}  // namespace xjson

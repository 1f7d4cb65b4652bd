#include "xlog/layout.h"

#include <array>
#include <cstdint>
#include <mutex>

#include "xstd/string_utf.h"

namespace xlog {

// [Levels]

namespace {

constexpr std::array<std::string_view, 24> kSeverityNames = {
    "TRACE", "TRACE2", "TRACE3", "TRACE4", "DEBUG", "DEBUG2", "DEBUG3", "DEBUG4",
    "INFO",  "INFO2",  "INFO3",  "INFO4",  "WARN",  "WARN2",  "WARN3",  "WARN4",
    "ERROR", "ERROR2", "ERROR3", "ERROR4", "FATAL", "FATAL2", "FATAL3", "FATAL4",
};

// SGR colour per group of four: magenta, blue, green, yellow, red, bright red.
constexpr std::array<std::string_view, 6> kGroupColours = {
    "\x1b[35m", "\x1b[34m", "\x1b[32m", "\x1b[33m", "\x1b[31m", "\x1b[91m",
};
constexpr std::string_view kReset = "\x1b[0m";

std::size_t severity_index(Severity severity) {
  const auto number = static_cast<std::size_t>(severity);
  XSTD_VERIFY(number >= 1 && number <= kSeverityNames.size(), "log severity out of range 1..24");
  return number - 1;
}

// [Safe form]

constexpr char kHex[] = "0123456789abcdef";

void append_byte_escape(std::string& out, unsigned char byte) {
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

void append_safe(std::string& out, std::string_view text) {
  std::size_t clean = 0;  // start of the run not yet copied
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7f) {
      ++i;
      continue;
    }
    if (byte >= 0x80) {
      const xstd::Utf8Char c = xstd::decode_utf8(text, i);
      // C1 controls (U+0080..U+009F, e.g. CSI) are as dangerous as ESC on many terminals.
      const bool c1 = c.valid && c.code_point < 0xa0;
      if (c.valid && !c1) {
        i += c.length;
        continue;
      }
      out.append(text, clean, i - clean);
      if (c1) {
        out += "\\u{";
        out += kHex[c.code_point >> 4];
        out += kHex[c.code_point & 0xf];
        out += '}';
        i += c.length;
      } else {
        append_byte_escape(out, byte);
        ++i;
      }
      clean = i;
      continue;
    }
    out.append(text, clean, i - clean);
    switch (byte) {
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: append_byte_escape(out, byte); break;
    }
    clean = ++i;
  }
  out.append(text, clean);
}

}  // namespace

std::string_view severity_name(Severity severity) {
  return kSeverityNames[severity_index(severity)];
}

// [Layout]

struct Layout::Start {
  std::once_flag once;
  std::chrono::system_clock::time_point at;

  std::chrono::system_clock::time_point get_or_init(std::chrono::system_clock::time_point now) {
    std::call_once(once, [&] { at = now; });
    return at;
  }
};

Layout::Layout() {
  static Start process_start;
  // Aliasing an empty owner: shared by every wall-clock layout, never freed.
  start_ = std::shared_ptr<Start>(std::shared_ptr<Start>(), &process_start);
}

Layout::Layout(Clock clock) : clock_(std::move(clock)), start_(std::make_shared<Start>()) {}

void Layout::format(const Record& record, Colour colour, std::string& out) const {
  // Elapsed time: whole seconds since the first line, in the 100-ns ticks of the wall clock; a
  // clock set back before the start shows 0.
  using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
  const auto now = clock_ ? clock_() : std::chrono::system_clock::now();
  const auto start = start_->get_or_init(now);
  const std::int64_t ticks = std::chrono::duration_cast<Ticks>(now - start).count();
  const std::int64_t seconds = ticks < 0 ? 0 : ticks / 10'000'000;

  // Level: right-aligned in 6 columns, padding inside the colour.
  const std::size_t index = severity_index(record.severity);
  if (colour == Colour::on) out += kGroupColours[index / 4];
  const std::string_view name = kSeverityNames[index];
  out.append(6 - name.size(), ' ');
  out += name;
  if (colour == Colour::on) out += kReset;

  // Location: the file from after its first "/crates/" (whole when absent), then the line (0
  // when unknown) and the elapsed seconds.
  std::string_view file = record.file.value_or(std::string_view());
  constexpr std::string_view kCrates = "/crates/";
  if (const auto at = file.find(kCrates); at != std::string_view::npos) {
    file.remove_prefix(at + kCrates.size());
  }
  out += ' ';
  out += file;
  fmt::format_to(std::back_inserter(out), ":{} [{}] ", record.line.value_or(0), seconds);

  // The message, then each field as key=value, all in safe form.
  append_safe(out, record.message);
  for (const Field& field : record.fields) {
    out += ' ';
    append_safe(out, field.key);
    out += '=';
    append_safe(out, field.value);
  }
}

std::string Layout::format(const Record& record, Colour colour) const {
  std::string out;
  format(record, colour, out);
  return out;
}

}  // namespace xlog

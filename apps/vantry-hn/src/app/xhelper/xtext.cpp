/*
 * Turns the services' HTML fragments into display text, and builds the age texts and site links
 * shown beside it. xtext_string decodes the references and then rewrites the tags; display_text
 * applies it to the stretches between code blocks and records where each block lands in the
 * output. The functions keep no state between calls, and apart from the age against the system
 * clock their results follow from their arguments.
 */
#include "app/xhelper/xtext.h"

#include <algorithm>
#include <chrono>
#include <fmt/format.h>

#include "app/xhelper/html_entities.h"
#include "xfile/open_policy.h"
#include "xstd/string_utf.h"

namespace vantry_hn::app::xhelper {
namespace xtext {
namespace {

// Builds the result in one pass, so inserted text is not searched again. `from` must not be empty:
// the position would never advance and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (text.find(from) == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  for (std::size_t at; (at = text.find(from, i)) != std::string::npos; i = at + from.size()) {
    out.append(text, i, at - i);
    out.append(to);
  }
  out.append(text, i);
  text = std::move(out);
}

constexpr std::string_view kAnchorOpen = "<a href=\"";
constexpr std::string_view kNofollow = " rel=\"nofollow\"";
constexpr std::string_view kAnchorClose = "</a>";

// Finds of a string from increasing start positions, remembering the last answer: the scan
// below asks for the next closing tag and line feed once per candidate anchor, and this keeps
// the whole pass linear however many candidates share a line.
class NextFind {
 public:
  NextFind(std::string_view text, std::string_view needle) : text_(text), needle_(needle) {}
  std::size_t at_or_after(std::size_t from) {
    // The stored answer serves as long as it lies at or after `from`; a stored npos holds for
    // good. Both rely on the start positions never going backwards.
    if (!valid_ || (found_ != std::string_view::npos && found_ < from)) {
      found_ = text_.find(needle_, from);
      valid_ = true;
    }
    return found_;
  }

 private:
  std::string_view text_;
  std::string_view needle_;
  std::size_t found_ = std::string_view::npos;
  bool valid_ = false;
};

}  // namespace

// Copies lazily: `copied` marks the end of the last replaced anchor, and the text since then is
// appended when the next match is found. In `<a href="u">t</a>` the address is byte 9, the link
// text byte 12 and the closing tag starts at 13, so "u" is appended and the scan goes on at 17.
std::string replace_anchors(std::string_view text) {
  std::string out;
  NextFind next_close(text, kAnchorClose);
  NextFind next_line_feed(text, "\n");
  std::size_t copied = 0;
  std::size_t i = 0;
  while ((i = text.find(kAnchorOpen, i)) != std::string_view::npos) {
    // ([^"]+): the address runs to the first quotation mark and holds at least one byte.
    const std::size_t href = i + kAnchorOpen.size();
    const std::size_t quote = text.find('"', href);
    if (quote == std::string_view::npos) break;  // no later candidate can close either
    std::size_t p = quote + 1;
    // ( rel="nofollow"|)>: the attribute, or nothing, then the end of the start tag.
    if (text.substr(p, kNofollow.size()) == kNofollow && text.substr(p + kNofollow.size(), 1) == ">") {
      p += kNofollow.size() + 1;
    } else if (text.substr(p, 1) == ">") {
      p += 1;
    } else {
      p = std::string_view::npos;
    }
    // (.+?)<\/a>: the nearest closing tag after at least one byte, with no line feed before it.
    std::size_t close = std::string_view::npos;
    if (quote > href && p != std::string_view::npos && p < text.size()) {
      // Starting at p + 1 demands at least one byte of link text, while the line feed search
      // starts at p because that first byte may not be a line feed either.
      close = next_close.at_or_after(p + 1);
      const std::size_t line_feed = next_line_feed.at_or_after(p);
      if (close != std::string_view::npos && line_feed < close) close = std::string_view::npos;
    }
    if (close == std::string_view::npos) {
      // A failed candidate is left in the uncopied stretch, so it reaches the output unchanged
      // with the text around it.
      ++i;
      continue;
    }
    out.append(text.substr(copied, i - copied));
    out.append(text.substr(href, quote - href));
    i = copied = close + kAnchorClose.size();
  }
  // A replacement moves `copied` past a closing tag, so zero means that nothing matched.
  if (copied == 0) return std::string(text);
  out.append(text.substr(copied));
  return out;
}

namespace {

std::string xtext_string(std::string_view html) {
  // Decoding goes first, so an escaped "&lt;p&gt;" is treated like a real tag and an address is
  // complete before its anchor is matched. The line feeds put in for "<p>" also stop an anchor
  // whose link text spans a paragraph.
  std::string text = decode_html_entities(html);
  replace_all(text, "<p>", "\n\n");
  replace_all(text, "<i>", "");
  replace_all(text, "</i>", "");
  return replace_anchors(text);
}

constexpr std::string_view kCodeOpen = "<pre><code>";
constexpr std::string_view kCodeClose = "</code></pre>";

}  // namespace

xstd::SharedString xtext(std::string_view html) { return xstd::SharedString::copy_of(xtext_string(html)); }

// Blocks are located in the raw HTML, before decoding, so an escaped "&lt;pre&gt;" cannot open
// one. "a<pre><code>x&lt;y</code></pre>b" gives "ax<yb" with the code range [1, 4).
DisplayText display_text(std::string_view html) {
  DisplayText out;
  std::string text;
  std::size_t i = 0;
  while (true) {
    const std::size_t open = html.find(kCodeOpen, i);
    const std::size_t close =
        open == std::string_view::npos ? open : html.find(kCodeClose, open + kCodeOpen.size());
    if (close == std::string_view::npos) break;
    text += xtext_string(html.substr(i, open - i));
    const std::size_t body = open + kCodeOpen.size();
    const std::string code = decode_html_entities(html.substr(body, close - body));
    // Offsets count bytes of the decoded output, so the range is taken before the code is
    // appended. An empty block adds no range, though its tags are still removed.
    if (!code.empty()) out.code.push_back({text.size(), text.size() + code.size()});
    text += code;
    i = close + kCodeClose.size();
  }
  text += xtext_string(html.substr(i));
  out.text = xstd::SharedString::copy_of(text);
  return out;
}

}  // namespace xtext

namespace {

bool is_direction_control(char32_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

}  // namespace

// Searches for the lead byte E2 and decodes there; other characters with that lead byte, such as
// curly quotes, are passed over and kept.
std::string shown_text(std::string_view text) {
  std::string out;
  std::size_t kept = 0;
  // Every control is three bytes starting E2 80 or E2 81.
  for (std::size_t at = text.find('\xE2'); at != std::string_view::npos; at = text.find('\xE2', at + 1)) {
    // Fewer than three bytes remain, too few for a control, so the rest is kept as it is.
    if (at + 3 > text.size()) break;
    const xstd::Utf8Char c = xstd::decode_utf8(text, at);
    if (!c.valid || !is_direction_control(c.code_point)) continue;
    out.append(text.substr(kept, at - kept));
    kept = at + 3;
    // With the loop's own step of one this skips the three bytes of the control.
    at += 2;
  }
  if (kept == 0) return std::string(text);
  out.append(text.substr(kept));
  return out;
}

// Looks for a first control before building anything; when there is none, the caller gets back the
// string it passed in.
xstd::SharedString shown_text(const xstd::SharedString& text) {
  const std::string_view v = text.view();
  for (std::size_t at = v.find('\xE2'); at != std::string_view::npos; at = v.find('\xE2', at + 1)) {
    const xstd::Utf8Char c = xstd::decode_utf8(v, at);
    if (c.valid && is_direction_control(c.code_point)) return xstd::SharedString::copy_of(shown_text(v));
  }
  return text;
}

namespace {
// The range of the time difference the age is measured in: one thousandth of the 64-bit range.
constexpr std::int64_t kMaxAgeSeconds = 9223372036854775;
}  // namespace

std::string time_ago_text(std::int64_t created_at_i, std::int64_t now) {
  std::int64_t d = 0;
  // The subtraction overflows just when the operands have opposite signs (zero counting as
  // positive), so the sign of `now` tells the direction of the true difference.
  if (__builtin_sub_overflow(now, created_at_i, &d)) {
    d = now < 0 ? -kMaxAgeSeconds : kMaxAgeSeconds;
  }
  // Also limits differences that fit in 64 bits but lie beyond the bound.
  d = std::clamp(d, -kMaxAgeSeconds, kMaxAgeSeconds);
  // Division truncates: 90000 s is "1 days ago", 7199 s "1 hours ago" and 3599 s "59 minutes ago".
  // A time in the future falls to the seconds branch, as in "-5 seconds ago".
  if (d >= 86400) return fmt::format("{} days ago", d / 86400);
  if (d >= 3600) return fmt::format("{} hours ago", d / 3600);
  if (d < 60) return fmt::format("{} seconds ago", d);
  return fmt::format("{} minutes ago", d / 60);
}

std::string time_ago_text(std::int64_t created_at_i) {
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  return time_ago_text(created_at_i, static_cast<std::int64_t>(now));
}

std::string item_link(std::int64_t id) { return fmt::format("{}/item?id={}", kHackerNewsBase, id); }

std::string user_link(std::string_view author) {
  std::string out(kHackerNewsBase);
  out.append("/user?id=");
  for (const char c : author) {
    // Works on bytes, so a character of several bytes gets one escape for each, "é" becoming
    // "%C3%A9". The unsigned type keeps bytes from 0x80 up from being formatted as negative
    // numbers.
    const auto b = static_cast<unsigned char>(c);
    const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
                            (b >= '0' && b <= '9') || b == '-' || b == '.' || b == '_' || b == '~';
    if (unreserved) {
      out.push_back(c);
    } else {
      out.append(fmt::format("%{:02X}", b));
    }
  }
  return out;
}

// The rule itself lives in xfile, so this name follows any change made to it there.
bool is_openable_link(std::string_view url) { return xfile::is_openable_link(url); }

}  // namespace vantry_hn::app::xhelper

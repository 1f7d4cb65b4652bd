/*
 * Scans the text once, stopping at each ":" or "@", and grows a match outwards from that byte:
 * back over the scheme or local part, then forward over the body or domain. The end of the
 * previous match is passed down as `floor`, so growing backwards cannot reach into it. After a
 * match the scan resumes at its end, which is why an "@" inside a URL is not tried as an address.
 */
#include "link_finder.h"

#include <cstring>
#include <optional>

namespace rich_text::detail {
namespace {

// Setting bit 0x20 folds upper case onto lower; bytes from 0x80 up stay above 'z' and fail.
bool is_ascii_letter(unsigned char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_scheme_char(unsigned char c) {
  return is_ascii_letter(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
}
bool is_local_char(unsigned char c) {
  // strchr also finds the terminating NUL, so a zero byte has to be ruled out first.
  return c >= 0x80 || is_ascii_letter(c) || is_digit(c) ||
         (c != 0 && std::strchr("!#$%&'*+-/=?^_`{|}~.", c) != nullptr);
}
bool is_label_char(unsigned char c) {
  return c >= 0x80 || is_ascii_letter(c) || is_digit(c) || c == '-';
}
bool ends_url(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '<' || c == '>' || c == '"' || c == '`';
}

// The end of a URL whose body starts at `from` (returns `from` when the body is empty).
std::size_t url_end(std::string_view text, std::size_t from) {
  int parens = 0, brackets = 0, braces = 0;
  std::size_t i = from;
  for (; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (ends_url(c)) break;
    int* depth = c == '(' || c == ')' ? &parens : c == '[' || c == ']' ? &brackets
               : c == '{' || c == '}' ? &braces : nullptr;
    if (depth == nullptr) continue;
    if (c == '(' || c == '[' || c == '{') {
      ++*depth;
    } else if (*depth == 0) {
      break;
    } else {
      --*depth;
    }
  }
  while (i > from && std::strchr(".,:;!?'", text[i - 1]) != nullptr) --i;
  return i;
}

std::optional<LinkMatch> url_at(std::string_view text, std::size_t colon, std::size_t floor) {
  std::size_t begin = colon;
  while (begin > floor && is_scheme_char(static_cast<unsigned char>(text[begin - 1]))) --begin;
  std::size_t start = begin;
  while (start < colon && !is_ascii_letter(static_cast<unsigned char>(text[start]))) {
    // "1abc://" is no URL; ".abc://" or "+abc://" reads as punctuation before one.
    if (is_digit(static_cast<unsigned char>(text[start]))) return std::nullopt;
    ++start;
  }
  if (start == colon) return std::nullopt;
  // The caller has checked for "://", so the body starts three bytes after the colon.
  const std::size_t body = colon + 3;
  const std::size_t end = url_end(text, body);
  if (end == body) return std::nullopt;
  return LinkMatch{start, end};
}

std::optional<LinkMatch> email_at(std::string_view text, std::size_t at, std::size_t floor) {
  std::size_t start = at;
  while (start > floor && is_local_char(static_cast<unsigned char>(text[start - 1]))) --start;
  while (start < at && text[start] == '.') ++start;
  if (start == at || text[at - 1] == '.') return std::nullopt;
  std::size_t labels = 0;
  std::size_t end = at + 1;
  std::size_t i = at + 1;
  while (true) {
    std::size_t label_end = i;
    while (label_end < text.size() && is_label_char(static_cast<unsigned char>(text[label_end])))
      ++label_end;
    if (label_end == i || text[i] == '-' || text[label_end - 1] == '-') break;
    ++labels;
    end = label_end;
    if (label_end + 1 >= text.size() || text[label_end] != '.') break;
    i = label_end + 1;
  }
  if (labels < 2) return std::nullopt;
  return LinkMatch{start, end};
}

}  // namespace

std::vector<LinkMatch> find_links(std::string_view text) {
  std::vector<LinkMatch> matches;
  std::size_t cursor = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c != ':' && c != '@') continue;
    std::optional<LinkMatch> found;
    if (c == ':') {
      if (text.substr(i, 3) == "://") found = url_at(text, i, cursor);
    } else {
      found = email_at(text, i, cursor);
    }
    if (!found) continue;
    matches.push_back(*found);
    cursor = found->end;
    // The loop's ++i then lands exactly on the cursor.
    i = cursor - 1;
  }
  return matches;
}

}  // namespace rich_text::detail

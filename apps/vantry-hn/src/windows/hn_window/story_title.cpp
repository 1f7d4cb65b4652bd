/*
 * Reduces a story's URL to the host shown in the header: the URL is parsed, hosts that are missing
 * or numeric become "-", and what remains is lowered.
 */
#include "windows/hn_window/story_title.h"

#include <algorithm>
#include <cctype>

#include "http-client/http.h"
#include "xstd/result.h"

namespace vantry_hn::windows::hn_window::story_title {

namespace {

// An empty label is no number, but a bare "0x" is one, since all_of over no characters is true.
bool is_decimal_or_hex_number(std::string_view label) {
  if (label.empty()) return false;
  if (label.size() > 1 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X')) {
    return std::all_of(label.begin() + 2, label.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  }
  return std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// As browsers parse hosts: a bracketed literal is IPv6, and a host whose last label is a
// number is IPv4 ("10.0.0.1", "0x7f.1", even "1.2.3").
bool is_ip_host(std::string_view host) {
  if (host.front() == '[') return true;
  // One trailing dot only marks the root, so "10.0.0.1." is judged by its label "1", not by an
  // empty one.
  if (host.back() == '.') host.remove_suffix(1);
  const std::size_t dot = host.rfind('.');
  return is_decimal_or_hex_number(dot == std::string_view::npos ? host : host.substr(dot + 1));
}

}  // namespace

std::string site_text(std::string_view url) {
  const xstd::Result<http_client::Uri> parsed = http_client::Uri::parse(url);
  // The order matters: is_ip_host reads the first and last character, so the empty host must be
  // ruled out before it.
  if (parsed.is_err() || parsed->host().empty() || is_ip_host(parsed->host())) return "-";
  std::string host = parsed->host();
  std::transform(host.begin(), host.end(), host.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return host;
}

}  // namespace vantry_hn::windows::hn_window::story_title

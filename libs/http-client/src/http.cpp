#include "http-client/http.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/core.h>

namespace http_client {

namespace {

bool is_tchar(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Printable ASCII without the characters RFC 3986 never allows unescaped.
bool is_uri_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::strchr("\"<>\\^`{|}", c) == nullptr;
}

xstd::Error uri_error(std::string_view why) {
  return xstd::make_error(fmt::format("invalid uri: {}", why));
}

}  // namespace

xstd::Result<Method> Method::from(std::string_view name) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_tchar))
    return xstd::make_error("invalid http method");
  return Method(std::string(name));
}

// [Uri]

xstd::Result<Uri> Uri::parse(std::string_view text) {
  if (text.empty()) return uri_error("empty");
  if (text.size() > kMaxLength) return uri_error("too long");
  if (!std::all_of(text.begin(), text.end(), is_uri_char)) return uri_error("invalid character");

  Uri uri;
  uri.text_ = std::string(text);

  const std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || sep == 0) return uri_error("missing scheme");
  const std::string_view scheme = text.substr(0, sep);
  const auto scheme_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '+' || c == '-' || c == '.';
  };
  if (!std::isalpha(static_cast<unsigned char>(scheme[0])) ||
      !std::all_of(scheme.begin(), scheme.end(), scheme_char))
    return uri_error("invalid scheme");
  uri.scheme_.resize(scheme.size());
  std::transform(scheme.begin(), scheme.end(), uri.scheme_.begin(), ascii_lower);

  std::string_view rest = text.substr(sep + 3);
  const std::size_t authority_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authority_end);
  rest = authority_end == std::string_view::npos ? std::string_view() : rest.substr(authority_end);
  if (authority.empty()) return uri_error("empty authority");

  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
    uri.userinfo_ = std::string(authority.substr(0, at));
    authority = authority.substr(at + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return uri_error("unclosed IPv6 literal");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return uri_error("invalid authority");
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return uri_error("empty host");
  if (host.front() != '[' && host.find_first_of("@:[]") != std::string_view::npos)
    return uri_error("invalid host");
  uri.host_ = std::string(host);
  if (!port.empty()) {
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return uri_error("invalid port");
    const unsigned long value = std::stoul(std::string(port));
    if (value > 65535) return uri_error("invalid port");
    uri.port_ = static_cast<std::uint16_t>(value);
  }

  const std::string_view path_and_query = rest.substr(0, rest.find('#'));
  if (path_and_query.empty() || path_and_query.front() == '?')
    uri.path_and_query_ = "/" + std::string(path_and_query);
  else
    uri.path_and_query_ = std::string(path_and_query);
  return uri;
}

// [HeaderMap]

bool HeaderMap::name_equals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

void HeaderMap::insert(std::string_view name, HeaderValue value) {
  auto first = std::find_if(headers_.begin(), headers_.end(),
                            [&](const Header& h) { return name_equals(h.name, name); });
  if (first == headers_.end()) {
    headers_.push_back(Header{std::string(name), std::move(value)});
    return;
  }
  first->value = std::move(value);
  headers_.erase(std::remove_if(std::next(first), headers_.end(),
                                [&](const Header& h) { return name_equals(h.name, name); }),
                 headers_.end());
}

void HeaderMap::append(std::string_view name, HeaderValue value) {
  headers_.push_back(Header{std::string(name), std::move(value)});
}

std::size_t HeaderMap::remove(std::string_view name) {
  const std::size_t before = headers_.size();
  headers_.erase(std::remove_if(headers_.begin(), headers_.end(),
                                [&](const Header& h) { return name_equals(h.name, name); }),
                 headers_.end());
  return before - headers_.size();
}

const HeaderValue* HeaderMap::get(std::string_view name) const {
  for (const auto& h : headers_)
    if (name_equals(h.name, name)) return &h.value;
  return nullptr;
}

std::vector<const HeaderValue*> HeaderMap::get_all(std::string_view name) const {
  std::vector<const HeaderValue*> out;
  for (const auto& h : headers_)
    if (name_equals(h.name, name)) out.push_back(&h.value);
  return out;
}

// [Extensions]

Extensions::Extensions(const Extensions& other) {
  entries_.reserve(other.entries_.size());
  for (const auto& entry : other.entries_) entries_.push_back(entry->clone());
}

Extensions& Extensions::operator=(const Extensions& other) {
  if (this != &other) *this = Extensions(other);
  return *this;
}

std::vector<std::string_view> Extensions::type_names() const {
  std::vector<std::string_view> out;
  for (const auto& entry : entries_) out.push_back(entry->type_name());
  return out;
}

}  // namespace http_client

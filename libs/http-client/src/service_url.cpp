#include "http-client/service_url.h"

#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "http-client/http.h"
#include "xlog/log.h"

namespace http_client {

namespace {

constexpr xlog::Target kLog{"http_client::service_url"};

bool is_ipv4_loopback(std::string_view host) {
  int parts = 0;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    // One to three decimal digits, no leading zero (which some resolvers read as octal).
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return parts == 4;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return equals_ignoring_case(host, "localhost") || host == "[::1]" || is_ipv4_loopback(host);
}

std::string service_url(const char* variable, std::string_view fallback) {
  const char* value = std::getenv(variable);
  if (value == nullptr || *value == '\0') return std::string(fallback);
  const xstd::Result<Uri> uri = Uri::parse(value);
  const bool web = uri.is_ok() && (uri->scheme() == "http" || uri->scheme() == "https");
  if (web && is_loopback_host(uri->host())) return value;

  // Once per variable and value: the services ask for their address on every request.
  static std::mutex mutex;
  static std::set<std::pair<std::string, std::string>> warned;
  {
    std::lock_guard lock(mutex);
    if (!warned.emplace(variable, value).second) return std::string(fallback);
  }
  if (web) {
    kLog.warn("{} names the host {}, which is not this machine; only loopback hosts may replace a "
              "service address, so the public one is used",
              variable, uri->host());
  } else {
    kLog.warn("{} is not an http or https URL; only loopback hosts may replace a service "
              "address, so the public one is used",
              variable);
  }
  return std::string(fallback);
}

}  // namespace http_client

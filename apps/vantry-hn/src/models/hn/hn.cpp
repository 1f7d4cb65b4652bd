/*
 * Works out which service address a request goes to, sends the GET and turns the answer body into
 * checked text. A URL built on one of the bases goes to hn_get, and the body of the response it
 * yields goes to read_body_text. Errors travel back as Result values at both steps, and judging
 * the HTTP status is left to the caller.
 */
#include "models/hn/hn.h"

#include <cstdlib>
#include <fmt/format.h>
#include <utility>

#include "http-client/service_url.h"
#include "xlog/log.h"
#include "xstd/string_utf.h"

namespace vantry_hn::models::hn::hn {

namespace {
constexpr xlog::Target kLog{"vantry_hn::models::hn::hn"};

// Tests replace a service through its variable; only loopback addresses are taken.
std::string base_from_env(const char* name, std::string_view fallback) {
  std::string base = http_client::service_url(name, fallback);
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

}  // namespace

std::string search_base() { return base_from_env("VANTRY_HN_SEARCH_URL", kDefaultSearchBase); }
std::string front_page_base() {
  return base_from_env("VANTRY_HN_FRONT_PAGE_URL", kDefaultFrontPageBase);
}

std::string items_base() {
  std::string items = base_from_env("VANTRY_HN_ITEMS_URL", "");
  // With no items base of its own the endpoint follows search_base(), so replacing the search
  // service moves the item requests as well.
  return items.empty() ? search_base() : items;
}

std::string story_url(std::int64_t id) { return fmt::format("{}/api/v1/items/{}", items_base(), id); }

// Both parameters are taken by value: the coroutine keeps its own client pointer and URL while it
// is suspended, whatever the caller does with its copies.
scheduler::Async<xstd::Result<http_client::Response>> hn_get(
    std::shared_ptr<const http_client::HttpClient> client, std::string url) {
  kLog.debug("api_url={}", url);
  xstd::Result<http_client::Uri> uri = http_client::Uri::parse(url);
  // A URL that does not parse ends the coroutine here with the parser's error, before a request is
  // built.
  if (!uri.is_ok()) co_return std::move(uri).error();
  http_client::Request request{
      .method = http_client::Method::get(),
      .uri = std::move(uri).value(),
      .version = http_client::Version::Http11,
      .headers = {},
      .extensions = {},
      .body = http_client::AsyncBody(std::string()),
  };
  request.headers.insert("Content-Type", "application/json");
  co_return co_await client->send(std::move(request));
}

scheduler::Async<xstd::Result<std::string>> read_body_text(http_client::AsyncBody body) {
  xstd::Result<std::string> text =
      co_await http_client::ReadToString(std::move(body), kMaxBodyBytes);
  // A failed read skips the check and is returned with its own error. The check covers the
  // complete body, so a successful result is valid UTF-8 throughout.
  if (text.is_ok() && !xstd::is_valid_utf8(text.value())) {
    co_return xstd::make_error("stream did not contain valid UTF-8");
  }
  co_return text;
}

}  // namespace vantry_hn::models::hn::hn

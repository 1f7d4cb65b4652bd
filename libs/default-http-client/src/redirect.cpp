/*
 * Decides whether and how an HTTP redirect may be followed, using libcurl's URL parser. The
 * request URL is parsed and its origin noted, then the location is set over the same handle and
 * the origin is taken again. Comparing the two settles refusal and whether credentials may travel
 * on, while the status and method settle what the next request looks like. The two header
 * predicates are separate from the plan: a caller applies them when it sees cross_origin or
 * drop_body.
 */
#include "redirect.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <optional>

#include <fmt/core.h>

namespace default_http_client::detail {

namespace {

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Reads one component as an owned string, releasing libcurl's copy. Any failure becomes nullopt,
// including a component the URL does not have.
std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, flags) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct Origin {
  std::string scheme, host, port;
  friend bool operator==(const Origin&, const Origin&) = default;
};

std::optional<Origin> origin_of(CURLU* url) {
  auto scheme = part(url, CURLUPART_SCHEME);
  auto host = part(url, CURLUPART_HOST);
  auto port = part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  if (!scheme || !host || !port) return std::nullopt;
  return Origin{lower(*scheme), lower(*host), *port};
}

}  // namespace

bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

xstd::Result<RedirectPlan> plan_redirect(std::string_view from_url, std::string_view method,
                                         int status, std::string_view location) {
  Url url(curl_url());
  if (!url) return xstd::make_error("redirect: out of memory");
  const std::string from(from_url);
  if (curl_url_set(url.get(), CURLUPART_URL, from.c_str(), 0) != CURLUE_OK)
    return xstd::make_error("redirect: invalid request url");
  // Must be taken before the location is set, because that overwrites the handle.
  const std::optional<Origin> before = origin_of(url.get());
  if (!before) return xstd::make_error("redirect: invalid request url");

  // Setting a relative reference over the current URL resolves it (RFC 3986 section 5).
  const std::string target(location);
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, target.c_str(), 0);
      rc != CURLUE_OK)
    return xstd::make_error(fmt::format("redirect: invalid location: {}", curl_url_strerror(rc)));
  // Resolving a relative location can carry over the user information of the request URL, and an
  // absolute one can bring its own, so both are cleared after resolution.
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0);

  const std::optional<Origin> after = origin_of(url.get());
  if (!after) return xstd::make_error("redirect: invalid location");
  if (after->scheme != "http" && after->scheme != "https")
    return xstd::make_error(fmt::format("redirect: scheme {} is not followed", after->scheme));
  if (before->scheme == "https" && after->scheme == "http")
    return xstd::make_error("redirect: refused a downgrade from https to http");

  RedirectPlan plan;
  plan.url = part(url.get(), CURLUPART_URL).value_or(std::string());
  plan.cross_origin = *before != *after;
  plan.method = std::string(method);
  // A 303 turns PUT or POST into GET but leaves HEAD alone; 301 and 302 rewrite POST and nothing
  // else. So a 302 after PUT stays PUT with its body, as does any 307 or 308. The comparison is
  // case-sensitive.
  if ((status == 303 && method != "HEAD") || ((status == 301 || status == 302) && method == "POST")) {
    plan.method = "GET";
    plan.drop_body = true;
  }
  return plan;
}

bool is_credential_header(const http_client::Header& header) {
  using http_client::HeaderMap;
  // The sensitive mark counts whatever the header is called, so custom token headers are covered
  // too.
  if (header.value.sensitive) return true;
  for (std::string_view name :
       {"Authorization", "Proxy-Authorization", "Cookie", "x-api-key", "x-goog-api-key"}) {
    if (HeaderMap::name_equals(header.name, name)) return true;
  }
  return false;
}

bool is_body_header(std::string_view name) {
  using http_client::HeaderMap;
  for (std::string_view body :
       {"Content-Type", "Content-Length", "Content-Encoding", "Transfer-Encoding"}) {
    if (HeaderMap::name_equals(name, body)) return true;
  }
  return false;
}

}  // namespace default_http_client::detail

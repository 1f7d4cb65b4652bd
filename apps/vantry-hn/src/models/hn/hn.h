#pragma once
// The one GET of every Hacker News request, the service addresses, and reading an answer body.
//
// Service bases (scheme and host, no trailing "/") default to the public hosts; the
// environment variables VANTRY_HN_SEARCH_URL and VANTRY_HN_FRONT_PAGE_URL replace them (tests
// point them at a loopback server); VANTRY_HN_ITEMS_URL replaces the items endpoint's base,
// which is otherwise the search service's. The items endpoint is reached over HTTPS like the search
// endpoints: its text is shown to the user and sent to the AI provider.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "http-client/http_client.h"
#include "scheduler/async.h"
#include "xstd/result.h"

namespace vantry_hn::models::hn::hn {

inline constexpr std::string_view kDefaultSearchBase = "https://hn.algolia.com";
inline constexpr std::string_view kDefaultFrontPageBase = "https://api.hackerwebapp.com";

// The largest answer body read; a larger one is an error, not an allocation without end.
// Big threads run to a few megabytes.
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} << 20;

// Read at each call, so a changed environment applies to the next request.
std::string search_base();
std::string front_page_base();
std::string items_base();

// items_base() + "/api/v1/items/" + the id in decimal.
std::string story_url(std::int64_t id);

// GET `url` with "Content-Type: application/json" and an empty bytes body; logs "api_url=" and
// the URL at DEBUG. The status is not looked at. Holds the client until the answer arrives.
scheduler::Async<xstd::Result<http_client::Response>> hn_get(
    std::shared_ptr<const http_client::HttpClient> client, std::string url);

// The whole body as text: at most kMaxBodyBytes, and "stream did not contain valid UTF-8"
// when it is not UTF-8.
scheduler::Async<xstd::Result<std::string>> read_body_text(http_client::AsyncBody body);

}  // namespace vantry_hn::models::hn::hn

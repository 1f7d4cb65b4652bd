#pragma once
// Redirect planning: where a 3xx answer leads and what the next request may carry.

#include <string>
#include <string_view>
#include <vector>

#include "http-client/http.h"
#include "xstd/result.h"

namespace default_http_client::detail {

struct RedirectPlan {
  std::string url;     // absolute, without user information or fragment
  std::string method;  // the next request's method
  bool drop_body = false;     // 301/302 after POST and 303 turn into a GET without body
  bool cross_origin = false;  // scheme, host or port differ: credentials stay behind
};

bool is_redirect_status(int status);

// Resolves `location` against `from_url`. Refuses schemes other than http and https and a
// redirect from https to http.
xstd::Result<RedirectPlan> plan_redirect(std::string_view from_url, std::string_view method,
                                         int status, std::string_view location);

// Headers that carry credentials: never sent to an origin the caller did not name.
bool is_credential_header(const http_client::Header& header);

// Headers describing a body, dropped with it.
bool is_body_header(std::string_view name);

}  // namespace default_http_client::detail

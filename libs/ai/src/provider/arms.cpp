/*
 * Prepares what a provider arm needs before it sends: the stored key and a JSON POST request. Both
 * functions report failure through their result, and neither sends anything.
 */
#include "provider/arms.h"

#include <utility>

namespace ai::provider::arms {

xstd::Result<std::string> take_key(const Provider& provider, std::string_view missing) {
  const std::optional<xstd::SharedString>& key = provider.api_key();
  if (!key) return xstd::make_error(std::string(missing));
  // TRY returns the error at once. The key is tested first, so a provider without one gets the
  // `missing` message even if its URL is bad too.
  TRY(check_api_url_scheme(provider.kind(), provider.inner().api_url.view()));
  return std::string(key->view());
}

xstd::Result<http_client::Request> post_json(std::string_view url, std::vector<Header> headers, std::string body) {
  xstd::Result<http_client::Uri> uri = http_client::Uri::parse(url);
  if (!uri) return std::move(uri).error();
  http_client::Request request{http_client::Method::post(), std::move(*uri), {}, {}, {}, {}};
  request.headers.insert("Content-Type", "application/json");
  for (Header& header : headers)
    request.headers.insert(header.name, http_client::HeaderValue{std::move(header.value), header.secret});
  request.body = http_client::AsyncBody(std::move(body));
  return request;
}

}  // namespace ai::provider::arms

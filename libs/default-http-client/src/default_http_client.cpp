/*
 * Checks and prepares a request on the caller's thread, then returns a future that starts the
 * transfer at its first poll. That poll picks the engine of the runtime it runs in, puts an Add
 * command in the engine's mailbox and waits for the response head in the shared Transfer. Once the
 * head is there, a BodyReader takes over the Transfer, and with it the duty to cancel. A request
 * that fails its checks still yields a future, which reports the error when polled. Proxy rules
 * are read and applied separately, as plain values.
 */
#include "default-http-client/default_http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>

#include <fmt/core.h>

#include "engine.h"
#include "xlog/log.h"
#include "xruntime/runtime.h"
#include "xstd/fatal.h"
#include "xstd/string_utf.h"

namespace default_http_client {

namespace {

constexpr xlog::Target kLog("default_http_client::default_http_client");

using http_client::Header;
using http_client::HeaderMap;
using http_client::HeaderValue;

// Answers -1 for anything that is not a hex digit, so percent_decode can tell a malformed sequence
// from a zero digit.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" sequences decoded; a malformed one is kept as it is.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Needs two more characters after the '%'. "a%4" has only one, so the '%' and the '4' are
    // copied as they stand, while "%41" becomes "A".
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// Three bytes become four characters of six bits each: "a:b" is 0x613A62, which splits into 24,
// 19, 41, 34 and gives "YTpi". The tail is padded to a full group: "a:" gives "YTo=" and "a" gives
// "YQ==".
std::string base64(std::string_view in) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // The exact output length: three bytes round to one group of 4, four bytes to two groups, 8.
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    const std::uint32_t v = (static_cast<std::uint8_t>(in[i]) << 16) |
                            (static_cast<std::uint8_t>(in[i + 1]) << 8) |
                            static_cast<std::uint8_t>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (i < in.size()) {
    std::uint32_t v = static_cast<std::uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) v |= static_cast<std::uint8_t>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < in.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return c != '\0' && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// RFC 9110 field values: visible characters, spaces, tabs and obs-text. CR, LF and NUL would
// let a value end the header (or the request) early.
bool is_value_char(char c) {
  // char may be signed; without the cast, bytes from 0x80 up would compare as negative and be
  // refused.
  const auto u = static_cast<unsigned char>(c);
  return u == '\t' || (u >= 0x20 && u != 0x7f);
}

xstd::Result<void> check_header(const Header& header) {
  // The empty name is tested apart because all_of is true for an empty range. The error names the
  // header but leaves out its value, which may be a credential.
  if (header.name.empty() ||
      !std::all_of(header.name.begin(), header.name.end(), is_token_char))
    return xstd::make_error("invalid header name");
  if (!std::all_of(header.value.text.begin(), header.value.text.end(), is_value_char))
    return xstd::make_error(fmt::format("invalid value for header {}", header.name));
  return {};
}

// Moves the body out of `request`, so the request cannot be prepared a second time. The URL is put
// together again from its parts without the user information, which goes into an Authorization
// header instead.
xstd::Result<detail::Prepared> prepare(http_client::Request& request, const Settings& settings) {
  detail::Prepared p;
  p.method = request.method.as_str();
  const http_client::Uri& uri = request.uri;
  if (uri.scheme().empty() || uri.host().empty())
    return xstd::make_error(fmt::format("url {} names no server", uri.to_string()));
  p.url = uri.scheme() + "://" + uri.host();
  if (uri.port()) p.url += fmt::format(":{}", *uri.port());
  p.url += uri.path_and_query();

  std::vector<Header>& headers = p.headers;
  if (const auto& userinfo = uri.userinfo()) {
    // Split at the first literal colon before decoding, so a colon written as "%3A" stays part of
    // the name: "a%3Ab:c" is user "a:b" with password "c".
    const std::size_t colon = userinfo->find(':');
    const std::string user = percent_decode(std::string_view(*userinfo).substr(0, colon));
    const std::string password =
        colon == std::string::npos ? std::string() : percent_decode(std::string_view(*userinfo).substr(colon + 1));
    // Credentials only when there are some: "http://@host/" names none.
    if (!user.empty() || !password.empty())
      headers.push_back(Header{"Authorization", HeaderValue{"Basic " + base64(user + ":" + password), true}});
  }
  // The first value of a name replaces what is there (a request's own Authorization beats the
  // URL's); later values of the same name are added after it.
  std::vector<std::string_view> seen;
  // `seen` holds views of the names in request.headers, which must therefore stay unchanged during
  // the loop. With an Authorization from the URL and two from the request, the first of the
  // request's removes the URL's and the second is appended beside it.
  for (const Header& header : request.headers) {
    TRY(check_header(header));
    const bool first = std::none_of(seen.begin(), seen.end(), [&](std::string_view name) {
      return HeaderMap::name_equals(name, header.name);
    });
    if (first) {
      seen.push_back(header.name);
      headers.erase(std::remove_if(headers.begin(), headers.end(),
                                   [&](const Header& h) { return HeaderMap::name_equals(h.name, header.name); }),
                    headers.end());
    }
    headers.push_back(header);
  }

  if (const auto* policy = request.extensions.get<http_client::RedirectPolicy>()) {
    p.follow_redirects = policy->kind != http_client::RedirectPolicy::Kind::NoFollow;
    p.redirect_limit = policy->limit();
  } else {
    p.redirect_limit = settings.default_redirect_limit;
  }
  p.body = std::move(request.body);
  return p;
}

xstd::Error request_error(const xstd::Error& cause) {
  return xstd::make_error("Request error, " + cause.to_string());
}

// The future send() answers: nothing happens before its first poll.
class Exchange {
 public:
  using Output = xstd::Result<http_client::Response>;

  // `prepared` may hold an error; it is kept as it is until the first poll reports it.
  Exchange(std::shared_ptr<detail::ClientCore> core, xstd::Result<detail::Prepared> prepared)
      : core_(std::move(core)), prepared_(std::move(prepared)) {}
  // The moved-from object is left without a transfer, so its destructor cancels nothing.
  Exchange(Exchange&&) noexcept = default;
  Exchange& operator=(Exchange&&) = delete;
  // Dropped before the head was handed over, the future must stop the transfer, as nobody else
  // will. After delivery that is the BodyReader's task, and a transfer that has ended or failed
  // needs no cancelling.
  ~Exchange() {
    if (!transfer_ || delivered_) return;
    {
      std::lock_guard lock(transfer_->mutex);
      if (transfer_->body_done || transfer_->error) return;
      transfer_->cancelled = true;
    }
    // Pushed after the lock is released: `cancelled` already stops an Add that the driver has yet
    // to apply, and this command ends a transfer that is running.
    engine_->push(detail::Command{detail::Command::Kind::Cancel, transfer_});
  }

  scheduler::Poll<Output> poll(scheduler::Context& cx) {
    if (finished_) [[unlikely]]
      xstd::fatal("`async fn` resumed after completion");
    if (!transfer_) {
      if (!prepared_.is_ok()) return finish(Output(request_error(prepared_.error())));
      if (!xruntime::runtime::on_runtime_thread()) {
        static std::once_flag logged;
        std::call_once(logged, [] {
          kLog.debug("no runtime is current; creating a runtime for the HTTP client");
        });
      }
      // The engine is chosen here and not in send(), because only the polling thread shows which
      // runtime the transfer should run in.
      auto engine = core_->engine_for(xruntime::runtime::current_or_fallback());
      if (!engine) return finish(Output(request_error(engine.error())));
      engine_ = std::move(engine).value();
      transfer_ = std::make_shared<detail::Transfer>(std::move(prepared_).value());
      if (!engine_->push(detail::Command{detail::Command::Kind::Add, transfer_}))
        return finish(Output(request_error(xstd::make_error("http engine: the runtime shut down"))));
    }
    http_client::Response response;
    {
      std::lock_guard lock(transfer_->mutex);
      detail::Transfer& t = *transfer_;
      // The head is looked at before the error. If the transfer failed after its head arrived, the
      // caller still gets the response, and the failure comes out when the body is read.
      if (t.head) {
        response.status = t.head->status;
        response.version = t.head->version;
        response.headers = std::move(t.head->headers);
        t.head_taken = true;
      } else if (t.error) {
        return finish(Output(request_error(*t.error)));
      } else {
        // Stored under the same lock as the two checks above, so a head or error arriving just
        // afterwards finds the waker.
        cx.waker().clone_into(t.head_waker);
        return scheduler::pending;
      }
    }
    // Without this the destructor would cancel the transfer whose body the caller is about to
    // read.
    delivered_ = true;
    response.body = http_client::AsyncBody(std::make_unique<detail::BodyReader>(
        transfer_, engine_, core_->settings.body_buffer_limit));
    return finish(Output(std::move(response)));
  }

 private:
  scheduler::Poll<Output> finish(Output output) {
    finished_ = true;
    return output;
  }

  std::shared_ptr<detail::ClientCore> core_;
  xstd::Result<detail::Prepared> prepared_;
  std::shared_ptr<detail::Transfer> transfer_;
  std::shared_ptr<detail::EngineShared> engine_;
  bool delivered_ = false;
  bool finished_ = false;
};

}  // namespace

xstd::Result<std::shared_ptr<DefaultHttpClient>> DefaultHttpClient::create(Settings settings) {
  // The result is kept as well, so a failed set-up fails later calls in the same way instead of
  // being tried again.
  static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);  // once, thread-safe
  if (init != CURLE_OK)
    return xstd::make_error(fmt::format("http client: curl: {}", curl_easy_strerror(init)));
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || (info->features & CURL_VERSION_SSL) == 0)
    return xstd::make_error("http client: curl was built without TLS");
  auto core = std::make_shared<detail::ClientCore>();
  core->settings = std::move(settings);
  return std::shared_ptr<DefaultHttpClient>(new DefaultHttpClient(std::move(core)));
}

std::shared_ptr<DefaultHttpClient> DefaultHttpClient::create_or_stop(Settings settings) {
  auto client = create(std::move(settings));
  if (!client) xstd::fatal("HTTP client should be initialized");
  return std::move(client).value();
}

DefaultHttpClient::~DefaultHttpClient() = default;

http_client::ResponseFuture DefaultHttpClient::send(http_client::Request request) const {
  // A preparation error is not returned from here; it travels inside the future.
  auto prepared = prepare(request, core_->settings);
  return Exchange(core_, std::move(prepared));
}

// [Proxy rules]

ProxyRules ProxyRules::from_environment(const std::function<const char*(const char*)>& lookup) {
  const auto read = [&](const char* upper, const char* lower) -> std::optional<std::string> {
    for (const char* name : {upper, lower}) {
      const char* value = lookup(name);
      // An upper-case value that is not valid UTF-8 counts as unset, so the lower-case name gets
      // its turn.
      if (value != nullptr && xstd::is_valid_utf8(value)) return std::string(value);
    }
    return std::nullopt;
  };
  ProxyRules rules;
  rules.all = read("ALL_PROXY", "all_proxy");
  rules.http = read("HTTP_PROXY", "http_proxy");
  rules.https = read("HTTPS_PROXY", "https_proxy");
  rules.no_proxy = read("NO_PROXY", "no_proxy");
  rules.disabled = lookup("REQUEST_METHOD") != nullptr;
  return rules;
}

ProxyRules ProxyRules::from_environment() {
  return from_environment([](const char* name) -> const char* { return std::getenv(name); });
}

std::string ProxyRules::proxy_for(std::string_view url) const {
  if (disabled) return {};
  // Without a colon find() answers npos, and min() then takes the whole text as the scheme, which
  // matches neither http nor https.
  std::string scheme(url.substr(0, std::min(url.find(':'), url.size())));
  for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::optional<std::string>& own = scheme == "https" ? https : http;
  if (scheme != "http" && scheme != "https") return {};
  // A setting of its own wins even when empty: with HTTPS_PROXY="" and ALL_PROXY set, https goes
  // direct while http without a setting uses ALL_PROXY.
  return own ? *own : all.value_or(std::string());
}

}  // namespace default_http_client

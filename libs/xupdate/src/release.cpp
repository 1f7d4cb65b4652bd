/*
 * Asks the release service for the current release on a channel and turns its JSON reply into a
 * Release. xrequest_release builds the URL, awaits the response, reads a body of limited size and
 * hands it to parse_release. The semver hooks convert between JSON strings and Version. Failures
 * come back as error Results; a bad status or undecodable JSON also quotes the body, which
 * body_text first makes valid UTF-8.
 */
#include "xupdate/release.h"

#include <cstdlib>

#include "http-client/async_body.h"
#include "http-client/http_client.h"
#include "http-client/service_url.h"
#include "xjson/codec.h"
#include "xlog/log.h"

namespace xupdate {

namespace {

constexpr xlog::Target kReleaseLog{"xupdate::xrequest_release"};
// The maker's service; only the request and the reply format are fixed.
constexpr std::string_view kDefaultReleaseBase = "https://releases.vantry.app";

}  // namespace

std::string_view display(ReleaseChannel channel) {
  return channel == ReleaseChannel::BETA ? "BETA" : "STABLE";
}

bool semver::decode_json(xjson::Tag<semver::Version>, xjson::Decoder& d, xjson::NodeRef node,
                 semver::Version& out) {
  // A JSON number such as 1.2 is refused here as a type error and never reaches the version
  // parser. The caller's value is overwritten only after a successful parse.
  if (node.kind() != xjson::Kind::String)
    return d.fail(xjson::invalid_type(node, "a semantic version"));
  auto parsed = semver::Version::parse(node.string());
  if (parsed.is_err()) return d.fail(parsed.error().message());
  out = std::move(parsed).value();
  return true;
}

void semver::encode_json(xjson::Tag<semver::Version>, xjson::Writer& w, const semver::Version& in) {
  w.string(in.to_string());
}

std::string body_text(std::string_view bytes) {
  // Each maximal ill-formed subpart becomes one U+FFFD (the Unicode "best practice" rule).
  std::string out;
  out.reserve(bytes.size());
  const auto cont = [&](std::size_t i, unsigned lo, unsigned hi) {
    return i < bytes.size() && static_cast<unsigned char>(bytes[i]) >= lo &&
           static_cast<unsigned char>(bytes[i]) <= hi;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    std::size_t need = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // The lead byte decides how many continuation bytes must follow. Bytes 0x80 to 0xC1 and 0xF5
    // to 0xFF match no branch, so need stays 0 and the byte is replaced on its own.
    if (b >= 0xC2 && b <= 0xDF) need = 1;
    else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      // The narrowed bounds apply to the first continuation byte only. They shut out overlong
      // forms (E0 80, F0 80), surrogates (ED A0) and values above U+10FFFF (F4 90).
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    }
    std::size_t j = i + 1;
    bool ok = need > 0;
    for (std::size_t k = 0; ok && k < need; ++k, ++j) {
      // On a mismatch j stays at the byte that did not fit, and the outer loop resumes there. For
      // E2 82 41, 82 fits and 41 does not, so E2 82 becomes one U+FFFD and the letter A is kept.
      if (!cont(j, k == 0 ? lo : 0x80, k == 0 ? hi : 0xBF)) ok = false;
      if (!ok) break;
    }
    if (ok) {
      out.append(bytes.substr(i, j - i));
    } else {
      out += "\xEF\xBF\xBD";
    }
    i = j;
  }
  return out;
}

std::string release_base_url() {
  return http_client::service_url("VANTRY_RELEASE_URL", kDefaultReleaseBase);
}

std::string release_url(std::string_view base, std::string_view app_id, ReleaseChannel channel,
                        std::optional<std::string_view> app_version) {
  std::string url(base);
  // Values go in as they are: an id, a channel name and fixed words need no escaping.
  url += "/release?app_id=";
  url += app_id;
  url += "&app_channel=";
  url += display(channel);
  url += "&os=windows&arch=x86_64";
  if (app_version) {
    url += "&app_version=";
    url += *app_version;
  }
  return url;
}

xstd::Result<Release> parse_release(std::string_view body) {
  auto decoded = xjson::decode<Release>(body);
  if (decoded.is_ok()) return decoded;
  return std::move(decoded).error().context("deserialize release, body=" + body_text(body));
}

scheduler::Async<xstd::Result<Release>> xrequest_release(
    std::shared_ptr<const http_client::HttpClient> client, std::string app_id,
    ReleaseChannel channel, std::optional<std::string> app_version) {
  const std::string url = release_url(release_base_url(), app_id, channel, app_version);
  kReleaseLog.debug("path={}", url);
  xstd::Result<http_client::Response> response =
      co_await client->get(url, http_client::AsyncBody(), true);
  if (response.is_err()) co_return std::move(response).error();
  // Saved now because the body read below moves the response away. The status is judged only after
  // the body is read, so that the error can quote it.
  const std::uint16_t status = response->status;
  xstd::Result<std::string> body = co_await http_client::ReadToString(
      std::move(response).value().body, kMaxReleaseBodyBytes);
  if (body.is_err()) co_return std::move(body).error();
  if (!http_client::is_success(status))
    co_return xstd::make_error("request release, body=" + body_text(*body));
  co_return parse_release(*body);
}

}  // namespace xupdate

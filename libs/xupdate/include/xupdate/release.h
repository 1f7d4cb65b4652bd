#pragma once
// The release service: which release of a channel is the newest.
//
//   GET {base}/release?app_id=ID&app_channel=STABLE&os=windows&arch=x86_64[&app_version=V]
//
// The base is VANTRY_RELEASE_URL when it names a loopback address (tests point it at a server
// of their own; any other host is refused with a WARN), else the maker's HTTPS host. The reply
// is a `Release`: {"appVersion": "1.2.3", "url": "https://..."} (other keys skipped) or the
// array form ["1.2.3", "https://..."].

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http-client/http_client.h"
#include "scheduler/async.h"
#include "xjson/describe.h"
#include "xstd/result.h"
#include "xupdate/semver.h"

namespace xjson {
class Decoder;
class NodeRef;
class Writer;
}  // namespace xjson

namespace xupdate {

namespace semver {
// Reads a version from its text form; any other JSON or an invalid version fails.
bool decode_json(xjson::Tag<Version>, xjson::Decoder& d, xjson::NodeRef node, Version& out);
void encode_json(xjson::Tag<Version>, xjson::Writer& w, const Version& in);
}  // namespace semver

enum class ReleaseChannel : std::uint8_t { STABLE = 0, BETA = 1 };
// "STABLE" or "BETA".
std::string_view display(ReleaseChannel channel);

struct Release {
  semver::Version app_version;
  std::string url;
};

constexpr auto describe_json(xjson::Tag<Release>) {
  return xjson::record<Release>("Release", xjson::field("appVersion", &Release::app_version),
                                xjson::field("url", &Release::url));
}


// The body is held whole in memory; a reply past this is refused, not buffered.
inline constexpr std::size_t kMaxReleaseBodyBytes = 1 << 20;

// VANTRY_RELEASE_URL when it names a loopback address, else the public service.
std::string release_base_url();
std::string release_url(std::string_view base, std::string_view app_id, ReleaseChannel channel,
                        std::optional<std::string_view> app_version);

// Decodes a reply; failures read "deserialize release, body=BODY" caused by the decoder's.
xstd::Result<Release> parse_release(std::string_view body);

// The whole request (run it on the network runtime): logs "path=URL", GETs following redirects,
// reads the body; a status outside 200..299 fails with "request release, body=BODY".
scheduler::Async<xstd::Result<Release>> xrequest_release(
    std::shared_ptr<const http_client::HttpClient> client, std::string app_id,
    ReleaseChannel channel, std::optional<std::string> app_version);

// The body's bytes as UTF-8, every invalid sequence replaced by U+FFFD.
std::string body_text(std::string_view bytes);

}  // namespace xupdate

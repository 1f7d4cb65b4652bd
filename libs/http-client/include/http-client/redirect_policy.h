#pragma once
// RedirectPolicy: the per-request redirect setting, stored in the request's extensions. A
// request without it gets the client's own default.

#include <cstdint>

namespace http_client {
namespace redirect_policy {

struct RedirectPolicy {
  enum class Kind : std::uint32_t {
    NoFollow = 0,     // redirects come back to the caller as responses
    FollowLimit = 1,  // follow at most `count`
    FollowAll = 2,    // follow at most kFollowAllLimit
  };
  static constexpr std::uint32_t kFollowAllLimit = 100;

  Kind kind = Kind::FollowAll;
  std::uint32_t count = 0;

  static constexpr RedirectPolicy no_follow() { return {Kind::NoFollow, 0}; }
  static constexpr RedirectPolicy follow_limit(std::uint32_t n) { return {Kind::FollowLimit, n}; }
  static constexpr RedirectPolicy follow_all() { return {Kind::FollowAll, 0}; }

  // How many redirects may be followed.
  constexpr std::uint32_t limit() const {
    switch (kind) {
      case Kind::NoFollow: return 0;
      case Kind::FollowLimit: return count;
      case Kind::FollowAll: return kFollowAllLimit;
    }
    return 0;
  }
  friend bool operator==(const RedirectPolicy&, const RedirectPolicy&) = default;
};
static_assert(sizeof(RedirectPolicy) == 8);

}  // namespace redirect_policy

using redirect_policy::RedirectPolicy;

}  // namespace http_client

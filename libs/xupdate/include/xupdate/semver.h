#pragma once
// Semantic versions in the SemVer 2.0.0 text form: MAJOR.MINOR.PATCH, then an optional
// pre-release ("-" and dot-separated identifiers) and optional build metadata ("+" and
// dot-separated identifiers).
//
// Order (operator<=>): major, minor, patch numerically; then the pre-release by SemVer
// precedence (a version without one is higher; numeric identifiers by value and lower than
// alphanumeric ones, alphanumeric ones bytewise; fewer identifiers lower when all pairs agree);
// then, to make the order total, the build metadata: empty lower than present, numeric
// identifiers by value ignoring leading zeros (on a tie the longer text is higher), numeric lower
// than alphanumeric, alphanumeric bytewise, fewer identifiers lower. `precedence` is the SemVer
// order alone (build metadata ignored).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xstd/result.h"

namespace xupdate::semver {

struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre;
  std::vector<std::string> build;

  // Fails with "invalid semantic version `TEXT`: REASON".
  static xstd::Result<Version> parse(std::string_view text);
  std::string to_string() const;

  friend std::strong_ordering operator<=>(const Version& a, const Version& b);
  friend bool operator==(const Version& a, const Version& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
};

// SemVer 2.0.0 precedence: build metadata does not take part.
std::strong_ordering precedence(const Version& a, const Version& b);

}  // namespace xupdate::semver

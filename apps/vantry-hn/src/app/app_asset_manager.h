#pragma once
// The application's asset source: the fonts and icon sets compiled into the program. It never
// touches the disk or the network; every answer is a view of the program image.
//
// Five sets, each a table sorted by path in byte order at build time:
//   fonts         "fonts/…"          IBM Plex Sans, IBM Plex Serif, Lilex (.ttf), Latin Modern Math (.otf)
//   Tabler icons  "tabler-icons/…"   (filled ones named "NAME-filled.svg")
//   AI icons      "ai-icons/…"
//   Radix icons   "radix-icons/…"
//   Lucide icons  "lucide-icons/…"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace vantry_hn::app::app_asset_manager {

// Stateless: any number of copies may be used from any thread.
class Assets {
 public:
  // The bytes of the asset at `path`, borrowed from the program image for the program's life.
  // A path under "fonts/" may use backslashes after that prefix; any other path may use
  // backslashes anywhere. A path that matches nothing is the error
  // `could not find asset at path "PATH"`, PATH as given.
  xstd::Result<std::span<const std::uint8_t>> load(std::string_view path) const;

  // Every embedded path that starts with `prefix` (plain bytes: no separator or backslash
  // rules), in the order fonts, Tabler, AI, Radix, Lucide, each set in path order. The strings
  // are static; nothing is copied.
  std::vector<xstd::SharedString> list(std::string_view prefix) const;
};

// What is embedded, set by set in listing order: for checks of the build and for diagnostics.
struct EmbeddedAssetSet {
  std::string_view name;    // "fonts", "tabler-icons", "ai-icons", "radix-icons", "lucide-icons"
  std::string_view folder;  // "fonts/", "tabler-icons/", …
  std::string_view source;  // "lucide-static 0.477.0" for an npm package, else the set's name
  std::size_t count;        // files
  std::size_t bytes;        // contents of all its files
};
std::array<EmbeddedAssetSet, 5> embedded_asset_sets();

}  // namespace vantry_hn::app::app_asset_manager

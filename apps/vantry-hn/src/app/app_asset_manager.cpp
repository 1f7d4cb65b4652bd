#include "app/app_asset_manager.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/embedded_assets.h"

namespace vantry_hn::app::app_asset_manager {

namespace {

using embedded_assets::EmbeddedAsset;
using embedded_assets::EmbeddedAssetTable;

constexpr std::string_view kFontsPrefix = "fonts/";

// Lookup order for everything that is not found among the fonts.
constinit const EmbeddedAssetTable* const kIconTables[] = {
    &embedded_assets::kTablerIcons,
    &embedded_assets::kAiIcons,
    &embedded_assets::kRadixIcons,
    &embedded_assets::kLucideIcons,
};

constinit const EmbeddedAssetTable* const kListingOrder[] = {
    &embedded_assets::kFonts,      &embedded_assets::kTablerIcons, &embedded_assets::kAiIcons,
    &embedded_assets::kRadixIcons, &embedded_assets::kLucideIcons,
};

// `path` itself when it has no backslash; else a copy in `storage` with forward slashes.
std::string_view with_forward_slashes(std::string_view path, std::string& storage) {
  if (path.find('\\') == std::string_view::npos) return path;
  storage.assign(path);
  std::replace(storage.begin(), storage.end(), '\\', '/');
  return storage;
}

// string_view compares bytes as unsigned char, the order the generator sorted the keys in.
std::optional<std::span<const std::uint8_t>> find(const EmbeddedAssetTable& table,
                                                  std::string_view key) {
  const auto assets = table.assets;
  const auto it = std::lower_bound(
      assets.begin(), assets.end(), key,
      [&](const EmbeddedAsset& asset, std::string_view k) { return table.key(asset) < k; });
  if (it == assets.end() || table.key(*it) != key) return std::nullopt;
  return table.contents(*it);
}

}  // namespace

xstd::Result<std::span<const std::uint8_t>> Assets::load(std::string_view path) const {
  std::string storage;
  if (path.starts_with(kFontsPrefix)) {
    const auto key = with_forward_slashes(path.substr(kFontsPrefix.size()), storage);
    if (auto found = find(embedded_assets::kFonts, key)) return *found;
  }
  const auto normalised = with_forward_slashes(path, storage);
  for (const EmbeddedAssetTable* table : kIconTables) {
    if (auto found = find(*table, normalised)) return *found;
  }
  return xstd::make_error(fmt::format("could not find asset at path \"{}\"", path));
}

std::vector<xstd::SharedString> Assets::list(std::string_view prefix) const {
  std::vector<xstd::SharedString> out;
  for (const EmbeddedAssetTable* table : kListingOrder) {
    // Paths are sorted like their keys (a set's keys differ from its paths only by a common
    // prefix), so the paths starting with `prefix` are one run beginning at its lower bound.
    const auto assets = table->assets;
    auto it = std::lower_bound(
        assets.begin(), assets.end(), prefix,
        [&](const EmbeddedAsset& asset, std::string_view p) { return table->path(asset) < p; });
    for (; it != assets.end() && table->path(*it).starts_with(prefix); ++it) {
      out.push_back(xstd::SharedString::from_static(table->path(*it)));
    }
  }
  return out;
}

std::array<EmbeddedAssetSet, 5> embedded_asset_sets() {
  std::array<EmbeddedAssetSet, 5> sets{};
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const EmbeddedAssetTable& table = *kListingOrder[i];
    std::size_t bytes = 0;
    for (const EmbeddedAsset& asset : table.assets) bytes += asset.data_size;
    sets[i] = {table.name, table.folder, table.source, table.assets.size(), bytes};
  }
  return sets;
}

}  // namespace vantry_hn::app::app_asset_manager

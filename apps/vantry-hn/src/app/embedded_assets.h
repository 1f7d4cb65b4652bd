#pragma once
// The layout of the asset tables that scripts/gen/embed_assets.py generates at build time, one
// table per asset set. Tables hold offsets only (no pointers per record), so they are plain
// read-only data: nothing is relocated, sorted or hashed when the program starts.

#include <cstdint>
#include <span>
#include <string_view>

namespace vantry_hn::app::embedded_assets {

// One embedded file: its path in the table's path text and its bytes in the table's data.
struct EmbeddedAsset {
  std::uint32_t path_offset;
  std::uint32_t path_size;
  std::uint32_t data_offset;
  std::uint32_t data_size;
};

// One asset set, its records sorted by key in byte order.
struct EmbeddedAssetTable {
  std::string_view name;    // "tabler-icons"
  std::string_view folder;  // "tabler-icons/": every path of the set starts with it
  std::string_view source;  // where the files came from: the set's name or "npm-package version"
  std::uint32_t key_skip;   // leading path bytes the keys leave out ("fonts/" for the fonts)
  const char* paths;        // every path, back to back
  std::span<const EmbeddedAsset> assets;
  const unsigned char* data;  // every file's contents, back to back

  // The full path, as listing answers it; a view of static text.
  constexpr std::string_view path(const EmbeddedAsset& asset) const {
    return {paths + asset.path_offset, asset.path_size};
  }
  // What lookups compare: the path without its first `key_skip` bytes.
  constexpr std::string_view key(const EmbeddedAsset& asset) const {
    return path(asset).substr(key_skip);
  }
  std::span<const std::uint8_t> contents(const EmbeddedAsset& asset) const {
    return {data + asset.data_offset, asset.data_size};
  }
};

// Generated, one per set.
extern const EmbeddedAssetTable kFonts;
extern const EmbeddedAssetTable kTablerIcons;
extern const EmbeddedAssetTable kAiIcons;
extern const EmbeddedAssetTable kRadixIcons;
extern const EmbeddedAssetTable kLucideIcons;

}  // namespace vantry_hn::app::embedded_assets

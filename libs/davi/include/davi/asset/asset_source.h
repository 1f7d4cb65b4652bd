#pragma once
// AssetSource: where the application's embedded assets (fonts, icon sets) come from. The
// application installs one; loaders of images, icons and bundled fonts read through it.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "davi/platform/bytes.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace davi::asset {

// Shared between threads: implementations are immutable or synchronise themselves.
class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The asset's bytes; nothing when the source has no asset at `path`; an error when looking
  // failed.
  virtual xstd::Result<std::optional<platform::Bytes>> load(std::string_view path) const = 0;
  virtual xstd::Result<std::vector<xstd::SharedString>> list(std::string_view path) const = 0;
};

// A source without assets: every load answers nothing.
class NoAssets final : public AssetSource {
 public:
  xstd::Result<std::optional<platform::Bytes>> load(std::string_view) const override {
    return std::optional<platform::Bytes>();
  }
  xstd::Result<std::vector<xstd::SharedString>> list(std::string_view) const override {
    return std::vector<xstd::SharedString>();
  }
};

}  // namespace davi::asset

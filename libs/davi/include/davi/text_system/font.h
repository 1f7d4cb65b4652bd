#pragma once
// Font description values shared by text styles and the text system. Fonts are resolved and
// text is shaped elsewhere; these are plain counted values.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "davi/text_form.h"
#include "xstd/shared_string.h"

namespace davi::text_system {

using davi::debug_fmt;

struct FontId {
  std::uint64_t value = 0;
  friend bool operator==(FontId, FontId) = default;
};

struct GlyphId {
  std::uint32_t value = 0;
  friend bool operator==(GlyphId, GlyphId) = default;
};

struct FontWeight {
  float value = 400.0f;

  static constexpr float kThin = 100, kLight = 300, kNormal = 400, kMedium = 500,
                         kSemibold = 600, kBold = 700, kBlack = 900;
  friend bool operator==(FontWeight, FontWeight) = default;
};

enum class FontStyle : std::uint8_t { Normal, Italic, Oblique };

// A counted, shared list of OpenType features: (tag, value) pairs. Copies share the list.
class FontFeatures {
 public:
  using Entry = std::pair<std::string, std::uint32_t>;

  // The one process-wide empty list: every default text style shares it.
  FontFeatures();
  explicit FontFeatures(std::vector<Entry> entries);

  const std::vector<Entry>& entries() const noexcept { return *list_; }
  long use_count() const noexcept { return list_.use_count(); }
  bool shares_list_with(const FontFeatures& other) const noexcept { return list_ == other.list_; }

  friend bool operator==(const FontFeatures& a, const FontFeatures& b) noexcept {
    return a.list_ == b.list_ || *a.list_ == *b.list_;
  }

 private:
  std::shared_ptr<const std::vector<Entry>> list_;
};

// A counted, shared list of fallback font family names.
class FontFallbacks {
 public:
  explicit FontFallbacks(std::vector<std::string> families)
      : list_(std::make_shared<const std::vector<std::string>>(std::move(families))) {}

  const std::vector<std::string>& families() const noexcept { return *list_; }
  long use_count() const noexcept { return list_.use_count(); }

  friend bool operator==(const FontFallbacks& a, const FontFallbacks& b) noexcept {
    return a.list_ == b.list_ || *a.list_ == *b.list_;
  }

 private:
  std::shared_ptr<const std::vector<std::string>> list_;
};

struct Font {
  xstd::SharedString family;
  FontFeatures features;
  std::optional<FontFallbacks> fallbacks;
  FontWeight weight;
  FontStyle style = FontStyle::Normal;

  // The family text itself (static: no copy, no count), the shared empty feature list, no
  // fallbacks, weight 400, style Normal.
  static Font from_static_family(xstd::SharedString family);

  friend bool operator==(const Font&, const Font&) = default;
};

void debug_fmt(std::string& out, FontWeight weight);   // "FontWeight(400.0)"
void debug_fmt(std::string& out, FontStyle style);     // "Normal"
void debug_fmt(std::string& out, const FontFeatures& features);   // FontFeatures { calt: 1 }
void debug_fmt(std::string& out, const FontFallbacks& fallbacks);  // FontFallbacks(["A"])

}  // namespace davi::text_system

/*
 * Builds font descriptions and writes their debug text. Default feature sets share one immutable
 * empty list, while a set built from entries owns a new one.
 */
#include "davi/text_system/font.h"

#include <array>

namespace davi::text_system {

namespace {

const std::shared_ptr<const std::vector<FontFeatures::Entry>>& empty_feature_list() {
  // Created once on first use, so default construction copies a pointer and does not allocate a
  // list each time.
  static const auto list = std::make_shared<const std::vector<FontFeatures::Entry>>();
  return list;
}

}  // namespace

FontFeatures::FontFeatures() : list_(empty_feature_list()) {}

FontFeatures::FontFeatures(std::vector<Entry> entries)
    : list_(std::make_shared<const std::vector<Entry>>(std::move(entries))) {}

Font Font::from_static_family(xstd::SharedString family) {
  Font font;
  font.family = std::move(family);
  return font;
}

void debug_fmt(std::string& out, FontWeight weight) {
  out += "FontWeight(";
  // The overloads in this namespace hide the outer ones, so the call has to be qualified.
  davi::debug_fmt(out, weight.value);
  out += ')';
}

void debug_fmt(std::string& out, FontStyle style) {
  static constexpr std::array<std::string_view, 3> kNames = {"Normal", "Italic", "Oblique"};
  // The names must stay in the order of the enumerators; a value beyond them makes `at` throw.
  out += kNames.at(static_cast<std::size_t>(style));
}

void debug_fmt(std::string& out, const FontFeatures& features) {
  DebugStruct record(out, "FontFeatures");
  for (const auto& [tag, value] : features.entries()) record.field(tag, value);
  record.finish();
}

void debug_fmt(std::string& out, const FontFallbacks& fallbacks) {
  out += "FontFallbacks(";
  davi::debug_fmt(out, fallbacks.families());
  out += ')';
}

}  // namespace davi::text_system

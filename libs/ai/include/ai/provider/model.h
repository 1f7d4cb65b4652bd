#pragma once
// What a provider offers: model descriptors (a language, image or video model record).

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "xstd/shared_string.h"

namespace ai::provider {

enum class Modality : std::uint8_t { Text, Image, Audio, Video };

struct LanguageModel {
  xstd::SharedString id;    // as the provider's API expects it
  xstd::SharedString name;  // display name
  std::optional<xstd::SharedString> description;  // a hint, or why the model cannot be chosen
  std::uint64_t max_token_count = 0;         // context window; 0 when unknown
  std::uint64_t max_output_token_count = 0;  // 0 when unknown
  std::vector<Modality> input_modalities;
  std::vector<Modality> output_modalities;
  bool is_reasoning_supported = false;
  bool is_web_search_supported = false;
  bool is_top_k_supported = false;
  bool is_enabled = false;
  friend bool operator==(const LanguageModel&, const LanguageModel&) = default;
};

// ImageModel and VideoModel share these six fields, in this order.
struct MediaModel {
  xstd::SharedString id;
  xstd::SharedString name;
  std::optional<xstd::SharedString> description;
  bool is_enabled = false;
  std::vector<Modality> input_modalities;
  std::vector<Modality> output_modalities;
  friend bool operator==(const MediaModel&, const MediaModel&) = default;
};
struct ImageModel : MediaModel {};
struct VideoModel : MediaModel {};

// Language, Image, Video.
struct ModelDescriptor : std::variant<LanguageModel, ImageModel, VideoModel> {
  using variant::variant;
  enum class Kind : std::uint8_t { Language, Image, Video };
  Kind kind() const { return static_cast<Kind>(index()); }

  const xstd::SharedString& id() const;
  const xstd::SharedString& name() const;
  const std::optional<xstd::SharedString>& description() const;
  bool is_enabled() const;
  void set_enabled(bool enabled);
  void set_description(std::optional<xstd::SharedString> description);
  const LanguageModel* language() const { return std::get_if<LanguageModel>(this); }
};

}  // namespace ai::provider

/*
 * Holds three small enumerations of the Responses API, each with a describe_json that ties its
 * enumerators to their JSON spellings.
 */
#pragma once
// Enumerations the Responses API request and reply share.

#include "xjson/codec.h"

namespace ai::provider::open_ai::language_model::responses_api {

// The three spellings also occur in ResponseStatus of response.h, but the types are separate and
// do not convert into each other.
enum class ItemStatus { InProgress, Completed, Incomplete };
constexpr auto describe_json(xjson::Tag<ItemStatus>) {
  return xjson::enumeration<ItemStatus>("ItemStatus", {{ItemStatus::InProgress, "in_progress"},
                                                       {ItemStatus::Completed, "completed"},
                                                       {ItemStatus::Incomplete, "incomplete"}});
}

enum class ServiceTier { Auto, Default, Flex, Scale, Priority };
constexpr auto describe_json(xjson::Tag<ServiceTier>) {
  // Pairs are matched by enumerator, not by position, so a new tier needs a row here as well as an
  // enumerator.
  return xjson::enumeration<ServiceTier>("ServiceTier", {{ServiceTier::Auto, "auto"},
                                                         {ServiceTier::Default, "default"},
                                                         {ServiceTier::Flex, "flex"},
                                                         {ServiceTier::Scale, "scale"},
                                                         {ServiceTier::Priority, "priority"}});
}

// Response keeps this and ServiceTier in optionals, so "auto" stays distinct from a value that was
// not given.
enum class Truncation { Auto, Disabled };
constexpr auto describe_json(xjson::Tag<Truncation>) {
  return xjson::enumeration<Truncation>(
      "Truncation", {{Truncation::Auto, "auto"}, {Truncation::Disabled, "disabled"}});
}

}  // namespace ai::provider::open_ai::language_model::responses_api

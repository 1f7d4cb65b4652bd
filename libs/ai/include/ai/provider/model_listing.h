#pragma once
// The settings form's checks: the base-URL check, the key check and the model listing of the
// providers whose servers publish a list (OpenRouter, LM Studio, Ollama). Each runs on a copy
// of the provider on the network runtime and ends with one result; nothing here stores
// anything.
//
//   OpenRouter  GET {api_url}/api/v1/models, sorted by display name (the text after the last
//               ":" of the entry's name, trimmed), UTF-8 byte order, stable
//   LM Studio   GET {api_url}/api/v0/models, entries whose object is "model" and whose type is
//               "llm" or "vlm", in reply order
//   Ollama      GET {ollama base}api/tags, through the Ollama client, in reply order
//
// Replies are read whole (at most kMaxModelListBytes) as UTF-8 and decoded strictly. No API key
// is sent with a listing.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "ai/provider/model.h"
#include "ai/provider/provider.h"
#include "scheduler/async.h"
#include "xjson/codec.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace ai::provider {

// A model list larger than this is no list of ours.
inline constexpr std::size_t kMaxModelListBytes = std::size_t{64} << 20;

namespace open_router {
struct ModelArchitecture {
  std::vector<std::string> input_modalities;
};
constexpr auto describe_json(xjson::Tag<ModelArchitecture>) {
  return xjson::record<ModelArchitecture>(
      "ModelArchitecture", xjson::field("input_modalities", &ModelArchitecture::input_modalities).or_default());
}
struct Model {
  xstd::SharedString id;
  xstd::SharedString name;
  std::int64_t created = 0;
  xstd::SharedString description;
  std::optional<std::uint64_t> context_length;
  std::vector<std::string> supported_parameters;
  std::optional<ModelArchitecture> architecture;
};
constexpr auto describe_json(xjson::Tag<Model>) {
  return xjson::record<Model>("Model", xjson::field("id", &Model::id), xjson::field("name", &Model::name),
                              xjson::field("created", &Model::created),
                              xjson::field("description", &Model::description),
                              xjson::field("context_length", &Model::context_length).or_default(),
                              xjson::field("supported_parameters", &Model::supported_parameters).or_default(),
                              xjson::field("architecture", &Model::architecture).or_default());
}
struct ModelsResponse {
  std::vector<Model> data;
};
constexpr auto describe_json(xjson::Tag<ModelsResponse>) {
  return xjson::record<ModelsResponse>("ModelsResponse", xjson::field("data", &ModelsResponse::data));
}
// The display name: the text after the last ":", trimmed of white space.
xstd::SharedString display_name(std::string_view name);
std::vector<ModelDescriptor> models_from(ModelsResponse response);
}  // namespace open_router

namespace lm_studio {
struct Model {
  xstd::SharedString id;
  xstd::SharedString object;
  xstd::SharedString type;
  xstd::SharedString publisher;
  xstd::SharedString arch;
  xstd::SharedString compatibility_type;
  xstd::SharedString quantization;
  xstd::SharedString state;
  std::int64_t max_context_length = 0;
};
constexpr auto describe_json(xjson::Tag<Model>) {
  return xjson::record<Model>(
      "Model", xjson::field("id", &Model::id), xjson::field("object", &Model::object),
      xjson::field("type", &Model::type), xjson::field("publisher", &Model::publisher),
      xjson::field("arch", &Model::arch), xjson::field("compatibility_type", &Model::compatibility_type),
      xjson::field("quantization", &Model::quantization), xjson::field("state", &Model::state),
      xjson::field("max_context_length", &Model::max_context_length));
}
struct ModelsResponse {
  std::vector<Model> data;
};
constexpr auto describe_json(xjson::Tag<ModelsResponse>) {
  return xjson::record<ModelsResponse>("ModelsResponse", xjson::field("data", &ModelsResponse::data));
}
std::vector<ModelDescriptor> models_from(ModelsResponse response);
}  // namespace lm_studio

namespace ollama {
struct LocalModel {
  std::string name;
  std::string modified_at;
  std::uint64_t size = 0;
};
constexpr auto describe_json(xjson::Tag<LocalModel>) {
  return xjson::record<LocalModel>("LocalModel", xjson::field("name", &LocalModel::name),
                                   xjson::field("modified_at", &LocalModel::modified_at),
                                   xjson::field("size", &LocalModel::size));
}
struct ListResponse {
  std::vector<LocalModel> models;
};
constexpr auto describe_json(xjson::Tag<ListResponse>) {
  return xjson::record<ListResponse>("ListResponse", xjson::field("models", &ListResponse::models));
}
std::vector<ModelDescriptor> models_from(ListResponse response);
}  // namespace ollama

// Parses `text` as an absolute URL (scheme ":" ...; http and https need a host). Fails with
// "API base should be a valid URL" and the parse error as cause. For Ollama it also gives the
// provider a client for the new address and stores the text as its base URL.
xstd::Result<void> validate_api_url(Provider& provider, const xstd::SharedString& text);
// Accepts every key: no request is made and the key's form is not examined.
xstd::Result<void> validate_api_key(const Provider& provider, const xstd::SharedString& key);

// OpenRouter, LM Studio and Ollama fetch their list; every other kind answers
// models_or_placeholder() without a request.
scheduler::Async<xstd::Result<std::vector<ModelDescriptor>>> request_models(Provider provider);

// The settings form's request-models step: the outcome of the preceding step in; none for a
// provider that cannot list its models.
scheduler::Async<xstd::Result<std::optional<std::vector<ModelDescriptor>>>> request_models_step(
    xstd::Result<Provider> previous);

}  // namespace ai::provider

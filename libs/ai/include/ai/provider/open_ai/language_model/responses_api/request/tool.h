/*
 * Models the tools of a Responses API request as plain C++ values and describes how they map to
 * JSON. Small option types build up into one struct per tool, and the Tool variant at the bottom
 * joins them under a `type` tag. Each type is paired with constexpr overloads picked by
 * xjson::Tag: describe_json supplies wire names and member pointers, while the debug_* functions
 * shape the log text. Tag lists and debug arrays carry no names to tie them to members or
 * alternatives, so they match by position and must change together with the types they follow.
 */
#pragma once
// Tool definitions: what a request offers the model, echoed back in the response object.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "ai/provider/debug_text.h"
#include "ai/provider/wire_tags.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::request {

using xstd::SharedString;

// [Filters shared with the provider core]

struct McpToolFilter {
  std::optional<bool> read_only;
  std::optional<std::vector<SharedString>> tool_names;
};
// Argument-dependent lookup can find this overload because McpToolFilter, the tag's template
// argument, lives in the same namespace; a type moved elsewhere must take its overloads along. The
// return type is deduced, so the full definition has to be visible before any use, which is why
// the body sits in the header.
constexpr auto describe_json(xjson::Tag<McpToolFilter>) {
  return xjson::record<McpToolFilter>(
      "McpToolFilter", xjson::field("read_only", &McpToolFilter::read_only).omit_if_absent(),
      xjson::field("tool_names", &McpToolFilter::tool_names).omit_if_absent());
}

enum class ComparisonOperator {
  Equals, NotEqual, GreaterThan, GreaterThanOrEqual, LessThan, LessThanOrEqual, In, NotIn
};
// The wire strings are independent of the C++ names: GreaterThanOrEqual travels as "gte" and NotIn
// as "nin". Renaming an enumerator is a local change, but editing a string changes the protocol.
constexpr auto describe_json(xjson::Tag<ComparisonOperator>) {
  using O = ComparisonOperator;
  return xjson::enumeration<O>("ComparisonOperator",
                               {{O::Equals, "eq"}, {O::NotEqual, "ne"}, {O::GreaterThan, "gt"},
                                {O::GreaterThanOrEqual, "gte"}, {O::LessThan, "lt"},
                                {O::LessThanOrEqual, "lte"}, {O::In, "in"}, {O::NotIn, "nin"}});
}
constexpr std::array<std::string_view, 8> debug_variants(xjson::Tag<ComparisonOperator>) {
  // Follows the enumerator order, so index 3 is GreaterThanOrEqual. Inserting an enumerator means
  // inserting its name at the same place. A ninth name without a larger array size fails to
  // compile, but a name too few compiles and leaves the last entry as an empty string_view.
  return {"Equals", "NotEqual", "GreaterThan", "GreaterThanOrEqual", "LessThan", "LessThanOrEqual", "In", "NotIn"};
}

// The alternatives have four different JSON shapes: number, boolean, string and array. That keeps
// them apart without a tag. When building one in C++, pass a real double for a number: an int
// converts equally well, or equally badly, to double and bool, so it does not select the double
// alternative.
struct ComparisonFilterValue : std::variant<double, bool, SharedString, std::vector<SharedString>> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ComparisonFilterValue>) {
  return xjson::untagged<ComparisonFilterValue>("ComparisonFilterValue");
}
// An untagged union has no tag strings to borrow names from, so the log names are given here in
// alternative order: double is index 0 and the string list is index 3.
constexpr std::array<std::string_view, 4> debug_variants(xjson::Tag<ComparisonFilterValue>) {
  return {"Number", "Boolean", "SharedString", "StringArray"};
}

struct ComparisonFilter {
  SharedString key;
  // Always written, even at its default, because the field is not marked omit_if_absent; a filter
  // whose operator was never set goes out as "eq".
  ComparisonOperator type = ComparisonOperator::Equals;
  ComparisonFilterValue value;
};
constexpr auto describe_json(xjson::Tag<ComparisonFilter>) {
  return xjson::record<ComparisonFilter>("ComparisonFilter",
                                         xjson::field("key", &ComparisonFilter::key),
                                         xjson::field("type", &ComparisonFilter::type),
                                         xjson::field("value", &ComparisonFilter::value));
}

enum class CompoundOperator { And, Or };
constexpr auto describe_json(xjson::Tag<CompoundOperator>) {
  return xjson::enumeration<CompoundOperator>(
      "CompoundOperator", {{CompoundOperator::And, "and"}, {CompoundOperator::Or, "or"}});
}

// The filter tree is recursive: CompoundFilter holds FileSearchFilters, which in turn may hold a
// CompoundFilter. The forward declaration breaks the cycle, and std::vector permits an incomplete
// element type as long as it is completed before its members are used. Holding a FileSearchFilters
// directly, or in a std::optional, would not compile here.
struct FileSearchFilters;
struct CompoundFilter {
  std::vector<FileSearchFilters> filters;
  CompoundOperator type = CompoundOperator::And;
};
constexpr auto describe_json(xjson::Tag<CompoundFilter>) {
  return xjson::record<CompoundFilter>("CompoundFilter",
                                       xjson::field("filters", &CompoundFilter::filters),
                                       xjson::field("type", &CompoundFilter::type));
}

// Both alternatives have a `type` member, but it is an operator and not a union tag. The rest of
// the object separates them: {"type":"eq","key":...,"value":...} is a comparison,
// {"type":"and","filters":[...]} a compound. The two sets of operator strings do not overlap
// either, and a new operator should keep it that way.
struct FileSearchFilters : std::variant<ComparisonFilter, CompoundFilter> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<FileSearchFilters>) {
  return xjson::untagged<FileSearchFilters>("FileSearchFilters");
}
constexpr std::array<std::string_view, 2> debug_variants(xjson::Tag<FileSearchFilters>) {
  return {"Single", "Compound"};
}

// [File search]

struct HybridSearch {
  // Neither weight is optional, so once hybrid_search is present both keys are written, including
  // a weight left at 0. To send no weights, leave the whole HybridSearch unset in RankingOptions.
  float embedding_weight = 0;
  float text_weight = 0;
};
constexpr auto describe_json(xjson::Tag<HybridSearch>) {
  return xjson::record<HybridSearch>("HybridSearch",
                                     xjson::field("embedding_weight", &HybridSearch::embedding_weight),
                                     xjson::field("text_weight", &HybridSearch::text_weight));
}

struct RankingOptions {
  std::optional<SharedString> ranker;
  std::optional<float> score_threshold;
  std::optional<HybridSearch> hybrid_search;
};
constexpr auto describe_json(xjson::Tag<RankingOptions>) {
  return xjson::record<RankingOptions>(
      "RankingOptions", xjson::field("ranker", &RankingOptions::ranker).omit_if_absent(),
      xjson::field("score_threshold", &RankingOptions::score_threshold).omit_if_absent(),
      xjson::field("hybrid_search", &RankingOptions::hybrid_search).omit_if_absent());
}

struct FileSearch {
  // The only required member; an empty vector is still written as a key, unlike the unset
  // optionals below it.
  std::vector<SharedString> vector_store_ids;
  std::optional<FileSearchFilters> filters;
  // The type caps the count at 255. Assigning a larger integer wraps, so 300 would become 44;
  // check the range before storing a value from a wider type.
  std::optional<std::uint8_t> max_num_results;
  std::optional<RankingOptions> ranking_options;
};
constexpr auto describe_json(xjson::Tag<FileSearch>) {
  return xjson::record<FileSearch>(
      "FileSearch", xjson::field("vector_store_ids", &FileSearch::vector_store_ids),
      xjson::field("filters", &FileSearch::filters).omit_if_absent(),
      xjson::field("max_num_results", &FileSearch::max_num_results).omit_if_absent(),
      xjson::field("ranking_options", &FileSearch::ranking_options).omit_if_absent());
}

// [Shell and container settings]

enum class MemoryLimit { OneGb, FourGb, SixteenGb, SixtyFourGb };
constexpr auto describe_json(xjson::Tag<MemoryLimit>) {
  return xjson::enumeration<MemoryLimit>("MemoryLimit", {{MemoryLimit::OneGb, "1g"},
                                                         {MemoryLimit::FourGb, "4g"},
                                                         {MemoryLimit::SixteenGb, "16g"},
                                                         {MemoryLimit::SixtyFourGb, "64g"}});
}
constexpr std::array<std::string_view, 4> debug_variants(xjson::Tag<MemoryLimit>) {
  return {"OneGb", "FourGb", "SixteenGb", "SixtyFourGb"};
}

// The value is an ordinary field in the JSON description and is therefore sent as it stands; only
// the debug text treats it differently.
struct DomainSecret {
  SharedString domain;
  SharedString name;
  SharedString value;
};
constexpr auto describe_json(xjson::Tag<DomainSecret>) {
  return xjson::record<DomainSecret>("DomainSecret", xjson::field("domain", &DomainSecret::domain),
                                     xjson::field("name", &DomainSecret::name),
                                     xjson::field("value", &DomainSecret::value));
}
// The secret never reaches a log.
constexpr std::array<bool, 3> debug_secret_fields(xjson::Tag<DomainSecret>) {
  // One flag per member in declaration order: domain, name, value. Reordering the members without
  // moving the flag would mark the wrong one as secret.
  return {false, false, true};
}

struct Allowlist {
  std::vector<SharedString> allowed_domains;
  // Unset leaves the key out, while a present but empty list counts as given.
  std::optional<std::vector<DomainSecret>> domain_secrets;
};
constexpr auto describe_json(xjson::Tag<Allowlist>) {
  return xjson::struct_variant<Allowlist>(
      "NetworkPolicy::Allowlist", xjson::field("allowed_domains", &Allowlist::allowed_domains),
      xjson::field("domain_secrets", &Allowlist::domain_secrets).omit_if_absent());
}

// std::monostate stands for the policy that has no settings of its own, and as the first
// alternative it is what a default-constructed NetworkPolicy holds. Inside an optional that is
// different from unset: the first still writes an object with its `type`, the second writes no
// key.
struct NetworkPolicy : std::variant<std::monostate, Allowlist> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<NetworkPolicy>) {
  // The tags are kept in wire_tags and pair with the alternatives by index, so a reordered or
  // extended variant needs the same edit in kNetworkPolicy.
  return xjson::tagged_union<NetworkPolicy>("NetworkPolicy", "type", wire_tags::responses::kNetworkPolicy);
}

struct ContainerAuto {
  std::optional<std::vector<SharedString>> file_ids;
  std::optional<MemoryLimit> memory_limit;
  std::optional<NetworkPolicy> network_policy;
};
constexpr auto describe_json(xjson::Tag<ContainerAuto>) {
  // struct_variant takes the place of record for a type that serves as the body of a tagged
  // alternative, and its name carries the union as a prefix. The `type` key is not listed here
  // because the enclosing tagged_union supplies it.
  return xjson::struct_variant<ContainerAuto>(
      "ShellToolEnvironment::ContainerAuto",
      xjson::field("file_ids", &ContainerAuto::file_ids).omit_if_absent(),
      xjson::field("memory_limit", &ContainerAuto::memory_limit).omit_if_absent(),
      xjson::field("network_policy", &ContainerAuto::network_policy).omit_if_absent());
}

struct ContainerReference {
  SharedString container_id;
};
constexpr auto describe_json(xjson::Tag<ContainerReference>) {
  return xjson::struct_variant<ContainerReference>(
      "ShellToolEnvironment::ContainerReference",
      xjson::field("container_id", &ContainerReference::container_id));
}

// A default-constructed environment is a ContainerAuto with nothing set, since that alternative
// comes first. The monostate at index 2 has no members, so its tag is all it has to say; the order
// must agree with kShellToolEnvironment.
struct ShellToolEnvironment : std::variant<ContainerAuto, ContainerReference, std::monostate> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<ShellToolEnvironment>) {
  return xjson::tagged_union<ShellToolEnvironment>(
      "ShellToolEnvironment", "type", wire_tags::responses::kShellToolEnvironment);
}

struct ShellTool {
  std::optional<ShellToolEnvironment> environment;
};
constexpr auto describe_json(xjson::Tag<ShellTool>) {
  return xjson::record<ShellTool>(
      "ShellTool", xjson::field("environment", &ShellTool::environment).omit_if_absent());
}

// [Function and custom tools]

struct FunctionTool {
  SharedString name;
  // Held as a raw JSON value, so the schema passes through without being modelled or checked by
  // this type.
  xjson::Value parameters;
  // Written even when false, because the field is not marked omit_if_absent.
  bool strict = false;
  std::optional<SharedString> description;
};
constexpr auto describe_json(xjson::Tag<FunctionTool>) {
  // Unlike the other optional members in these descriptions, `description` is not marked
  // omit_if_absent. Adding the mark for consistency would change the JSON of a function that has
  // no description.
  return xjson::struct_variant<FunctionTool>(
      "Tool::Function", xjson::field("name", &FunctionTool::name),
      xjson::field("parameters", &FunctionTool::parameters),
      xjson::field("strict", &FunctionTool::strict),
      xjson::field("description", &FunctionTool::description));
}

enum class GrammarSyntax { Lark, Regex };
constexpr auto describe_json(xjson::Tag<GrammarSyntax>) {
  return xjson::enumeration<GrammarSyntax>(
      "GrammarSyntax", {{GrammarSyntax::Lark, "lark"}, {GrammarSyntax::Regex, "regex"}});
}

// The definition is plain text whose meaning depends on syntax, so the two must be set together: a
// regex pattern left with the default syntax would be labelled "lark".
struct Grammar {
  GrammarSyntax syntax = GrammarSyntax::Lark;
  SharedString definition;
};
constexpr auto describe_json(xjson::Tag<Grammar>) {
  return xjson::struct_variant<Grammar>("CustomToolInputFormat::Grammar",
                                        xjson::field("syntax", &Grammar::syntax),
                                        xjson::field("definition", &Grammar::definition));
}

// The monostate alternative is a format without further settings and is the default; Grammar at
// index 1 is the one with a body. kCustomToolInputFormat has to list its tags in that order.
struct CustomToolInputFormat : std::variant<std::monostate, Grammar> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<CustomToolInputFormat>) {
  return xjson::tagged_union<CustomToolInputFormat>("CustomToolInputFormat", "type",
                                                    wire_tags::responses::kCustomToolInputFormat);
}

struct CustomTool {
  SharedString name;
  std::optional<SharedString> description;
  std::optional<CustomToolInputFormat> format;
};
constexpr auto describe_json(xjson::Tag<CustomTool>) {
  return xjson::struct_variant<CustomTool>(
      "Tool::Custom", xjson::field("name", &CustomTool::name),
      xjson::field("description", &CustomTool::description).omit_if_absent(),
      xjson::field("format", &CustomTool::format).omit_if_absent());
}

// [Code interpreter and image generation]

struct CodeInterpreterContainerAuto {
  // Nothing here fills this in, so code that builds the struct must set it.
  SharedString container_type;  // the JSON member `type`: a plain field here, not a tag
  std::optional<std::vector<SharedString>> file_ids;
  std::optional<MemoryLimit> memory_limit;
  std::optional<NetworkPolicy> network_policy;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterContainerAuto>) {
  using C = CodeInterpreterContainerAuto;
  return xjson::record<C>("CodeInterpreterContainerAuto",
                          xjson::field("type", &C::container_type),
                          xjson::field("file_ids", &C::file_ids).omit_if_absent(),
                          xjson::field("memory_limit", &C::memory_limit).omit_if_absent(),
                          xjson::field("network_policy", &C::network_policy).omit_if_absent());
}

// Told apart by JSON shape: a string is the id of a container, an object is the settings struct.
// Since the union is untagged, the `type` inside the object is read and written by
// CodeInterpreterContainerAuto itself.
struct CodeInterpreterContainer : std::variant<SharedString, CodeInterpreterContainerAuto> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterContainer>) {
  return xjson::untagged<CodeInterpreterContainer>("CodeInterpreterContainer");
}
constexpr std::array<std::string_view, 2> debug_variants(xjson::Tag<CodeInterpreterContainer>) {
  return {"Id", "Auto"};
}

struct CodeInterpreterTool {
  // Required, and a default-constructed tool holds the string alternative, not the automatic
  // container; choose one explicitly.
  CodeInterpreterContainer container;
};
constexpr auto describe_json(xjson::Tag<CodeInterpreterTool>) {
  return xjson::record<CodeInterpreterTool>(
      "CodeInterpreterTool", xjson::field("container", &CodeInterpreterTool::container));
}

// Auto is a value in its own right: setting it writes "auto", while leaving the optional in
// ImageGeneration unset writes no key. The same holds for the other image enums that have an Auto.
enum class ImageGenerationAction { Generate, Edit, Auto };
constexpr auto describe_json(xjson::Tag<ImageGenerationAction>) {
  using A = ImageGenerationAction;
  return xjson::enumeration<A>("ImageGenerationAction",
                               {{A::Generate, "generate"}, {A::Edit, "edit"}, {A::Auto, "auto"}});
}

enum class ImageBackground { Transparent, Opaque, Auto };
constexpr auto describe_json(xjson::Tag<ImageBackground>) {
  using B = ImageBackground;
  return xjson::enumeration<B>(
      "ImageBackground", {{B::Transparent, "transparent"}, {B::Opaque, "opaque"}, {B::Auto, "auto"}});
}

enum class ImageInputFidelity { High, Low };
constexpr auto describe_json(xjson::Tag<ImageInputFidelity>) {
  return xjson::enumeration<ImageInputFidelity>(
      "ImageInputFidelity", {{ImageInputFidelity::High, "high"}, {ImageInputFidelity::Low, "low"}});
}

enum class ImageModeration { Auto, Low };
constexpr auto describe_json(xjson::Tag<ImageModeration>) {
  return xjson::enumeration<ImageModeration>(
      "ImageModeration", {{ImageModeration::Auto, "auto"}, {ImageModeration::Low, "low"}});
}

enum class ImageOutputFormat { Png, Webp, Jpeg };
constexpr auto describe_json(xjson::Tag<ImageOutputFormat>) {
  using F = ImageOutputFormat;
  return xjson::enumeration<F>("ImageOutputFormat",
                               {{F::Png, "png"}, {F::Webp, "webp"}, {F::Jpeg, "jpeg"}});
}

enum class ImageQuality { Low, Medium, High, Auto };
constexpr auto describe_json(xjson::Tag<ImageQuality>) {
  using Q = ImageQuality;
  return xjson::enumeration<Q>(
      "ImageQuality", {{Q::Low, "low"}, {Q::Medium, "medium"}, {Q::High, "high"}, {Q::Auto, "auto"}});
}

// The names start with S because an identifier cannot begin with a digit. Width comes first, so
// S1024x1536 is portrait and S1536x1024 landscape.
enum class ImageSize { S1024x1024, S1024x1536, S1536x1024, Auto };
constexpr auto describe_json(xjson::Tag<ImageSize>) {
  using S = ImageSize;
  return xjson::enumeration<S>("ImageSize", {{S::S1024x1024, "1024x1024"},
                                             {S::S1024x1536, "1024x1536"},
                                             {S::S1536x1024, "1536x1024"},
                                             {S::Auto, "auto"}});
}

// The two sources are independent optionals, and the type does not enforce a choice: with both
// set, both keys are written, and with neither the mask is an empty object.
struct InputImageMask {
  std::optional<SharedString> image_url;
  std::optional<SharedString> file_id;
};
constexpr auto describe_json(xjson::Tag<InputImageMask>) {
  return xjson::record<InputImageMask>(
      "InputImageMask", xjson::field("image_url", &InputImageMask::image_url).omit_if_absent(),
      xjson::field("file_id", &InputImageMask::file_id).omit_if_absent());
}

// Every setting is optional, so a default-constructed value adds nothing to the tool object beyond
// its `type` tag. A new setting should be optional and marked omit_if_absent as well, or existing
// requests would gain a key.
struct ImageGeneration {
  std::optional<ImageGenerationAction> action;
  std::optional<ImageBackground> background;
  std::optional<ImageInputFidelity> input_fidelity;
  std::optional<InputImageMask> input_image_mask;
  std::optional<SharedString> model;
  std::optional<ImageModeration> moderation;
  // Like partial_images, limited to 0 through 255 by its type; no narrower range is checked here.
  std::optional<std::uint8_t> output_compression;
  std::optional<ImageOutputFormat> output_format;
  std::optional<std::uint8_t> partial_images;
  std::optional<ImageQuality> quality;
  std::optional<ImageSize> size;
};
constexpr auto describe_json(xjson::Tag<ImageGeneration>) {
  using G = ImageGeneration;
  return xjson::record<G>(
      "ImageGeneration", xjson::field("action", &G::action).omit_if_absent(),
      xjson::field("background", &G::background).omit_if_absent(),
      xjson::field("input_fidelity", &G::input_fidelity).omit_if_absent(),
      xjson::field("input_image_mask", &G::input_image_mask).omit_if_absent(),
      xjson::field("model", &G::model).omit_if_absent(),
      xjson::field("moderation", &G::moderation).omit_if_absent(),
      xjson::field("output_compression", &G::output_compression).omit_if_absent(),
      xjson::field("output_format", &G::output_format).omit_if_absent(),
      xjson::field("partial_images", &G::partial_images).omit_if_absent(),
      xjson::field("quality", &G::quality).omit_if_absent(),
      xjson::field("size", &G::size).omit_if_absent());
}

// [Web search and computer use]

enum class SearchContextSize { Low, High, Medium };
constexpr auto describe_json(xjson::Tag<SearchContextSize>) {
  using S = SearchContextSize;
  return xjson::enumeration<S>("SearchContextSize",
                               {{S::Low, "low"}, {S::High, "high"}, {S::Medium, "medium"}});
}

enum class UserLocationType { Approximate };
constexpr auto describe_json(xjson::Tag<UserLocationType>) {
  return xjson::enumeration<UserLocationType>("UserLocationType",
                                              {{UserLocationType::Approximate, "approximate"}});
}

struct UserLocation {
  // Has one possible value and is always written, so a location with no other member set still
  // encodes as {"type":"approximate"}.
  UserLocationType type = UserLocationType::Approximate;
  std::optional<SharedString> city;
  std::optional<SharedString> country;
  std::optional<SharedString> region;
  std::optional<SharedString> timezone;
};
constexpr auto describe_json(xjson::Tag<UserLocation>) {
  return xjson::record<UserLocation>(
      "UserLocation", xjson::field("type", &UserLocation::type),
      xjson::field("city", &UserLocation::city).omit_if_absent(),
      xjson::field("country", &UserLocation::country).omit_if_absent(),
      xjson::field("region", &UserLocation::region).omit_if_absent(),
      xjson::field("timezone", &UserLocation::timezone).omit_if_absent());
}
constexpr std::array<std::string_view, 5> debug_fields(xjson::Tag<UserLocation>) {
  // Gives the log names by position, one for each of the five members. The first differs from the
  // JSON name on purpose: `type` on the wire, `type_` in the debug text.
  return {"type_", "city", "country", "region", "timezone"};
}

// The body for the "web_search_preview" tag; the plain "web_search" tag belongs to
// WebSearchNonPreview. The two share their size and location types, but only the latter takes
// domain filters.
struct WebSearch {
  std::optional<SearchContextSize> search_context_size;
  std::optional<UserLocation> user_location;
};
constexpr auto describe_json(xjson::Tag<WebSearch>) {
  return xjson::record<WebSearch>(
      "WebSearch",
      xjson::field("search_context_size", &WebSearch::search_context_size).omit_if_absent(),
      xjson::field("user_location", &WebSearch::user_location).omit_if_absent());
}

struct WebSearchFilters {
  std::optional<std::vector<SharedString>> allowed_domains;
};
constexpr auto describe_json(xjson::Tag<WebSearchFilters>) {
  return xjson::record<WebSearchFilters>(
      "WebSearchFilters",
      xjson::field("allowed_domains", &WebSearchFilters::allowed_domains).omit_if_absent());
}

struct WebSearchNonPreview {
  std::optional<WebSearchFilters> filters;
  std::optional<SearchContextSize> search_context_size;
  std::optional<UserLocation> user_location;
};
constexpr auto describe_json(xjson::Tag<WebSearchNonPreview>) {
  using W = WebSearchNonPreview;
  return xjson::record<W>(
      "WebSearchNonPreview", xjson::field("filters", &W::filters).omit_if_absent(),
      xjson::field("search_context_size", &W::search_context_size).omit_if_absent(),
      xjson::field("user_location", &W::user_location).omit_if_absent());
}

enum class ComputerEnvironment { Windows, Mac, Linux, Ubuntu, Browser };
constexpr auto describe_json(xjson::Tag<ComputerEnvironment>) {
  using E = ComputerEnvironment;
  return xjson::enumeration<E>("ComputerEnvironment", {{E::Windows, "windows"},
                                                       {E::Mac, "mac"},
                                                       {E::Linux, "linux"},
                                                       {E::Ubuntu, "ubuntu"},
                                                       {E::Browser, "browser"}});
}

struct ComputerUse {
  // Height comes before width, in the members and in the JSON, so positional initialisation with a
  // width first swaps them: a 1280 by 720 display is {720, 1280}. Both are required and are
  // written as 0 if left unset.
  std::uint64_t display_height = 0;
  std::uint64_t display_width = 0;
  ComputerEnvironment environment = ComputerEnvironment::Browser;
};
constexpr auto describe_json(xjson::Tag<ComputerUse>) {
  return xjson::record<ComputerUse>("ComputerUse",
                                    xjson::field("display_height", &ComputerUse::display_height),
                                    xjson::field("display_width", &ComputerUse::display_width),
                                    xjson::field("environment", &ComputerUse::environment));
}

// [MCP]

struct McpAllowedTools : std::variant<std::vector<SharedString>, McpToolFilter> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<McpAllowedTools>) {
  return xjson::untagged<McpAllowedTools>("McpAllowedTools");
}
constexpr std::array<std::string_view, 2> debug_variants(xjson::Tag<McpAllowedTools>) {
  return {"Names", "Filter"};
}

// The two filters are separate, and nothing here stops a tool from matching both.
struct McpApprovalFilter {
  std::optional<McpToolFilter> always;
  std::optional<McpToolFilter> never;
};
constexpr auto describe_json(xjson::Tag<McpApprovalFilter>) {
  return xjson::record<McpApprovalFilter>(
      "McpApprovalFilter", xjson::field("always", &McpApprovalFilter::always).omit_if_absent(),
      xjson::field("never", &McpApprovalFilter::never).omit_if_absent());
}

// A string is one setting for the whole server, an object sets it per group of tools. The string
// is free text at this level, so an unknown word is not caught by this type.
struct McpRequireApproval : std::variant<SharedString, McpApprovalFilter> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<McpRequireApproval>) {
  return xjson::untagged<McpRequireApproval>("McpRequireApproval");
}
constexpr std::array<std::string_view, 2> debug_variants(xjson::Tag<McpRequireApproval>) {
  return {"Simple", "Filter"};
}

struct McpTool {
  SharedString server_label;
  std::optional<McpAllowedTools> allowed_tools;
  std::optional<SharedString> authorization;
  std::optional<SharedString> connector_id;
  // Uses the default hasher, so it relies on std::hash being available for SharedString. Iteration
  // order is unspecified; do not count on headers keeping the order in which they were added.
  std::optional<std::unordered_map<SharedString, SharedString>> headers;
  std::optional<McpRequireApproval> require_approval;
  std::optional<SharedString> server_description;
  std::optional<SharedString> server_url;
};
constexpr auto describe_json(xjson::Tag<McpTool>) {
  using M = McpTool;
  return xjson::record<M>(
      "McpTool", xjson::field("server_label", &M::server_label),
      xjson::field("allowed_tools", &M::allowed_tools).omit_if_absent(),
      xjson::field("authorization", &M::authorization).omit_if_absent(),
      xjson::field("connector_id", &M::connector_id).omit_if_absent(),
      xjson::field("headers", &M::headers).omit_if_absent(),
      xjson::field("require_approval", &M::require_approval).omit_if_absent(),
      xjson::field("server_description", &M::server_description).omit_if_absent(),
      xjson::field("server_url", &M::server_url).omit_if_absent());
}
// Credentials sent to the server: their presence shows, their values never do.
constexpr std::array<bool, 8> debug_secret_fields(xjson::Tag<McpTool>) {
  // Follows member order: index 2 is authorization and index 4 is headers. A member inserted ahead
  // of either one must shift the flags too, otherwise a credential loses its mark. The flags
  // concern debug text only; the JSON carries both values in full.
  return {false, false, true, false, true, false, false, false};
}

// [The union]

// Variant order fixes the tags below and the meaning of an integer tag.
struct Tool : std::variant<FunctionTool, FileSearch, ComputerUse, WebSearch, WebSearchNonPreview,
                           ImageGeneration, McpTool, CodeInterpreterTool, CustomTool,
                           std::monostate /* LocalShell */, ShellTool,
                           std::monostate /* ApplyPatch */> {
  using variant::variant;
};
// Alternatives and tags pair by index, for example 3 is WebSearch with "web_search_preview" and 4
// is WebSearchNonPreview with "web_search". std::monostate occurs twice, at 9 for "local_shell"
// and 11 for "apply_patch", so the type alone cannot tell them apart: construct them with
// std::in_place_index and test index(), since std::get or std::holds_alternative by that type does
// not compile.
constexpr auto describe_json(xjson::Tag<Tool>) {
  return xjson::tagged_union<Tool>(
      "Tool", "type",
      {"function", "file_search", "computer_use_preview", "web_search_preview", "web_search",
       "image_generation", "mcp", "code_interpreter", "custom", "local_shell", "shell",
       "apply_patch"});
}
constexpr std::array<std::string_view, 12> debug_variants(xjson::Tag<Tool>) {
  // Needs the same order as the variant and the tags above. These names matter most for the two
  // monostate entries, which have no struct name of their own to show.
  return {"Function", "FileSearch", "ComputerUse", "WebSearch", "WebSearchNonPreview", "ImageGeneration", "Mcp", "CodeInterpreter", "Custom", "LocalShell", "Shell", "ApplyPatch"};
}

}  // namespace ai::provider::open_ai::language_model::responses_api::request

// Compiled once, in tool_codec.cpp.
XJSON_EXTERN_DECODE(ai::provider::open_ai::language_model::responses_api::request::Tool);
// Only Tool is named in these declarations. The types nested in it get no such line, so encoding
// one of them on its own is not covered here.
XJSON_EXTERN_ENCODE(ai::provider::open_ai::language_model::responses_api::request::Tool);
AI_DEBUG_EXTERN(ai::provider::open_ai::language_model::responses_api::request::Tool);

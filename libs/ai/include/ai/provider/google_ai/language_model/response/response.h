/*
 * Reads a reply from the top down: Response leads to its candidates, each candidate to a
 * google_ai::Content and so to the Part union, while the metadata fills plain records without
 * logic of their own. An optional member stands for a key the reply may leave out; a plain member
 * makes its key required wherever its object appears. Records are defined before those that hold
 * them, since std::optional needs a complete type. The debug_fields lists follow the forms by
 * position, so a field added to a form needs its log name at the same place.
 */
#pragma once
// The Google AI reply of one "data: " payload: candidates (each with its Content and finish,
// safety, citation, grounding and URL-context metadata), prompt feedback and usage. Read only,
// strictly: the stream uses a candidate's content and the total token count, but a payload whose
// metadata breaks the rules is rejected whole. Texts that name values (finish reasons,
// categories, statuses) are kept as they arrive.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ai/provider/google_ai/content.h"
#include "xjson/codec.h"

namespace ai::provider::google_ai::language_model::response {

// Used by both Candidate and PromptFeedback, so a change to its rules affects both. Every member
// is optional, blocked included: testing the optional asks whether the key came, and only its
// value tells whether it was true.
struct SafetyRating {
  std::optional<std::string> category;
  std::optional<std::string> probability;
  std::optional<double> probability_score;
  std::optional<std::string> severity;
  std::optional<double> severity_score;
  std::optional<bool> blocked;
};
constexpr auto describe_json(xjson::Tag<SafetyRating>) {
  using S = SafetyRating;
  // Unlike in the content forms, the optionals carry no omit_if_absent: that mark matters for
  // writing, and these records are only read.
  return xjson::record<S>("SafetyRating", xjson::field("category", &S::category),
                          xjson::field("probability", &S::probability),
                          xjson::field("probabilityScore", &S::probability_score),
                          xjson::field("severity", &S::severity), xjson::field("severityScore", &S::severity_score),
                          xjson::field("blocked", &S::blocked));
}
// A list replaces the names of the whole record, so names that do not change, such as category,
// must be listed too.
constexpr std::array<std::string_view, 6> debug_fields(xjson::Tag<SafetyRating>) {
  return {"category", "probability", "probability_score", "severity", "severity_score", "blocked"};
}

// The form does not relate the two indices to each other. Code that slices a text with them has to
// check that both are present, that they are in order and that they fit the text; an absent start
// is not the same as 0.
struct CitationSource {
  std::optional<std::uint64_t> start_index;
  std::optional<std::uint64_t> end_index;
  std::optional<std::string> uri;
  std::optional<std::string> license;
};
constexpr auto describe_json(xjson::Tag<CitationSource>) {
  using C = CitationSource;
  return xjson::record<C>("CitationSource", xjson::field("startIndex", &C::start_index),
                          xjson::field("endIndex", &C::end_index), xjson::field("uri", &C::uri),
                          xjson::field("license", &C::license));
}
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<CitationSource>) {
  return {"start_index", "end_index", "uri", "license"};
}
struct CitationMetadata {
  // Neither optional nor or_default: a citationMetadata object must bring its list, though the
  // list may be empty. A candidate without any citationMetadata still reads, because Candidate
  // holds the record in an optional.
  std::vector<CitationSource> citation_sources;
};
constexpr auto describe_json(xjson::Tag<CitationMetadata>) {
  return xjson::record<CitationMetadata>("CitationMetadata",
                                         xjson::field("citationSources", &CitationMetadata::citation_sources));
}
constexpr std::array<std::string_view, 1> debug_fields(xjson::Tag<CitationMetadata>) { return {"citation_sources"}; }

// The entry point itself may be absent from the grounding metadata, but once the object is there
// renderedContent is required.
struct SearchEntryPoint {
  std::string rendered_content;
};
constexpr auto describe_json(xjson::Tag<SearchEntryPoint>) {
  return xjson::record<SearchEntryPoint>("SearchEntryPoint",
                                         xjson::field("renderedContent", &SearchEntryPoint::rendered_content));
}
constexpr std::array<std::string_view, 1> debug_fields(xjson::Tag<SearchEntryPoint>) { return {"rendered_content"}; }

// Only uri is required: {"uri": "u"} reads, and logs as GroundingChunkWeb { uri: "u", title: None
// }.
struct GroundingChunkWeb {
  std::string uri;
  std::optional<std::string> title;
};
constexpr auto describe_json(xjson::Tag<GroundingChunkWeb>) {
  return xjson::record<GroundingChunkWeb>("GroundingChunkWeb", xjson::field("uri", &GroundingChunkWeb::uri),
                                          xjson::field("title", &GroundingChunkWeb::title));
}
// Holds two separate addresses, both required. A chunk with sourceUri but no imageUri fails, and
// the payload fails with it.
struct GroundingChunkImage {
  std::string source_uri;
  std::string image_uri;
  std::optional<std::string> title;
  std::optional<std::string> domain;
};
constexpr auto describe_json(xjson::Tag<GroundingChunkImage>) {
  using G = GroundingChunkImage;
  return xjson::record<G>("GroundingChunkImage", xjson::field("sourceUri", &G::source_uri),
                          xjson::field("imageUri", &G::image_uri), xjson::field("title", &G::title),
                          xjson::field("domain", &G::domain));
}
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<GroundingChunkImage>) {
  return {"source_uri", "image_uri", "title", "domain"};
}
// With every member optional, even an empty object reads, so code that shows a source needs a
// fallback for a missing uri and title.
struct GroundingChunkRetrievedContext {
  std::optional<std::string> uri;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<std::string> file_search_store;
};
constexpr auto describe_json(xjson::Tag<GroundingChunkRetrievedContext>) {
  using G = GroundingChunkRetrievedContext;
  return xjson::record<G>("GroundingChunkRetrievedContext", xjson::field("uri", &G::uri),
                          xjson::field("title", &G::title), xjson::field("text", &G::text),
                          xjson::field("fileSearchStore", &G::file_search_store));
}
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<GroundingChunkRetrievedContext>) {
  return {"uri", "title", "text", "file_search_store"};
}
// Its first three members match those of GroundingChunkRetrievedContext; what tells the two apart
// is the key they arrive under in GroundingChunk, not their contents.
struct GroundingChunkMaps {
  std::optional<std::string> uri;
  std::optional<std::string> title;
  std::optional<std::string> text;
  std::optional<std::string> place_id;
};
constexpr auto describe_json(xjson::Tag<GroundingChunkMaps>) {
  using G = GroundingChunkMaps;
  return xjson::record<G>("GroundingChunkMaps", xjson::field("uri", &G::uri), xjson::field("title", &G::title),
                          xjson::field("text", &G::text), xjson::field("placeId", &G::place_id));
}
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<GroundingChunkMaps>) {
  return {"uri", "title", "text", "place_id"};
}
// Four independent optionals, not a union: nothing here makes exactly one of them present. Code
// has to test each, and to cope with a chunk that has none, such as one read from {}.
struct GroundingChunk {
  std::optional<GroundingChunkWeb> web;
  std::optional<GroundingChunkImage> image;
  std::optional<GroundingChunkRetrievedContext> retrieved_context;
  std::optional<GroundingChunkMaps> maps;
};
constexpr auto describe_json(xjson::Tag<GroundingChunk>) {
  using G = GroundingChunk;
  return xjson::record<G>("GroundingChunk", xjson::field("web", &G::web), xjson::field("image", &G::image),
                          xjson::field("retrievedContext", &G::retrieved_context), xjson::field("maps", &G::maps));
}
constexpr std::array<std::string_view, 4> debug_fields(xjson::Tag<GroundingChunk>) {
  return {"web", "image", "retrieved_context", "maps"};
}

// The text and the two indices are optional independently of each other, so a segment may name a
// range without its text, or a text without its range.
struct GroundingSupportSegment {
  std::optional<std::uint64_t> start_index;
  std::optional<std::uint64_t> end_index;
  std::optional<std::string> text;
};
constexpr auto describe_json(xjson::Tag<GroundingSupportSegment>) {
  using G = GroundingSupportSegment;
  return xjson::record<G>("GroundingSupportSegment", xjson::field("startIndex", &G::start_index),
                          xjson::field("endIndex", &G::end_index), xjson::field("text", &G::text));
}
constexpr std::array<std::string_view, 3> debug_fields(xjson::Tag<GroundingSupportSegment>) {
  return {"start_index", "end_index", "text"};
}
// Several members come in similar pairs: segment and segment_text, two lists of chunk indices, two
// lists of scores. Each has its own key and nothing merges them, so code looking for one kind of
// value has to consider both members.
struct GroundingSupport {
  std::optional<GroundingSupportSegment> segment;
  std::optional<std::string> segment_text;
  // The lists of indices and scores are read independently and their lengths are not compared.
  // Check the sizes before pairing an index with a score by position, and check an index against
  // the chunk list before using it.
  std::optional<std::vector<std::uint64_t>> grounding_chunk_indices;
  std::optional<std::vector<std::uint64_t>> support_chunk_indices;
  std::optional<std::vector<double>> confidence_scores;
  // A list in spite of its singular name; its key differs from confidenceScores by one letter
  // only.
  std::optional<std::vector<double>> confidence_score;
};
constexpr auto describe_json(xjson::Tag<GroundingSupport>) {
  using G = GroundingSupport;
  return xjson::record<G>("GroundingSupport", xjson::field("segment", &G::segment),
                          xjson::field("segmentText", &G::segment_text),
                          xjson::field("groundingChunkIndices", &G::grounding_chunk_indices),
                          xjson::field("supportChunkIndices", &G::support_chunk_indices),
                          xjson::field("confidenceScores", &G::confidence_scores),
                          xjson::field("confidenceScore", &G::confidence_score));
}
// The last two names differ only in the final "s" and label members of the same type, so the
// compiler would not notice if they were swapped.
constexpr std::array<std::string_view, 6> debug_fields(xjson::Tag<GroundingSupport>) {
  return {"segment", "segment_text", "grounding_chunk_indices", "support_chunk_indices", "confidence_scores",
          "confidence_score"};
}

// The lists sit in optionals, so a missing key and an empty list remain distinct: without
// groundingChunks the log shows None, with "groundingChunks": [] it shows Some([]).
struct GroundingMetadata {
  std::optional<std::vector<std::string>> web_search_queries;
  std::optional<std::vector<std::string>> image_search_queries;
  std::optional<std::vector<std::string>> retrieval_queries;
  std::optional<SearchEntryPoint> search_entry_point;
  std::optional<std::vector<GroundingChunk>> grounding_chunks;
  std::optional<std::vector<GroundingSupport>> grounding_supports;
  // Kept as raw JSON, so no rule on its inner shape can reject the payload, unlike the typed
  // members above.
  std::optional<xjson::Value> retrieval_metadata;
};
constexpr auto describe_json(xjson::Tag<GroundingMetadata>) {
  using G = GroundingMetadata;
  return xjson::record<G>("GroundingMetadata", xjson::field("webSearchQueries", &G::web_search_queries),
                          xjson::field("imageSearchQueries", &G::image_search_queries),
                          xjson::field("retrievalQueries", &G::retrieval_queries),
                          xjson::field("searchEntryPoint", &G::search_entry_point),
                          xjson::field("groundingChunks", &G::grounding_chunks),
                          xjson::field("groundingSupports", &G::grounding_supports),
                          xjson::field("retrievalMetadata", &G::retrieval_metadata));
}
constexpr std::array<std::string_view, 7> debug_fields(xjson::Tag<GroundingMetadata>) {
  return {"web_search_queries", "image_search_queries", "retrieval_queries", "search_entry_point",
          "grounding_chunks", "grounding_supports", "retrieval_metadata"};
}

// Both texts are required, so a single entry without its status makes the whole reply fail. The
// status is kept as text and has to be compared as text.
struct UrlMetadata {
  std::string retrieved_url;
  std::string url_retrieval_status;
};
constexpr auto describe_json(xjson::Tag<UrlMetadata>) {
  return xjson::record<UrlMetadata>("UrlMetadata", xjson::field("retrievedUrl", &UrlMetadata::retrieved_url),
                                    xjson::field("urlRetrievalStatus", &UrlMetadata::url_retrieval_status));
}
constexpr std::array<std::string_view, 2> debug_fields(xjson::Tag<UrlMetadata>) {
  return {"retrieved_url", "url_retrieval_status"};
}
// The list is optional here, unlike the one in CitationMetadata: an empty urlContextMetadata
// object reads, with url_metadata absent.
struct UrlContextMetadata {
  std::optional<std::vector<UrlMetadata>> url_metadata;
};
constexpr auto describe_json(xjson::Tag<UrlContextMetadata>) {
  return xjson::record<UrlContextMetadata>("UrlContextMetadata",
                                           xjson::field("urlMetadata", &UrlContextMetadata::url_metadata));
}
constexpr std::array<std::string_view, 1> debug_fields(xjson::Tag<UrlContextMetadata>) { return {"url_metadata"}; }

// Every member is optional, so a candidate may bring a finish reason without content, or content
// without a finish reason. Code following a stream must not expect both in the same payload.
struct Candidate {
  // Absent is distinct from 0; the position in the candidates list is not filled in for a missing
  // index.
  std::optional<std::uint64_t> index;
  // Content has its own rules once present: {"role": "model"} reads with an empty parts list,
  // since parts is or_default there. A present content therefore does not promise a first part.
  std::optional<Content> content;
  std::optional<std::string> finish_reason;
  std::optional<std::string> finish_message;
  std::optional<std::vector<SafetyRating>> safety_ratings;
  std::optional<CitationMetadata> citation_metadata;
  std::optional<GroundingMetadata> grounding_metadata;
  std::optional<UrlContextMetadata> url_context_metadata;
};
constexpr auto describe_json(xjson::Tag<Candidate>) {
  using C = Candidate;
  return xjson::record<C>("Candidate", xjson::field("index", &C::index), xjson::field("content", &C::content),
                          xjson::field("finishReason", &C::finish_reason),
                          xjson::field("finishMessage", &C::finish_message),
                          xjson::field("safetyRatings", &C::safety_ratings),
                          xjson::field("citationMetadata", &C::citation_metadata),
                          xjson::field("groundingMetadata", &C::grounding_metadata),
                          xjson::field("urlContextMetadata", &C::url_context_metadata));
}
// Only the eight outer names come from here. The content renders through its own hooks, so inline
// data in a reply is still cut to 96 characters although this record sets no limits.
constexpr std::array<std::string_view, 8> debug_fields(xjson::Tag<Candidate>) {
  return {"index", "content", "finish_reason", "finish_message", "safety_ratings", "citation_metadata",
          "grounding_metadata", "url_context_metadata"};
}

// Each count is optional by itself, so a missing count can be told from a count of 0. Replacing it
// by 0 on reading would lose that difference.
struct UsageMetadata {
  std::optional<std::uint64_t> prompt_token_count;
  std::optional<std::uint64_t> cached_content_token_count;
  std::optional<std::uint64_t> candidates_token_count;
  std::optional<std::uint64_t> tool_use_prompt_token_count;
  std::optional<std::uint64_t> thoughts_token_count;
  // Taken from its own key, not added up from the counts above: it stays absent when the key is
  // missing, even if the others are present, and it is not checked against their sum.
  std::optional<std::uint64_t> total_token_count;
  std::optional<std::string> traffic_type;
};
constexpr auto describe_json(xjson::Tag<UsageMetadata>) {
  using U = UsageMetadata;
  return xjson::record<U>("UsageMetadata", xjson::field("promptTokenCount", &U::prompt_token_count),
                          xjson::field("cachedContentTokenCount", &U::cached_content_token_count),
                          xjson::field("candidatesTokenCount", &U::candidates_token_count),
                          xjson::field("toolUsePromptTokenCount", &U::tool_use_prompt_token_count),
                          xjson::field("thoughtsTokenCount", &U::thoughts_token_count),
                          xjson::field("totalTokenCount", &U::total_token_count),
                          xjson::field("trafficType", &U::traffic_type));
}
constexpr std::array<std::string_view, 7> debug_fields(xjson::Tag<UsageMetadata>) {
  return {"prompt_token_count", "cached_content_token_count", "candidates_token_count", "tool_use_prompt_token_count",
          "thoughts_token_count", "total_token_count", "traffic_type"};
}

// Belongs to Response, not to a candidate, so it can arrive in a payload that has no candidates at
// all.
struct PromptFeedback {
  std::optional<std::string> block_reason;
  std::optional<std::vector<SafetyRating>> safety_ratings;
  std::optional<std::string> block_reason_message;
};
constexpr auto describe_json(xjson::Tag<PromptFeedback>) {
  using P = PromptFeedback;
  return xjson::record<P>("PromptFeedback", xjson::field("blockReason", &P::block_reason),
                          xjson::field("safetyRatings", &P::safety_ratings),
                          xjson::field("blockReasonMessage", &P::block_reason_message));
}
constexpr std::array<std::string_view, 3> debug_fields(xjson::Tag<PromptFeedback>) {
  return {"block_reason", "safety_ratings", "block_reason_message"};
}

// With all three members optional, {} reads as a valid reply and logs as Response { candidates:
// None, prompt_feedback: None, usage_metadata: None }. A payload that brings only usage reads in
// the same way.
struct Response {
  // There are two ways to have no candidate, an absent list and an empty one; rule out both before
  // taking the first element.
  std::optional<std::vector<Candidate>> candidates;
  std::optional<PromptFeedback> prompt_feedback;
  std::optional<UsageMetadata> usage_metadata;
};
constexpr auto describe_json(xjson::Tag<Response>) {
  using R = Response;
  return xjson::record<R>("Response", xjson::field("candidates", &R::candidates),
                          xjson::field("promptFeedback", &R::prompt_feedback),
                          xjson::field("usageMetadata", &R::usage_metadata));
}
constexpr std::array<std::string_view, 3> debug_fields(xjson::Tag<Response>) {
  return {"candidates", "prompt_feedback", "usage_metadata"};
}

}  // namespace ai::provider::google_ai::language_model::response

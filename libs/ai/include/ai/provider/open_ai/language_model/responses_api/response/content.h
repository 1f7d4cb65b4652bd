/*
 * Models an assistant message as plain structs and pairs each with a constexpr describe_json
 * overload, which gives xjson the JSON keys and the member pointers behind them. An OutputMessage
 * owns its Content parts by value; an OutputText part owns its Annotations and, when present, its
 * log-probabilities. The unions derive from std::variant, and their wire tags pair with the
 * alternatives by position, so the two orders have to change together. The overloads take only a
 * Tag, carry no state and are selected by the type inside that Tag.
 */
#pragma once
// An assistant message of a response: its content parts, their citations and token
// log-probabilities.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "ai/provider/open_ai/language_model/responses_api/shared.h"
#include "ai/provider/wire_tags.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::response {

using xstd::SharedString;

struct TopLogprob {
  SharedString token;
  std::vector<std::uint8_t> bytes;
  // Natural logarithm of a probability, so -0.69 is about one half. The default 0 reads as
  // certainty, not as unknown.
  double logprob = 0;
};
constexpr auto describe_json(xjson::Tag<TopLogprob>) {
  return xjson::record<TopLogprob>("TopLogprob", xjson::field("token", &TopLogprob::token),
                                   xjson::field("bytes", &TopLogprob::bytes),
                                   xjson::field("logprob", &TopLogprob::logprob));
}

struct LogprobEntry {
  SharedString token;
  std::vector<std::uint8_t> bytes;
  double logprob = 0;
  // Uses TopLogprob rather than LogprobEntry, so the nesting stops after one level: an alternative
  // token carries no alternatives of its own.
  std::vector<TopLogprob> top_logprobs;
};
constexpr auto describe_json(xjson::Tag<LogprobEntry>) {
  return xjson::record<LogprobEntry>("LogprobEntry", xjson::field("token", &LogprobEntry::token),
                                     xjson::field("bytes", &LogprobEntry::bytes),
                                     xjson::field("logprob", &LogprobEntry::logprob),
                                     xjson::field("top_logprobs", &LogprobEntry::top_logprobs));
}

struct FileCitation {
  SharedString file_id;
  SharedString filename;
  std::uint64_t index = 0;
};
constexpr auto describe_json(xjson::Tag<FileCitation>) {
  return xjson::struct_variant<FileCitation>(
      "Annotation::FileCitation", xjson::field("file_id", &FileCitation::file_id),
      xjson::field("filename", &FileCitation::filename),
      xjson::field("index", &FileCitation::index));
}

struct URLCitation {
  // The end is declared before the start, so a positional initialiser {10, 4, ...} means a span
  // from 4 to 10. ContainerFileCitation keeps the same order, with the file fields in between.
  std::uint64_t end_index = 0;
  std::uint64_t start_index = 0;
  SharedString title;
  SharedString url;
};
constexpr auto describe_json(xjson::Tag<URLCitation>) {
  return xjson::struct_variant<URLCitation>(
      "Annotation::URLCitation", xjson::field("end_index", &URLCitation::end_index),
      xjson::field("start_index", &URLCitation::start_index),
      xjson::field("title", &URLCitation::title), xjson::field("url", &URLCitation::url));
}

struct ContainerFileCitation {
  SharedString container_id;
  std::uint64_t end_index = 0;
  SharedString file_id;
  SharedString filename;
  std::uint64_t start_index = 0;
};
constexpr auto describe_json(xjson::Tag<ContainerFileCitation>) {
  using C = ContainerFileCitation;
  return xjson::struct_variant<C>(
      "Annotation::ContainerFileCitation", xjson::field("container_id", &C::container_id),
      xjson::field("end_index", &C::end_index), xjson::field("file_id", &C::file_id),
      xjson::field("filename", &C::filename), xjson::field("start_index", &C::start_index));
}

// Has the same file_id and index as FileCitation but no filename; the type tag, not the set of
// keys, decides which of the two an annotation is.
struct FilePath {
  SharedString file_id;
  std::uint64_t index = 0;
};
constexpr auto describe_json(xjson::Tag<FilePath>) {
  return xjson::struct_variant<FilePath>("Annotation::FilePath",
                                         xjson::field("file_id", &FilePath::file_id),
                                         xjson::field("index", &FilePath::index));
}

struct Annotation : std::variant<FileCitation, URLCitation, ContainerFileCitation, FilePath> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Annotation>) {
  // kAnnotation has to name the alternatives in variant order: FileCitation is index 0, FilePath
  // index 3. A default-constructed Annotation is an empty FileCitation.
  return xjson::tagged_union<Annotation>(
      "Annotation", "type", wire_tags::responses::kAnnotation);
}

struct OutputText {
  SharedString text;
  std::vector<Annotation> annotations;
  // Absent and empty differ: an empty optional drops the key, while an engaged optional with an
  // empty vector is still a present value.
  std::optional<std::vector<LogprobEntry>> logprobs;
};
constexpr auto describe_json(xjson::Tag<OutputText>) {
  return xjson::struct_variant<OutputText>("Content::OutputText",
                                           xjson::field("text", &OutputText::text),
                                           xjson::field("annotations", &OutputText::annotations),
                                           xjson::field("logprobs", &OutputText::logprobs).omit_if_absent());
}

struct Refusal {
  SharedString refusal;
};
constexpr auto describe_json(xjson::Tag<Refusal>) {
  return xjson::struct_variant<Refusal>("Content::Refusal",
                                        xjson::field("refusal", &Refusal::refusal));
}

// One content part of an output message; also the `part` of the content-part events.
struct Content : std::variant<OutputText, Refusal> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Content>) {
  return xjson::tagged_union<Content>("Content", "type", wire_tags::responses::kContent);
}

// User is enumerator 0, so a value-initialised Role{} is User; OutputMessage gets Assistant only
// through its explicit initialiser.
enum class Role { User, Assistant };
constexpr auto describe_json(xjson::Tag<Role>) {
  return xjson::enumeration<Role>("Role", {{Role::User, "user"}, {Role::Assistant, "assistant"}});
}

enum class MessagePhase { Commentary, FinalAnswer };
constexpr auto describe_json(xjson::Tag<MessagePhase>) {
  return xjson::enumeration<MessagePhase>(
      "MessagePhase",
      {{MessagePhase::Commentary, "commentary"}, {MessagePhase::FinalAnswer, "final_answer"}});
}

struct OutputMessage {
  std::vector<Content> content;
  SharedString id;
  Role role = Role::Assistant;
  ItemStatus status = ItemStatus::InProgress;
  // Left out when empty, so a message without a phase stays distinct from one marked Commentary,
  // which is enumerator 0.
  std::optional<MessagePhase> phase;
};
constexpr auto describe_json(xjson::Tag<OutputMessage>) {
  return xjson::record<OutputMessage>(
      "OutputMessage", xjson::field("content", &OutputMessage::content),
      xjson::field("id", &OutputMessage::id), xjson::field("role", &OutputMessage::role),
      xjson::field("status", &OutputMessage::status),
      xjson::field("phase", &OutputMessage::phase).omit_if_absent());
}

}  // namespace ai::provider::open_ai::language_model::responses_api::response

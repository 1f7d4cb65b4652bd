#pragma once
// ResponseStream: one event of a streamed Responses API reply (one "data: " payload).

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "ai/provider/debug_text.h"
#include "ai/provider/open_ai/language_model/responses_api/response/content.h"
#include "ai/provider/open_ai/language_model/responses_api/response/output_item.h"
#include "ai/provider/open_ai/language_model/responses_api/response/response.h"
#include "ai/provider/wire_tags.h"
#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::open_ai::language_model::responses_api::response {

// The variants' names, in declaration order (for errors and the debug log).
inline constexpr std::array<std::string_view, 56> kResponseStreamVariants = {
    "ResponseStream::ResponseCreated",
    "ResponseStream::ResponseInProgress",
    "ResponseStream::ResponseCompleted",
    "ResponseStream::ResponseFailed",
    "ResponseStream::ResponseIncomplete",
    "ResponseStream::ResponseOutputItemAdded",
    "ResponseStream::ResponseOutputItemDone",
    "ResponseStream::ResponseContentPartAdded",
    "ResponseStream::ResponseContentPartDone",
    "ResponseStream::ResponseOutputTextDelta",
    "ResponseStream::ResponseOutputTextDone",
    "ResponseStream::ResponseRefusalDelta",
    "ResponseStream::ResponseRefusalDone",
    "ResponseStream::ResponseFunctionCallArgumentsDelta",
    "ResponseStream::ResponseFunctionCallArgumentsDone",
    "ResponseStream::ResponseFileSearchCallInProgress",
    "ResponseStream::ResponseFileSearchCallSearching",
    "ResponseStream::ResponseFileSearchCallCompleted",
    "ResponseStream::ResponseWebSearchCallInProgress",
    "ResponseStream::ResponseWebSearchCallSearching",
    "ResponseStream::ResponseWebSearchCallCompleted",
    "ResponseStream::ResponseReasoningSummaryPartAdded",
    "ResponseStream::ResponseReasoningSummaryPartDone",
    "ResponseStream::ResponseReasoningSummaryTextDelta",
    "ResponseStream::ResponseReasoningSummaryTextDone",
    "ResponseStream::ResponseReasoningTextDelta",
    "ResponseStream::ResponseReasoningTextDone",
    "ResponseStream::ResponseImageGenerationCallCompleted",
    "ResponseStream::ResponseImageGenerationCallGenerating",
    "ResponseStream::ResponseImageGenerationCallInProgress",
    "ResponseStream::ResponseImageGenerationCallPartialImage",
    "ResponseStream::ResponseMcpCallArgumentsDelta",
    "ResponseStream::ResponseMcpCallArgumentsDone",
    "ResponseStream::ResponseMcpCallCompleted",
    "ResponseStream::ResponseMcpCallFailed",
    "ResponseStream::ResponseMcpCallInProgress",
    "ResponseStream::ResponseMcpListToolsCompleted",
    "ResponseStream::ResponseMcpListToolsFailed",
    "ResponseStream::ResponseMcpListToolsInProgress",
    "ResponseStream::ResponseCodeInterpreterCallInProgress",
    "ResponseStream::ResponseCodeInterpreterCallInterpreting",
    "ResponseStream::ResponseCodeInterpreterCallCompleted",
    "ResponseStream::ResponseCodeInterpreterCallCodeDelta",
    "ResponseStream::ResponseCodeInterpreterCallCodeDone",
    "ResponseStream::ResponseOutputTextAnnotationAdded",
    "ResponseStream::ResponseQueued",
    "ResponseStream::ResponseCustomToolCallInputDelta",
    "ResponseStream::ResponseCustomToolCallInputDone",
    "ResponseStream::ResponseApplyPatchCallOperationDiffDelta",
    "ResponseStream::ResponseApplyPatchCallOperationDiffDone",
    "ResponseStream::ResponseShellCallCommandAdded",
    "ResponseStream::ResponseShellCallCommandDelta",
    "ResponseStream::ResponseShellCallCommandDone",
    "ResponseStream::ResponseShellCallOutputContentDelta",
    "ResponseStream::ResponseShellCallOutputContentDone",
    "ResponseStream::Error",
};

// Events about the whole response (created, in progress, completed, failed, incomplete).
template <std::size_t I>
struct ResponseEvent {
  // The codes that follow use signed 64-bit numbers for sequence numbers and indices, starting at
  // 0, so a default value cannot be told from a first position.
  std::int64_t sequence_number = 0;
  Response response;
};
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<ResponseEvent<I>>) {
  using E = ResponseEvent<I>;
  return xjson::struct_variant<E>(kResponseStreamVariants[I],
                                  xjson::field("sequence_number", &E::sequence_number),
                                  xjson::field("response", &E::response));
}

// An output item was added or finished.
template <std::size_t I>
struct OutputItemEvent {
  // Held as a complete OutputItem in both uses, index 5 (added) and index 6 (done), so a handler
  // has to look at the variant's index to know whether the item is finished.
  OutputItem item;
  std::int64_t output_index = 0;
  std::int64_t sequence_number = 0;
};
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<OutputItemEvent<I>>) {
  using E = OutputItemEvent<I>;
  return xjson::struct_variant<E>(kResponseStreamVariants[I], xjson::field("item", &E::item),
                                  xjson::field("output_index", &E::output_index),
                                  xjson::field("sequence_number", &E::sequence_number));
}

// A content part was added or finished.
template <std::size_t I>
struct ContentPartEvent {
  SharedString item_id;
  std::int64_t output_index = 0;
  std::int64_t content_index = 0;
  // The part itself is a Content from content.h; the three members before it tell where in the
  // reply it belongs.
  Content part;
  std::int64_t sequence_number = 0;
};
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<ContentPartEvent<I>>) {
  using E = ContentPartEvent<I>;
  // Used with I = 7 (added) and I = 8 (done). Only 7 has a Kind constant.
  return xjson::struct_variant<E>(
      kResponseStreamVariants[I], xjson::field("item_id", &E::item_id),
      xjson::field("output_index", &E::output_index),
      xjson::field("content_index", &E::content_index), xjson::field("part", &E::part),
      xjson::field("sequence_number", &E::sequence_number));
}

// A piece of output text. The item id and the two indices say which content part it extends, so
// pieces of different parts can be kept apart.
struct OutputTextDelta {
  SharedString item_id;
  std::int64_t output_index = 0;
  std::int64_t content_index = 0;
  SharedString delta;
  std::int64_t sequence_number = 0;
};
constexpr auto describe_json(xjson::Tag<OutputTextDelta>) {
  using E = OutputTextDelta;
  // The struct serves a single event, so its index is written out instead of deduced: entry 9 is
  // "ResponseStream::ResponseOutputTextDelta", the same 9 as Kind::kOutputTextDelta. Inserting an
  // event before it means changing both numbers.
  return xjson::struct_variant<E>(
      kResponseStreamVariants[9], xjson::field("item_id", &E::item_id),
      xjson::field("output_index", &E::output_index),
      xjson::field("content_index", &E::content_index), xjson::field("delta", &E::delta),
      xjson::field("sequence_number", &E::sequence_number));
}

// Carries the finished text of a part whose pieces came before as deltas. After the deltas "Hel"
// and "lo" its text is "Hello", so appending it to the collected pieces would double the output.
struct OutputTextDone {
  SharedString item_id;
  std::int64_t output_index = 0;
  std::int64_t content_index = 0;
  SharedString text;
  std::int64_t sequence_number = 0;
};
constexpr auto describe_json(xjson::Tag<OutputTextDone>) {
  using E = OutputTextDone;
  // Entry 10 is "ResponseStream::ResponseOutputTextDone", right after the delta event.
  return xjson::struct_variant<E>(
      kResponseStreamVariants[10], xjson::field("item_id", &E::item_id),
      xjson::field("output_index", &E::output_index),
      xjson::field("content_index", &E::content_index), xjson::field("text", &E::text),
      xjson::field("sequence_number", &E::sequence_number));
}

// An image generation call is generating or in progress.
template <std::size_t I>
struct ImageGenerationEvent {
  SharedString item_id;
  std::int64_t sequence_number = 0;
  std::int64_t output_index = 0;
};
// Instantiated for 28 (generating) and 29 (in progress). The completed event of the same call is
// index 27 and is a Unit, so its members are not kept.
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<ImageGenerationEvent<I>>) {
  using E = ImageGenerationEvent<I>;
  return xjson::struct_variant<E>(kResponseStreamVariants[I], xjson::field("item_id", &E::item_id),
                                  xjson::field("sequence_number", &E::sequence_number),
                                  xjson::field("output_index", &E::output_index));
}

// The image data stays base64 text here, as the member name and the wire key say; decoding it to
// bytes is left to whoever uses it.
struct PartialImage {
  SharedString item_id;
  std::int64_t output_index = 0;
  std::int64_t partial_image_index = 0;
  SharedString partial_image_b64;
  std::int64_t sequence_number = 0;
};
constexpr auto describe_json(xjson::Tag<PartialImage>) {
  using E = PartialImage;
  // Entry 30 is "ResponseStream::ResponseImageGenerationCallPartialImage".
  return xjson::struct_variant<E>(
      kResponseStreamVariants[30], xjson::field("item_id", &E::item_id),
      xjson::field("output_index", &E::output_index),
      xjson::field("partial_image_index", &E::partial_image_index),
      xjson::field("partial_image_b64", &E::partial_image_b64),
      xjson::field("sequence_number", &E::sequence_number));
}

// Only the delta of a patch diff has a struct; the matching done event, index 49, is a Unit.
struct ApplyPatchDiffDelta {
  SharedString item_id;
  std::int64_t output_index = 0;
  SharedString delta;
  std::int64_t sequence_number = 0;
};
constexpr auto describe_json(xjson::Tag<ApplyPatchDiffDelta>) {
  using E = ApplyPatchDiffDelta;
  // Entry 48 is "ResponseStream::ResponseApplyPatchCallOperationDiffDelta", and the struct must
  // stay the alternative at position 48.
  return xjson::struct_variant<E>(kResponseStreamVariants[48], xjson::field("item_id", &E::item_id),
                                  xjson::field("output_index", &E::output_index),
                                  xjson::field("delta", &E::delta),
                                  xjson::field("sequence_number", &E::sequence_number));
}

// A shell call's command was added or finished.
template <std::size_t I>
struct ShellCommandEvent {
  // Shell command events have no item_id, unlike the text and image events; output_index together
  // with command_index identifies the command.
  SharedString command;
  std::int64_t command_index = 0;
  std::int64_t output_index = 0;
  std::int64_t sequence_number = 0;
};
template <std::size_t I>
constexpr auto describe_json(xjson::Tag<ShellCommandEvent<I>>) {
  using E = ShellCommandEvent<I>;
  return xjson::struct_variant<E>(kResponseStreamVariants[I], xjson::field("command", &E::command),
                                  xjson::field("command_index", &E::command_index),
                                  xjson::field("output_index", &E::output_index),
                                  xjson::field("sequence_number", &E::sequence_number));
}

struct ShellCommandDelta {
  std::int64_t command_index = 0;
  SharedString delta;
  std::int64_t output_index = 0;
  std::int64_t sequence_number = 0;
};
constexpr auto describe_json(xjson::Tag<ShellCommandDelta>) {
  using E = ShellCommandDelta;
  // Entry 51 is "ResponseStream::ResponseShellCallCommandDelta".
  return xjson::struct_variant<E>(kResponseStreamVariants[51],
                                  xjson::field("command_index", &E::command_index),
                                  xjson::field("delta", &E::delta),
                                  xjson::field("output_index", &E::output_index),
                                  xjson::field("sequence_number", &E::sequence_number));
}

// The record of the "error" event (not the response's `error` member).
struct Error {
  SharedString code;
  SharedString message;
  std::optional<SharedString> error_type;  // never set from an event: its `type` is the tag
  std::optional<SharedString> param;
  // Optional here, while the other event structs use a plain number with 0 as default, so generic
  // code cannot read sequence_number the same way from all of them.
  std::optional<std::int64_t> sequence_number;
};
constexpr auto describe_json(xjson::Tag<Error>) {
  // Described as a record under the plain name "Error", not as a struct_variant named from
  // kResponseStreamVariants like the other event structs.
  return xjson::record<Error>("Error", xjson::field("code", &Error::code),
                              xjson::field("message", &Error::message),
                              xjson::field("type", &Error::error_type),
                              xjson::field("param", &Error::param),
                              xjson::field("sequence_number", &Error::sequence_number));
}
// Gives the member names for debug output, in the same order as the record's fields. The third one
// differs from its JSON key: "error_type" here, "type" there. A field added to the record needs
// its name at the same place here, and the array size raised.
constexpr std::array<std::string_view, 5> debug_fields(xjson::Tag<Error>) {
  return {"code", "message", "error_type", "param", "sequence_number"};
}

using Unit = std::monostate;  // a variant without members

// Unit occurs many times in the list, so std::get<Unit> and std::holds_alternative<Unit> do not
// compile; tell those events apart by index(). For the same reason a Unit event has to be built
// with std::in_place_index. A default-constructed ResponseStream holds alternative 0 and so looks
// like a created event with an empty response.
struct ResponseStream
    : std::variant<ResponseEvent<0>, ResponseEvent<1>, ResponseEvent<2>, ResponseEvent<3>,
                   ResponseEvent<4>, OutputItemEvent<5>, OutputItemEvent<6>, ContentPartEvent<7>,
                   ContentPartEvent<8>, OutputTextDelta, OutputTextDone,
                   Unit, Unit, Unit, Unit, Unit, Unit, Unit, Unit, Unit, Unit,  // 11 to 20
                   Unit, Unit, Unit, Unit, Unit, Unit, Unit,                    // 21 to 27
                   ImageGenerationEvent<28>, ImageGenerationEvent<29>, PartialImage,
                   Unit, Unit, Unit, Unit, Unit, Unit, Unit, Unit,              // 31 to 38
                   Unit, Unit, Unit, Unit, Unit, Unit, Unit, Unit, Unit,        // 39 to 47
                   ApplyPatchDiffDelta, Unit, ShellCommandEvent<50>, ShellCommandDelta,
                   ShellCommandEvent<52>, Unit, Unit, Error> {
  using variant::variant;

  // The variants the reader acts on.
  enum Kind : std::size_t {
    // The enum is unscoped with std::size_t beneath it, so a constant compares with index()
    // without a cast. The values are written by hand: 6 is the done event of an output item, 5 the
    // added one.
    kCreated = 0,
    kCompleted = 2,
    kOutputItemDone = 6,
    kContentPartAdded = 7,
    kOutputTextDelta = 9,
    kError = 55,
  };
  // The variant's name, e.g. "ResponseCreated".
  std::string_view variant_name() const;
};
// Names the base class because std::variant_size is not defined for a type derived from
// std::variant. It checks the count only: two swapped alternatives would still pass, so compare
// the order with kResponseStreamVariants by hand.
static_assert(std::variant_size_v<ResponseStream::variant> == 56);
constexpr auto describe_json(xjson::Tag<ResponseStream>) {
  // The tags come as a bare list that names no alternative, so its order has to follow the
  // alternatives of the variant.
  return xjson::tagged_union<ResponseStream>("ResponseStream", "type",
                                             wire_tags::responses::kResponseStream)
      .names_only();
}

}  // namespace ai::provider::open_ai::language_model::responses_api::response

// Compiled once, in response_stream.cpp.
XJSON_EXTERN_DECODE(ai::provider::open_ai::language_model::responses_api::response::ResponseStream);
AI_DEBUG_EXTERN(ai::provider::open_ai::language_model::responses_api::response::ResponseStream);

/*
 * Pairs plain structs and variants with describe_json overloads, each chosen by its xjson::Tag
 * argument, that list JSON names beside member pointers. One description serves both encoding and
 * decoding, and the order of its field calls is the order of the members in the output. A field's
 * modifiers decide what absence means: omit_if_absent() drops an absent optional from the output,
 * and or_default() lets a missing member keep its initial value. Rgb takes the other route and
 * supplies its own decode_json and encode_json pair.
 */
#pragma once
// Small record, enumeration and union declarations shaped like the wire types that use the
// library: every kind of member, a union nested in a record, an untagged union.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "xjson/xjson.h"
#include "xstd/shared_string.h"

namespace model {

using xstd::SharedString;

enum class Status { InProgress, Completed, Incomplete };
// Ties each enumerator to its JSON text explicitly, so InProgress is written as "in_progress" and
// renaming an enumerator in C++ leaves the wire form alone.
constexpr auto describe_json(xjson::Tag<Status>) {
  return xjson::enumeration<Status>("Status", {{Status::InProgress, "in_progress"},
                                               {Status::Completed, "completed"},
                                               {Status::Incomplete, "incomplete"}});
}

struct Details {
  std::uint64_t cached_tokens = 0;
};
constexpr auto describe_json(xjson::Tag<Details>) {
  return xjson::record<Details>("Details", xjson::field("cached_tokens", &Details::cached_tokens));
}

// One member of every value type.
struct Sample {
  SharedString name;
  std::optional<SharedString> label;
  std::int64_t created = 0;
  std::uint64_t count = 0;
  float ratio = 0;
  std::optional<std::uint8_t> byte;
  std::optional<Status> status;
  std::optional<Details> details;
  std::optional<std::map<SharedString, SharedString>> metadata;
  std::optional<xjson::Value> extra;
};
constexpr auto describe_json(xjson::Tag<Sample>) {
  using S = Sample;
  // No field here uses omit_if_absent(), so an absent optional is still written: an empty label
  // gives "label":null.
  return xjson::record<S>("Sample", xjson::field("name", &S::name),
                          xjson::field("label", &S::label), xjson::field("created", &S::created),
                          xjson::field("count", &S::count), xjson::field("ratio", &S::ratio),
                          xjson::field("byte", &S::byte), xjson::field("status", &S::status),
                          xjson::field("details", &S::details),
                          xjson::field("metadata", &S::metadata),
                          xjson::field("extra", &S::extra));
}

struct Message {
  SharedString text;
  std::optional<Status> status;
};
constexpr auto describe_json(xjson::Tag<Message>) {
  // Lists only the members. The leading "type":"message" comes from the description of Item, which
  // wraps this one.
  return xjson::struct_variant<Message>("Item::Message", xjson::field("text", &Message::text),
                                        xjson::field("status", &Message::status));
}

struct Call {
  SharedString name;
  std::optional<SharedString> id;
};
// Serves both alone and inside Item: alone a call named f is {"name":"f"}, while in the union the
// tag is written before the name.
constexpr auto describe_json(xjson::Tag<Call>) {
  return xjson::record<Call>("Call", xjson::field("name", &Call::name),
                             xjson::field("id", &Call::id).omit_if_absent());
}

// Tagged by "type"; "local_shell" has no members.
struct Item : std::variant<Message, Call, std::monostate> {
  using variant::variant;
};
constexpr auto describe_json(xjson::Tag<Item>) {
  // Tags match the variant's alternatives by position: index 0 is Message and "message", index 2
  // is std::monostate and "local_shell". Reordering one list without the other would attach the
  // wrong tag.
  return xjson::tagged_union<Item>("Item", "type", {"message", "call", "local_shell"});
}

// A union nested in a record: takes integer tags.
struct Event {
  std::uint64_t sequence_number = 0;
  Item item;
};
constexpr auto describe_json(xjson::Tag<Event>) {
  return xjson::record<Event>("Event", xjson::field("sequence_number", &Event::sequence_number),
                              xjson::field("item", &Event::item));
}

struct ContainerAuto {
  SharedString type;
  std::optional<std::vector<SharedString>> file_ids;
};
constexpr auto describe_json(xjson::Tag<ContainerAuto>) {
  return xjson::record<ContainerAuto>("ContainerAuto", xjson::field("type", &ContainerAuto::type),
                                      xjson::field("file_ids", &ContainerAuto::file_ids));
}

struct Container : std::variant<SharedString, ContainerAuto> {
  using variant::variant;
};
// Without a tag, the value is written as the bare alternative: a string such as "c", or the object
// of ContainerAuto. The two differ in JSON kind, which is what tells them apart in the text.
constexpr auto describe_json(xjson::Tag<Container>) {
  return xjson::untagged<Container>("Container");
}

// Every member has a default: absent members (trailing ones of the array form too) keep it;
// null fails where the member is not optional.
struct Story {
  std::int64_t id = 0;
  SharedString title;
  std::optional<std::int64_t> points;
  // A vector may be declared with its element type still incomplete, which is what lets a Story
  // contain further stories to any depth.
  std::vector<Story> children;
};
constexpr auto describe_json(xjson::Tag<Story>) {
  return xjson::record<Story>("Story", xjson::field("id", &Story::id).or_default(),
                              xjson::field("title", &Story::title).or_default(),
                              xjson::field("points", &Story::points).or_default(),
                              xjson::field("children", &Story::children).or_default());
}

// For the writer: required members, optional ones of both absent kinds, a list.
struct Request {
  SharedString model;
  std::optional<SharedString> user;
  std::optional<double> temperature;
  std::optional<std::vector<Item>> tools;
  std::optional<bool> stream;
};
constexpr auto describe_json(xjson::Tag<Request>) {
  using R = Request;
  return xjson::record<R>("Request", xjson::field("model", &R::model),
                          xjson::field("user", &R::user).omit_if_absent(),
                          xjson::field("temperature", &R::temperature),
                          xjson::field("tools", &R::tools).omit_if_absent(),
                          xjson::field("stream", &R::stream).omit_if_absent());
}

struct Empty {
  std::optional<SharedString> note;
};
// With its single member omitted when absent, a default value encodes as {}, the case where no
// separator or member is written at all.
constexpr auto describe_json(xjson::Tag<Empty>) {
  return xjson::record<Empty>("Empty", xjson::field("note", &Empty::note).omit_if_absent());
}

// A form none of the declarations fit, written by hand: "#rrggbb".
struct Rgb {
  std::uint32_t value = 0;
};
// Accepts exactly seven characters, '#' and six lower-case hex digits, and builds the value from
// the most significant digit down: "#01020a" gives 0x01020a, or 66058. On failure out keeps its
// former value.
inline bool decode_json(xjson::Tag<Rgb>, xjson::Decoder& d, xjson::NodeRef node, Rgb& out) {
  // A node of another kind becomes empty text, which fails the length test below and so reaches
  // the same error as a malformed string.
  const std::string_view text = node.kind() == xjson::Kind::String ? node.string() : "";
  std::uint32_t v = 0;
  bool ok = text.size() == 7 && text[0] == '#';
  for (std::size_t i = 1; ok && i < text.size(); ++i) {
    const char c = text[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    ok = digit >= 0;
    // A digit of -1 wraps to a large unsigned number here, but ok is already false, so the loop
    // ends and v is discarded. Six valid digits fill at most 24 bits, so v cannot overflow.
    v = v * 16 + static_cast<std::uint32_t>(digit);
  }
  if (!ok) return d.fail(xjson::invalid_type(node, "a colour \"#rrggbb\""));
  out.value = v;
  return true;
}
inline void encode_json(xjson::Tag<Rgb>, xjson::Writer& w, const Rgb& rgb) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text = "#";
  // Starts at the top digit of the low 24 bits and always writes six digits, so leading zeros are
  // kept: 0x01020a gives "#01020a" and 0 gives "#000000". Bits above the low 24 are dropped.
  for (int shift = 20; shift >= 0; shift -= 4) text += kHex[(rgb.value >> shift) & 0xF];
  w.string(text);
}

}  // namespace model

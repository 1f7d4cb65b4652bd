#pragma once
// Declaring the JSON form of a type, once, for both decoding and encoding.
//
// A type gets its form from a constexpr function `describe_json(xjson::Tag<T>)` declared next
// to it (found by argument-dependent lookup). Four kinds of form:
//
//   struct Usage { std::uint64_t input_tokens; std::optional<SharedString> note; };
//   constexpr auto describe_json(xjson::Tag<Usage>) {
//     return xjson::record<Usage>("Usage",                        // errors: "struct Usage"
//         xjson::field("input_tokens", &Usage::input_tokens),      // required
//         xjson::field("note", &Usage::note).omit_if_absent());    // optional: std::optional
//   }
//
//   enum class Mode { Light, Dark };
//   constexpr auto describe_json(xjson::Tag<Mode>) {
//     return xjson::enumeration<Mode>("Mode", {{Mode::Light, "LIGHT"}, {Mode::Dark, "DARK"}});
//   }
//
//   struct Item : std::variant<Message, Call> { using variant::variant; };
//   constexpr auto describe_json(xjson::Tag<Item>) {       // one tag per alternative, in order
//     return xjson::tagged_union<Item>("Item", "type", {"message", "call"});
//   }
//
//   struct Container : std::variant<SharedString, Auto> { using variant::variant; };
//   constexpr auto describe_json(xjson::Tag<Container>) {  // alternatives tried in order
//     return xjson::untagged<Container>("Container");
//   }
//
// Members:
//   - A member of type std::optional<X> is optional: absent or null reads as no value. When
//     written without a value it is null, or left out with .omit_if_absent().
//   - Any other member is required ("missing field `x`"), unless .or_default(): then an absent
//     member keeps the value the record was constructed with (and null still fails).
//   - The array form gives every member by position; only .or_default() members may be left
//     off its end (an optional one included: absent optional members still need their null).
//   - Members are matched by exact name; undeclared names are skipped; a declared name given
//     twice fails ("duplicate field `x`"). Records are also read from arrays, by position.
// Unions:
//   - A union's type is a std::variant, or a class derived from one. An alternative of a tagged
//     union is a record (its members sit beside the tag), another tagged union, or
//     std::monostate (no members). xjson::bare as a tag marks a variant written as its payload
//     alone; such a variant is never chosen when reading.
//   - A tagged union nested in another value also takes the index of a variant as its tag
//     ({"type":0}); one at the root of the text does not, nor does one declared .names_only().
//   - A record or tagged union declared .objects_only() is not read from an array.
//   - Record variants of a union usually name themselves "struct variant Union::Variant" in
//     errors: declare them with xjson::struct_variant<T>("Union::Variant", ...).
// Types with a form of their own that none of these fit provide
//   bool decode_json(xjson::Tag<T>, xjson::Decoder&, xjson::NodeRef, T&) and
//   void encode_json(xjson::Tag<T>, xjson::Writer&, const T&) instead.

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace xjson {

template <typename T>
struct Tag {};

// What an absent non-optional member does when read.
enum class Missing : unsigned char { Fail, Default };
// How an optional member without a value is written.
enum class Absent : unsigned char { Null, Omit };

template <typename C, typename M>
struct FieldForm {
  using Class = C;
  using Member = M;

  std::string_view name;
  M C::*member;
  Missing missing = Missing::Fail;
  Absent absent = Absent::Null;

  constexpr FieldForm or_default() const {
    FieldForm f = *this;
    f.missing = Missing::Default;
    return f;
  }
  constexpr FieldForm omit_if_absent() const {
    FieldForm f = *this;
    f.absent = Absent::Omit;
    return f;
  }
};

template <typename C, typename M>
constexpr FieldForm<C, M> field(std::string_view name, M C::*member) {
  return {name, member};
}

template <typename T, typename... F>
struct RecordForm {
  std::string_view kind;  // "struct" or "struct variant"
  std::string_view name;
  std::tuple<F...> fields;
  bool arrays = true;  // also read from an array, by position

  // For files whose format names an object and nothing else.
  constexpr RecordForm objects_only() const {
    RecordForm f = *this;
    f.arrays = false;
    return f;
  }
};

template <typename T, typename... F>
constexpr RecordForm<T, F...> record(std::string_view name, F... fields) {
  static_assert((std::is_same_v<typename F::Class, T> && ...), "fields of another record");
  return {"struct", name, {fields...}};
}

template <typename T, typename... F>
constexpr RecordForm<T, F...> struct_variant(std::string_view name, F... fields) {
  static_assert((std::is_same_v<typename F::Class, T> && ...), "fields of another record");
  return {"struct variant", name, {fields...}};
}

template <typename T, std::size_t N>
struct EnumForm {
  std::string_view name;
  std::array<T, N> values;
  std::array<std::string_view, N> names;
};

template <typename T, std::size_t N>
constexpr EnumForm<T, N> enumeration(std::string_view name,
                                     const std::pair<T, std::string_view> (&values)[N]) {
  EnumForm<T, N> form{name, {}, {}};
  for (std::size_t i = 0; i < N; ++i) {
    form.values[i] = values[i].first;
    form.names[i] = values[i].second;
  }
  return form;
}

// A tagged union's tag for a variant written without one.
inline constexpr std::string_view bare{};

template <typename T, std::size_t N>
struct UnionForm {
  std::string_view name;
  std::string_view tag;
  std::array<std::string_view, N> tags;
  bool integer_tags = true;  // a nested union also takes its variant's index as tag
  bool arrays = true;        // also read from an array: the tag, then the members by position

  // For unions of files read straight from text, where a tag is a name and nothing else.
  constexpr UnionForm names_only() const {
    UnionForm f = *this;
    f.integer_tags = false;
    return f;
  }
  // For files whose format names an object and nothing else.
  constexpr UnionForm objects_only() const {
    UnionForm f = *this;
    f.arrays = false;
    return f;
  }
};

template <typename T, std::size_t N>
constexpr UnionForm<T, N> tagged_union(std::string_view name, std::string_view tag,
                                       const std::string_view (&tags)[N]) {
  UnionForm<T, N> form{name, tag, {}};
  for (std::size_t i = 0; i < N; ++i) form.tags[i] = tags[i];
  return form;
}

template <typename T>
struct UntaggedForm {
  std::string_view name;
};

template <typename T>
constexpr UntaggedForm<T> untagged(std::string_view name) {
  return {name};
}

}  // namespace xjson

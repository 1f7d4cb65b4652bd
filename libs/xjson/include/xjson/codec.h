#pragma once
// Typed decoding from the buffered tree and encoding through the writer, for every type the
// library knows (see describe.h for records, enumerations and unions).
//
//   auto usage = TRY(xjson::decode<Usage>(text));    // parse + decode
//   std::string body = xjson::encode(request);       // compact JSON
//
// Value types and what they read (anything else fails with "invalid type: ..., expected ..."):
//   bool                         true or false                                ("a boolean")
//   std::int8_t … std::int64_t,  an integer in range, by its text: 3.0 and 3e0 are floats and
//   std::uint8_t … std::uint64_t fail; out of range fails with "invalid value" ("i64", "u32")
//   float, double                any number; float takes the nearest 32-bit value ("f32")
//   xstd::SharedString, string   a string                                     ("a string")
//   std::optional<X>             null or X
//   std::monostate               null                                         ("unit")
//   std::vector<X>               an array of X                                ("a sequence")
//   map of string to X           an object; a name given twice keeps the later value ("a map")
//   xjson::Value                 anything (value.h)
//
// Decoding stops at the first failure; nothing is defaulted. Messages carry no position: the
// text was read in full before decoding began.

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "xjson/describe.h"
#include "xjson/tree.h"
#include "xjson/value.h"
#include "xjson/writer.h"
#include "xstd/fatal.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"

namespace xjson {

// [Messages] Exactly the texts the decoding rules give.

// The JSON kind as messages name it: "null", "boolean `true`", "integer `-1`",
// "floating point `3.0`", "string \"x\"", "sequence", "map".
std::string unexpected(NodeRef node);
std::string invalid_type(NodeRef node, std::string_view expected);
std::string invalid_value(std::string_view unexpected, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
std::string unknown_variant(std::string_view variant, std::span<const std::string_view> expected);
std::string no_untagged_variant(std::string_view union_name);
// "struct Usage with 5 elements" / "... with 1 element".
std::string struct_with_elements(std::string_view kind, std::string_view name, std::size_t n);
// "5 elements in sequence" / "1 element in sequence".
std::string elements_in_sequence(std::size_t n);

// [Decoder] The state of one decoding: the first failure's message.
class Decoder {
 public:
  // `from_text`: the root was read straight from text, so a tagged union at the root takes
  // string tags only (a union nested in another value also takes its variant's index).
  explicit Decoder(bool from_text = false) : from_text_(from_text) {}

  bool fail(std::string message) {
    message_ = std::move(message);
    return false;
  }
  const std::string& message() const { return message_; }
  bool takes_integer_tags(NodeRef node) const { return !(from_text_ && node.index() == 0); }

 private:
  std::string message_;
  bool from_text_;
};

template <typename T>
bool decode_into(Decoder& d, NodeRef node, T& out);
template <typename T>
void encode_value(Writer& w, const T& value);

namespace detail {

template <typename T, template <typename...> class Template>
inline constexpr bool is_instance = false;
template <template <typename...> class Template, typename... A>
inline constexpr bool is_instance<Template<A...>, Template> = true;

template <typename T>
concept Described = requires { describe_json(Tag<T>{}); };

template <typename T>
concept Custom = requires(Decoder& d, NodeRef n, T& out, Writer& w, const T& in) {
  { decode_json(Tag<T>{}, d, n, out) } -> std::same_as<bool>;
  encode_json(Tag<T>{}, w, in);
};

template <typename T>
concept StringType = std::is_same_v<T, xstd::SharedString> || std::is_same_v<T, std::string>;

template <typename T>
concept MapType = requires {
  typename T::key_type;
  typename T::mapped_type;
} && StringType<typename T::key_type>;

template <typename T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                  !std::is_same_v<T, char> && sizeof(T) <= 8;

template <typename T>
inline constexpr auto form_v = describe_json(Tag<T>{});

template <typename T>
inline constexpr bool is_record_form = false;
template <typename T, typename... F>
inline constexpr bool is_record_form<RecordForm<T, F...>> = true;
template <typename T>
inline constexpr bool is_enum_form = false;
template <typename T, std::size_t N>
inline constexpr bool is_enum_form<EnumForm<T, N>> = true;
template <typename T>
inline constexpr bool is_union_form = false;
template <typename T, std::size_t N>
inline constexpr bool is_union_form<UnionForm<T, N>> = true;
template <typename T>
inline constexpr bool is_untagged_form = false;
template <typename T>
inline constexpr bool is_untagged_form<UntaggedForm<T>> = true;

template <typename T>
concept Record = Described<T> && is_record_form<std::remove_cv_t<decltype(form_v<T>)>>;
template <typename T>
concept Enumeration = Described<T> && is_enum_form<std::remove_cv_t<decltype(form_v<T>)>>;
template <typename T>
concept TaggedUnion = Described<T> && is_union_form<std::remove_cv_t<decltype(form_v<T>)>>;
template <typename T>
concept Untagged = Described<T> && is_untagged_form<std::remove_cv_t<decltype(form_v<T>)>>;

// The std::variant a union is, or derives from.
template <typename... A>
std::variant<A...>& as_variant(std::variant<A...>& v) {
  return v;
}
template <typename... A>
const std::variant<A...>& as_variant(const std::variant<A...>& v) {
  return v;
}
template <typename T>
using variant_of = std::remove_cvref_t<decltype(as_variant(std::declval<T&>()))>;

template <typename T>
constexpr std::string_view integer_name() {
  constexpr bool s = std::is_signed_v<T>;
  switch (sizeof(T)) {
    case 1: return s ? "i8" : "u8";
    case 2: return s ? "i16" : "u16";
    case 4: return s ? "i32" : "u32";
    default: return s ? "i64" : "u64";
  }
}

// "integer `5`": how messages show an integer value.
std::string integer_text(std::uint64_t value);
std::string integer_text(std::int64_t value);

template <Integer T>
bool decode_integer(Decoder& d, NodeRef node, T& out) {
  const Node& n = node.node();
  if (n.kind == Kind::Unsigned) {
    if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      out = static_cast<T>(n.u);
      return true;
    }
    return d.fail(invalid_value(integer_text(n.u), integer_name<T>()));
  }
  if (n.kind == Kind::Signed) {
    if constexpr (std::is_signed_v<T>) {
      if (n.i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
        out = static_cast<T>(n.i);
        return true;
      }
    }
    return d.fail(invalid_value(integer_text(n.i), integer_name<T>()));
  }
  return d.fail(invalid_type(node, integer_name<T>()));
}

template <typename T>
bool decode_string(Decoder& d, NodeRef node, T& out) {
  if (node.kind() != Kind::String) return d.fail(invalid_type(node, "a string"));
  if constexpr (std::is_same_v<T, xstd::SharedString>) {
    out = xstd::SharedString::copy_of(node.string());
  } else {
    out.assign(node.string());
  }
  return true;
}

// A member's value: an optional member reads null as no value.
template <typename M>
bool decode_member(Decoder& d, NodeRef node, M& out) {
  if constexpr (is_instance<M, std::optional>) {
    if (node.is_null()) {
      out.reset();
      return true;
    }
    return decode_into(d, node, out.emplace());
  } else {
    return decode_into(d, node, out);
  }
}

// [Records]
template <typename T>
struct RecordCodec {
  using Form = std::remove_cv_t<decltype(form_v<T>)>;
  static constexpr std::size_t N = std::tuple_size_v<decltype(Form::fields)>;

  static constexpr auto names = [] {
    std::array<std::string_view, N> a{};
    std::apply([&](const auto&... f) {
      std::size_t i = 0;
      ((a[i++] = f.name), ...);
    }, form_v<T>.fields);
    return a;
  }();

  // Absent members that fail the record: required ones without a default.
  static constexpr auto required = [] {
    std::array<bool, N> a{};
    std::apply([&](const auto&... f) {
      std::size_t i = 0;
      ((a[i++] = !is_instance<typename std::remove_cvref_t<decltype(f)>::Member, std::optional> &&
                 f.missing == Missing::Fail),
       ...);
    }, form_v<T>.fields);
    return a;
  }();

  // Members an array form may leave out at its end: those with a default. Optional ones still
  // need their place (null for no value).
  static constexpr auto defaulted = [] {
    std::array<bool, N> a{};
    std::apply([&](const auto&... f) {
      std::size_t i = 0;
      ((a[i++] = f.missing == Missing::Default), ...);
    }, form_v<T>.fields);
    return a;
  }();

  template <std::size_t I>
  static bool decode_field(Decoder& d, NodeRef value, T& out) {
    return decode_member(d, value, out.*(std::get<I>(form_v<T>.fields).member));
  }

  using FieldDecoder = bool (*)(Decoder&, NodeRef, T&);
  static constexpr auto decoders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<FieldDecoder, N>{&decode_field<I>...};
  }(std::make_index_sequence<N>{});

  // Names are short: compared in place, without a call to memcmp.
  static bool same_name(std::string_view field, std::string_view name) {
    if (field.size() != name.size()) return false;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if (field[k] != name[k]) return false;
    }
    return true;
  }

  // Bit i of entry L: field i's name is L bytes long (the last entry: 32 or more).
  static constexpr std::size_t kLengths = 33;
  static constexpr auto by_length = [] {
    std::array<std::uint64_t, kLengths> a{};
    for (std::size_t i = 0; i < N && i < 64; ++i)
      a[std::min(names[i].size(), kLengths - 1)] |= std::uint64_t{1} << i;
    return a;
  }();

  // The field named `name`, or N. Writers keep their member order, so `expected` (the field
  // after the last one found) is tried first; then only the fields of the name's length.
  static std::size_t find_field(std::string_view name, std::size_t expected) {
    if (expected < N && same_name(names[expected], name)) return expected;
    if constexpr (N <= 64) {
      for (std::uint64_t m = by_length[std::min(name.size(), kLengths - 1)]; m != 0; m &= m - 1) {
        const auto i = static_cast<std::size_t>(std::countr_zero(m));
        if (same_name(names[i], name)) return i;
      }
      return N;
    } else {
      std::size_t i = 0;
      while (i < N && !same_name(names[i], name)) ++i;
      return i;
    }
  }

  // Reads `out` from an object (its members named `skip` belong to an enclosing union) or from
  // an array whose elements from `first` on are the members by position.
  static bool decode(Decoder& d, NodeRef node, T& out, std::string_view skip = {},
                     std::uint32_t first = 0) {
    const Node& n = node.node();
    if (n.kind == Kind::Object) {
      std::array<bool, N> seen{};
      std::size_t expected = 0;
      for (NodeRef k = node.first_child(); k.index() < n.end;) {
        const NodeRef v = k.next();
        const std::string_view name = k.string();
        const std::size_t i = find_field(name, expected);
        if (i < N && !(skip.data() != nullptr && name == skip)) {
          expected = i + 1;
          if (seen[i]) return d.fail(duplicate_field(names[i]));
          seen[i] = true;
          if (!decoders[i](d, v, out)) return false;
        }
        k = v.next();
      }
      for (std::size_t i = 0; i < N; ++i) {
        if (!seen[i] && required[i]) return d.fail(missing_field(names[i]));
      }
      return true;
    }
    if (n.kind == Kind::Array && form_v<T>.arrays) {
      const std::size_t count = n.size - first;
      NodeRef e = node.first_child();
      for (std::uint32_t skipped = 0; skipped < first; ++skipped) e = e.next();
      for (std::size_t i = 0; i < N; ++i) {
        if (i < count) {
          if (!decoders[i](d, e, out)) return false;
          e = e.next();
        } else if (!defaulted[i]) {
          return d.fail(invalid_length(i, struct_with_elements(form_v<T>.kind, form_v<T>.name, N)));
        }
      }
      if (count > N) return d.fail(invalid_length(count, elements_in_sequence(N)));
      return true;
    }
    return d.fail(invalid_type(node, expecting()));
  }

  static std::string expecting() {
    std::string text(form_v<T>.kind);
    text += ' ';
    text += form_v<T>.name;
    return text;
  }

  // The members alone, without braces (inside a union's object).
  static void encode_members(Writer& w, const T& value) {
    std::apply([&](const auto&... f) { (encode_field(w, value, f), ...); }, form_v<T>.fields);
  }

  template <typename F>
  static void encode_field(Writer& w, const T& value, const F& f) {
    const auto& member = value.*(f.member);
    if constexpr (is_instance<typename F::Member, std::optional>) {
      if (!member.has_value()) {
        if (f.absent == Absent::Null) {
          w.key(f.name);
          w.null();
        }
        return;
      }
      w.key(f.name);
      encode_value(w, *member);
    } else {
      w.key(f.name);
      encode_value(w, member);
    }
  }
};

// [Enumerations]
template <typename T>
struct EnumCodec {
  static constexpr const auto& form = form_v<T>;

  static bool find(Decoder& d, std::string_view name, T& out) {
    for (std::size_t i = 0; i < form.names.size(); ++i) {
      if (form.names[i] == name) {
        out = form.values[i];
        return true;
      }
    }
    return d.fail(unknown_variant(name, form.names));
  }

  static bool decode(Decoder& d, NodeRef node, T& out) {
    const Node& n = node.node();
    if (n.kind == Kind::String) return find(d, node.string(), out);
    if (n.kind == Kind::Object) {
      if (n.size != 1) return d.fail(invalid_value("map", "map with a single key"));
      const NodeRef k = node.first_child();
      if (!find(d, k.string(), out)) return false;
      const NodeRef v = k.next();
      if (v.is_null() || (v.kind() == Kind::Object && v.size() == 0)) return true;
      return d.fail(invalid_type(v, "unit"));
    }
    return d.fail(invalid_type(node, "string or map"));
  }

  static void encode(Writer& w, const T& value) {
    for (std::size_t i = 0; i < form.values.size(); ++i) {
      if (form.values[i] == value) return w.string(form.names[i]);
    }
    xstd::fatal("xjson: value outside its enumeration " + std::string(form.name));
  }
};

template <typename T>
bool decode_flat(Decoder& d, NodeRef node, T& out, std::string_view skip, std::uint32_t first);
template <typename T>
void encode_flat(Writer& w, const T& value);

// [Tagged unions]
template <typename T>
struct UnionCodec {
  using V = variant_of<T>;
  static constexpr const auto& form = form_v<T>;
  static constexpr std::size_t N = std::variant_size_v<V>;
  static_assert(form.tags.size() == N, "one tag per variant");

  // The tags a reader may name, in declaration order (bare variants have none).
  static constexpr auto named = [] {
    std::array<std::string_view, N> a{};
    std::size_t count = 0;
    for (std::string_view tag : form.tags) {
      if (tag.data() != nullptr) a[count++] = tag;
    }
    return std::pair{a, count};
  }();

  template <std::size_t I>
  static bool decode_variant(Decoder& d, NodeRef node, T& out, std::string_view skip,
                             std::uint32_t first) {
    auto& payload = as_variant(out).template emplace<I>();
    return decode_flat(d, node, payload, skip, first);
  }
  using VariantDecoder = bool (*)(Decoder&, NodeRef, T&, std::string_view, std::uint32_t);
  static constexpr auto decoders = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<VariantDecoder, N>{&decode_variant<I>...};
  }(std::make_index_sequence<N>{});

  static bool resolve(Decoder& d, NodeRef tag, bool integers, std::size_t& index) {
    const Node& n = tag.node();
    if (n.kind == Kind::String) {
      const std::string_view name = tag.string();
      for (std::size_t i = 0; i < N; ++i) {
        if (form.tags[i].data() != nullptr && form.tags[i] == name) {
          index = i;
          return true;
        }
      }
      return d.fail(unknown_variant(name, std::span(named.first.data(), named.second)));
    }
    if (n.kind == Kind::Unsigned && integers) {
      if (n.u < N) {
        index = static_cast<std::size_t>(n.u);
        return true;
      }
      return d.fail(invalid_value(integer_text(n.u), index_expectation()));
    }
    return d.fail(invalid_type(tag, "variant identifier"));
  }

  static std::string index_expectation() {
    return "variant index 0 <= i < " + std::to_string(N);
  }

  // `skip`/`first`: set when this union is itself the payload of an enclosing one.
  static bool decode(Decoder& d, NodeRef node, T& out, std::string_view skip = {},
                     std::uint32_t first = 0) {
    const Node& n = node.node();
    const bool integers = form.integer_tags && d.takes_integer_tags(node);
    std::size_t index = 0;
    if (n.kind == Kind::Object) {
      bool found = false;
      for (NodeRef k = node.first_child(); k.index() < n.end;) {
        const NodeRef v = k.next();
        if (k.string() == form.tag && !(skip.data() != nullptr && k.string() == skip)) {
          if (found) return d.fail(duplicate_field(form.tag));
          found = true;
          if (!resolve(d, v, integers, index)) return false;
        }
        k = v.next();
      }
      if (!found) return d.fail(missing_field(form.tag));
      return decoders[index](d, node, out, form.tag, 0);
    }
    if (n.kind == Kind::Array && form.arrays) {
      if (n.size <= first) return d.fail(missing_field(form.tag));
      NodeRef e = node.first_child();
      for (std::uint32_t skipped = 0; skipped < first; ++skipped) e = e.next();
      if (!resolve(d, e, integers, index)) return false;
      return decoders[index](d, node, out, {}, first + 1);
    }
    return d.fail(invalid_type(node, "internally tagged enum " + std::string(form.name)));
  }

  static void encode(Writer& w, const T& value) {
    const V& v = as_variant(value);
    const std::string_view tag = form.tags[v.index()];
    std::visit([&](const auto& payload) {
      if (tag.data() == nullptr) {
        encode_value(w, payload);
        return;
      }
      w.begin_object();
      w.key(form.tag);
      w.string(tag);
      encode_flat(w, payload);
      w.end_object();
    }, v);
  }

  static void encode_members(Writer& w, const T& value) {
    const V& v = as_variant(value);
    w.key(form.tag);
    w.string(form.tags[v.index()]);
    std::visit([&](const auto& payload) { encode_flat(w, payload); }, v);
  }
};

// A union variant's payload, read from the members beside the tag (or the array elements
// after it).
template <typename T>
bool decode_flat(Decoder& d, NodeRef node, T& out, std::string_view skip, std::uint32_t first) {
  if constexpr (std::is_same_v<T, std::monostate>) {
    (void)out;
    (void)skip;
    if (node.kind() == Kind::Array && node.size() > first)
      return d.fail(invalid_length(node.size() - first, elements_in_sequence(0)));
    return true;
  } else if constexpr (Record<T>) {
    return RecordCodec<T>::decode(d, node, out, skip, first);
  } else if constexpr (TaggedUnion<T>) {
    return UnionCodec<T>::decode(d, node, out, skip, first);
  } else {
    static_assert(Record<T>, "a tagged union's variant holds a record, a union or nothing");
    return false;
  }
}

template <typename T>
void encode_flat(Writer& w, const T& value) {
  if constexpr (std::is_same_v<T, std::monostate>) {
    (void)w;
    (void)value;
  } else if constexpr (Record<T>) {
    RecordCodec<T>::encode_members(w, value);
  } else if constexpr (TaggedUnion<T>) {
    UnionCodec<T>::encode_members(w, value);
  } else {
    encode_value(w, value);
  }
}

// [Untagged unions]
template <typename T>
struct UntaggedCodec {
  using V = variant_of<T>;
  static constexpr std::size_t N = std::variant_size_v<V>;

  template <std::size_t I>
  static bool attempt(NodeRef node, T& out) {
    Decoder quiet;  // nested rules; the candidates' own failures are dropped
    std::variant_alternative_t<I, V> payload{};
    if (!decode_into(quiet, node, payload)) return false;
    as_variant(out).template emplace<I>(std::move(payload));
    return true;
  }

  static bool decode(Decoder& d, NodeRef node, T& out) {
    const bool matched = [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (attempt<I>(node, out) || ...);
    }(std::make_index_sequence<N>{});
    return matched || d.fail(no_untagged_variant(form_v<T>.name));
  }

  static void encode(Writer& w, const T& value) {
    std::visit([&](const auto& payload) { encode_value(w, payload); }, as_variant(value));
  }
};

}  // namespace detail

template <typename T>
bool decode_into(Decoder& d, NodeRef node, T& out) {
  using namespace detail;
  const Node& n = node.node();
  if constexpr (std::is_same_v<T, std::monostate>) {
    (void)out;
    return n.kind == Kind::Null || d.fail(invalid_type(node, "unit"));
  } else if constexpr (std::is_same_v<T, bool>) {
    if (n.kind != Kind::Bool) return d.fail(invalid_type(node, "a boolean"));
    out = n.boolean;
    return true;
  } else if constexpr (Integer<T>) {
    return decode_integer(d, node, out);
  } else if constexpr (std::is_floating_point_v<T>) {
    switch (n.kind) {
      case Kind::Unsigned: out = static_cast<T>(n.u); return true;
      case Kind::Signed: out = static_cast<T>(n.i); return true;
      case Kind::Float:
        if constexpr (std::is_same_v<T, float>) {
          out = nearest_float(node);
        } else {
          out = static_cast<T>(n.f);
        }
        return true;
      default: return d.fail(invalid_type(node, std::is_same_v<T, float> ? "f32" : "f64"));
    }
  } else if constexpr (StringType<T>) {
    return decode_string(d, node, out);
  } else if constexpr (std::is_same_v<T, Value>) {
    out = Value::from_node(node);
    return true;
  } else if constexpr (is_instance<T, std::optional>) {
    return decode_member(d, node, out);
  } else if constexpr (is_instance<T, std::vector>) {
    if (n.kind != Kind::Array) return d.fail(invalid_type(node, "a sequence"));
    out.clear();
    out.reserve(n.size);
    for (NodeRef e = node.first_child(); e.index() < n.end; e = e.next()) {
      if (!decode_into(d, e, out.emplace_back())) return false;
    }
    return true;
  } else if constexpr (MapType<T>) {
    if (n.kind != Kind::Object) return d.fail(invalid_type(node, "a map"));
    for (NodeRef k = node.first_child(); k.index() < n.end;) {
      const NodeRef v = k.next();
      typename T::mapped_type item{};
      if (!decode_into(d, v, item)) return false;
      typename T::key_type key{};
      (void)decode_string(d, k, key);
      out.insert_or_assign(std::move(key), std::move(item));
      k = v.next();
    }
    return true;
  } else if constexpr (Custom<T>) {
    return decode_json(Tag<T>{}, d, node, out);
  } else if constexpr (Record<T>) {
    return RecordCodec<T>::decode(d, node, out);
  } else if constexpr (Enumeration<T>) {
    return EnumCodec<T>::decode(d, node, out);
  } else if constexpr (TaggedUnion<T>) {
    return UnionCodec<T>::decode(d, node, out);
  } else if constexpr (Untagged<T>) {
    return UntaggedCodec<T>::decode(d, node, out);
  } else {
    static_assert(Record<T>, "no JSON form: declare describe_json(xjson::Tag<T>)");
    return false;
  }
}

template <typename T>
void encode_value(Writer& w, const T& value) {
  using namespace detail;
  if constexpr (std::is_same_v<T, std::monostate>) {
    (void)value;
    w.null();
  } else if constexpr (std::is_same_v<T, bool>) {
    w.boolean(value);
  } else if constexpr (Integer<T>) {
    if constexpr (std::is_signed_v<T>) {
      w.integer(static_cast<std::int64_t>(value));
    } else {
      w.integer(static_cast<std::uint64_t>(value));
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    w.number(value);
  } else if constexpr (StringType<T>) {
    w.string(value);
  } else if constexpr (std::is_same_v<T, Value>) {
    value.write(w);
  } else if constexpr (is_instance<T, std::optional>) {
    if (value.has_value()) {
      encode_value(w, *value);
    } else {
      w.null();
    }
  } else if constexpr (is_instance<T, std::vector>) {
    w.begin_array();
    for (const auto& item : value) encode_value(w, item);
    w.end_array();
  } else if constexpr (MapType<T>) {
    w.begin_object();
    for (const auto& [key, item] : value) {
      w.key(key);
      encode_value(w, item);
    }
    w.end_object();
  } else if constexpr (Custom<T>) {
    encode_json(Tag<T>{}, w, value);
  } else if constexpr (Record<T>) {
    w.begin_object();
    RecordCodec<T>::encode_members(w, value);
    w.end_object();
  } else if constexpr (Enumeration<T>) {
    EnumCodec<T>::encode(w, value);
  } else if constexpr (TaggedUnion<T>) {
    UnionCodec<T>::encode(w, value);
  } else if constexpr (Untagged<T>) {
    UntaggedCodec<T>::encode(w, value);
  } else {
    static_assert(Record<T>, "no JSON form: declare describe_json(xjson::Tag<T>)");
  }
}

// [Entry points]

// Reads `text` as one JSON document (tree.h's rules, `options` included) and decodes it as T.
template <typename T>
xstd::Result<T> decode(std::string_view text, ReadOptions options = {}) {
  xstd::Result<Tree> tree = parse(text, options);
  if (!tree) return std::move(tree).error();
  Decoder d(/*from_text=*/true);
  T out{};
  if (!decode_into(d, tree->root(), out)) return xstd::make_error(d.message());
  return out;
}

// Decodes a value nested in a tree (unions take integer tags).
template <typename T>
xstd::Result<T> decode(NodeRef node) {
  Decoder d;
  T out{};
  if (!decode_into(d, node, out)) return xstd::make_error(d.message());
  return out;
}

template <typename T>
std::string encode(const T& value) {
  std::string out;
  Writer w(out);
  encode_value(w, value);
  return out;
}

}  // namespace xjson

// A type whose codec is costly to compile (a large union and all it holds) compiles it once:
// its header declares XJSON_EXTERN_DECODE(T) and/or XJSON_EXTERN_ENCODE(T) at global scope, and
// one source file the XJSON_INSTANTIATE_ twin. T is fully qualified.
#define XJSON_EXTERN_DECODE(T) \
  extern template bool xjson::decode_into<T>(xjson::Decoder&, xjson::NodeRef, T&)
#define XJSON_EXTERN_ENCODE(T) \
  extern template void xjson::encode_value<T>(xjson::Writer&, const T&)
#define XJSON_INSTANTIATE_DECODE(T) \
  template bool xjson::decode_into<T>(xjson::Decoder&, xjson::NodeRef, T&)
#define XJSON_INSTANTIATE_ENCODE(T) \
  template void xjson::encode_value<T>(xjson::Writer&, const T&)

#pragma once
// debug_text: the one-line rendering of a wire value written into DEBUG log records.
//
// Every value renders by its kind: a record as `Name { field: value, … }`, an enumeration value
// as its variant name, a variant holding a value as `Name(value)`, a variant with fields like a
// record under the variant's name, optionals as `None` / `Some(value)`, lists as `[a, b]`, maps
// as `{k: v}`, texts quoted and escaped, JSON values as `Null`, `Bool(…)`, `Number(…)`,
// `String(…)`, `Array […]`, `Object {…}`.
//
// The walk reads the records' xjson forms; names come from there unless a type says otherwise
// through these hooks, found by argument-dependent lookup next to the type:
//   constexpr std::array<std::string_view, N> debug_variants(xjson::Tag<T>)
//       variant names of an enumeration (in the order of its form) or a union (in variant order);
//       without it an enumeration or tagged union derives them from its tags (in_progress →
//       InProgress, 1024x1024 → _1024x1024);
//   constexpr std::array<std::string_view, N> debug_fields(xjson::Tag<T>)
//       a record's field names where they differ from its JSON names;
//   constexpr std::array<std::size_t, N> debug_field_limits(xjson::Tag<T>)
//       per field, a character count texts are cut to (0: whole), to keep bulky payloads short;
//   constexpr std::array<bool, N> debug_secret_fields(xjson::Tag<T>)
//       per field, whether it holds a credential: rendered as "[redacted]" (presence and map
//       keys still show);
//   void debug_render(xjson::Tag<T>, std::string& out, const T& value)
//       a hand rendering, for types whose JSON form is hand-written or that have none.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "xjson/codec.h"
#include "xstd/shared_string.h"

namespace ai::provider::debug {

// A quoted, escaped text; cut to `max_chars` characters followed by "..." when it is longer
// (0: never cut).
void write_text(std::string& out, std::string_view text, std::size_t max_chars = 0);
void write_float(std::string& out, double value);
void write_float(std::string& out, float value);
void write_json(std::string& out, const xjson::Value& value);
// The variant name a tag reads as: snake_case to PascalCase, a leading digit behind "_".
std::string name_from_tag(std::string_view tag);

// The part of a form's name after its last "::" (struct variants are named "Union::Variant").
constexpr std::string_view short_name(std::string_view name) {
  const std::size_t at = name.rfind("::");
  return at == std::string_view::npos ? name : name.substr(at + 2);
}

namespace detail {

template <typename T>
concept HasVariants = requires { debug_variants(xjson::Tag<T>{}); };
template <typename T>
concept HasFields = requires { debug_fields(xjson::Tag<T>{}); };
template <typename T>
concept HasLimits = requires { debug_field_limits(xjson::Tag<T>{}); };
template <typename T>
concept HasSecrets = requires { debug_secret_fields(xjson::Tag<T>{}); };
template <typename T>
concept HandRendered = requires(std::string& out, const T& value) {
  debug_render(xjson::Tag<T>{}, out, value);
};

template <typename T>
std::string variant_name(std::size_t index, std::string_view tag) {
  if constexpr (HasVariants<T>) {
    return std::string(debug_variants(xjson::Tag<T>{})[index]);
  } else {
    return name_from_tag(tag);
  }
}

template <typename T>
void render(std::string& out, const T& value, std::size_t limit = 0);

template <typename T>
void render_secret(std::string& out, const T& value) {
  if constexpr (xjson::detail::is_instance<T, std::optional>) {
    if (!value) {
      out += "None";
    } else {
      out += "Some(", render_secret(out, *value), out += ')';
    }
  } else if constexpr (xjson::detail::MapType<T>) {
    out += '{';
    bool first = true;
    for (const auto& entry : value) {
      if (!first) out += ", ";
      first = false;
      render(out, entry.first), out += ": \"[redacted]\"";
    }
    out += '}';
  } else {
    out += "\"[redacted]\"";
  }
}

template <typename T>
void render_fields(std::string& out, std::string_view name, const T& value) {
  constexpr const auto& form = xjson::detail::form_v<T>;
  constexpr std::size_t n = std::tuple_size_v<std::remove_cvref_t<decltype(form.fields)>>;
  out += name;
  if constexpr (n == 0) {
    return;
  } else {
    out += " { ";
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         const auto& field = std::get<I>(form.fields);
         if constexpr (I > 0) out += ", ";
         if constexpr (HasFields<T>) {
           out += debug_fields(xjson::Tag<T>{})[I];
         } else {
           out += field.name;
         }
         out += ": ";
         std::size_t limit = 0;
         if constexpr (HasLimits<T>) limit = debug_field_limits(xjson::Tag<T>{})[I];
         bool secret = false;
         if constexpr (HasSecrets<T>) secret = debug_secret_fields(xjson::Tag<T>{})[I];
         if (secret) {
           render_secret(out, value.*(field.member));
         } else {
           render(out, value.*(field.member), limit);
         }
       }()),
       ...);
    }(std::make_index_sequence<n>{});
    out += " }";
  }
}

// One alternative of a union: bare, with named fields, or holding a value.
template <typename T, typename P>
void render_alternative(std::string& out, std::string_view name, const P& payload) {
  if constexpr (std::is_same_v<P, std::monostate>) {
    out += name;
  } else if constexpr (xjson::detail::Record<P>) {
    if constexpr (xjson::detail::form_v<P>.kind == std::string_view("struct variant")) {
      render_fields(out, name, payload);
    } else {
      out += name, out += '(', render(out, payload), out += ')';
    }
  } else {
    out += name, out += '(', render(out, payload), out += ')';
  }
}

template <typename P>
constexpr std::string_view untagged_name() {
  if constexpr (xjson::detail::StringType<P>) {
    return "String";
  } else if constexpr (std::is_same_v<P, bool>) {
    return "Boolean";
  } else if constexpr (std::is_arithmetic_v<P>) {
    return "Number";
  } else if constexpr (xjson::detail::Described<P>) {
    return short_name(xjson::detail::form_v<P>.name);
  } else {
    return "Value";
  }
}

template <typename T>
void render(std::string& out, const T& value, std::size_t limit) {
  using namespace xjson::detail;
  if constexpr (HandRendered<T>) {
    debug_render(xjson::Tag<T>{}, out, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    out += value ? "true" : "false";
  } else if constexpr (Integer<T>) {
    out += std::to_string(value);
  } else if constexpr (std::is_floating_point_v<T>) {
    write_float(out, value);
  } else if constexpr (StringType<T>) {
    write_text(out, std::string_view(value), limit);
  } else if constexpr (std::is_same_v<T, xjson::Value>) {
    write_json(out, value);
  } else if constexpr (is_instance<T, std::optional>) {
    if (!value) {
      out += "None";
    } else {
      out += "Some(", render(out, *value, limit), out += ')';
    }
  } else if constexpr (is_instance<T, std::vector>) {
    out += '[';
    bool first = true;
    for (const auto& item : value) {
      if (!first) out += ", ";
      first = false;
      render(out, item, limit);
    }
    out += ']';
  } else if constexpr (MapType<T>) {
    out += '{';
    bool first = true;
    for (const auto& [key, item] : value) {
      if (!first) out += ", ";
      first = false;
      render(out, key), out += ": ", render(out, item, limit);
    }
    out += '}';
  } else if constexpr (Record<T>) {
    render_fields(out, short_name(form_v<T>.name), value);
  } else if constexpr (Enumeration<T>) {
    constexpr const auto& form = form_v<T>;
    for (std::size_t i = 0; i < form.values.size(); ++i) {
      if (form.values[i] == value) {
        out += variant_name<T>(i, form.names[i]);
        return;
      }
    }
    out += "Unknown";
  } else if constexpr (TaggedUnion<T> || Untagged<T>) {
    const auto& v = as_variant(value);
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((v.index() == I ? [&] {
         using P = std::variant_alternative_t<I, variant_of<T>>;
         std::string name;
         if constexpr (HasVariants<T>) {
           name = debug_variants(xjson::Tag<T>{})[I];
         } else if constexpr (TaggedUnion<T>) {
           if constexpr (Record<P>) {
             if constexpr (form_v<P>.kind == std::string_view("struct variant")) {
               name = short_name(form_v<P>.name);
             } else {
               name = name_from_tag(form_v<T>.tags[I]);
             }
           } else {
             name = name_from_tag(form_v<T>.tags[I]);
           }
         } else {
           name = untagged_name<P>();
         }
         render_alternative<T>(out, name, std::get<I>(v));
       }() : void()),
       ...);
    }(std::make_index_sequence<std::variant_size_v<variant_of<T>>>{});
  } else {
    static_assert(Record<T>, "no diagnostic text: declare debug_render(xjson::Tag<T>, …)");
  }
}

}  // namespace detail

template <typename T>
void debug_text(std::string& out, const T& value) {
  detail::render(out, value);
}

template <typename T>
std::string debug_text(const T& value) {
  std::string out;
  detail::render(out, value);
  return out;
}

}  // namespace ai::provider::debug

// The rendering of a large wire type is compiled once, like its codec (xjson/codec.h): its
// header declares AI_DEBUG_EXTERN(T) at global scope, one source file AI_DEBUG_INSTANTIATE(T).
#define AI_DEBUG_EXTERN(T) \
  extern template void ai::provider::debug::detail::render<T>(std::string&, const T&, std::size_t)
#define AI_DEBUG_INSTANTIATE(T) \
  template void ai::provider::debug::detail::render<T>(std::string&, const T&, std::size_t)

namespace ai {
// The conversation content, cut to keep attachments and long texts out of the log.
struct ContentPart;
struct DeltaContent;
void debug_render(xjson::Tag<ContentPart>, std::string& out, const ContentPart& part);
void debug_render(xjson::Tag<DeltaContent>, std::string& out, const DeltaContent& content);
}  // namespace ai

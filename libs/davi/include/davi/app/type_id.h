#pragma once
// TypeId: the 128-bit identity of a type, the key of globals, events, entity types and window
// root views.
//
// `type_id<T>()` is stable for the life of the process: the high half hashes the type's name
// (so ids sort the same way in every run), the low half is the address of a per-type anchor (so
// two types whose names print alike still differ). `name` is for messages only.

#include <compare>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

#include "xstd/type_name.h"

namespace davi::app {

struct TypeId {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  friend bool operator==(const TypeId&, const TypeId&) = default;
  friend auto operator<=>(const TypeId&, const TypeId&) = default;
};

namespace detail {

constexpr std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

template <typename T>
struct TypeAnchor {
  static constexpr char anchor = 0;
};

}  // namespace detail

template <typename T>
TypeId type_id() {
  using U = std::remove_cvref_t<T>;
  return TypeId{detail::fnv1a(xstd::type_name<U>()),
                static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&detail::TypeAnchor<U>::anchor))};
}

}  // namespace davi::app

template <>
struct std::hash<davi::app::TypeId> {
  std::size_t operator()(const davi::app::TypeId& id) const noexcept {
    return static_cast<std::size_t>(id.high ^ (id.low * 0x9e3779b97f4a7c15ull));
  }
};

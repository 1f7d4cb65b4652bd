#pragma once
// TypeName<T>: the path of a type as messages show it — "davi::app::App", "i32".
//
// - Class, enum and other types are named by their qualified C++ name, read at compile time
//   from the compiler's function signature string (g++ and clang). Only the name is kept in
//   the binary, not the signature it was cut from.
// - bool, fixed-width integers, float and double take Rust's names (bool, i8…i64, u8…u64, f32,
//   f64), so a message that names such a type says "i32" on every compiler and platform,
//   never "int" or "long". Character types keep their C++ names.
// - A type may fix its own name by specialising the trait, next to its declaration (before
//   any use, or the program is ill-formed):
//     template <> struct xstd::TypeName<Foo> {
//       static constexpr std::string_view value = "x::Foo";
//     };
//
// Not normalised: template arguments keep the compiler's spelling ("davi::Slot<int>"; g++ and
// clang differ in anonymous namespaces and in some spacing), so only the outer path is the same
// on every compiler.

#include <array>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace xstd {
namespace detail {

#if !defined(__GNUC__) && !defined(__clang__)
#error "xstd/type_name.h reads __PRETTY_FUNCTION__ (g++ or clang)"
#endif

template <typename T>
constexpr std::string_view signature() {
  return __PRETTY_FUNCTION__;
}

// The signature of a probe type shows where the name sits: g++ writes
// "... signature() [with T = void; std::string_view = ...]", clang "... signature() [T = void]".
inline constexpr std::string_view kProbe = signature<void>();
inline constexpr std::size_t kNamePrefix = kProbe.find("void");
inline constexpr std::size_t kNameSuffix = kProbe.size() - kNamePrefix - 4;
static_assert(kNamePrefix != std::string_view::npos, "unknown __PRETTY_FUNCTION__ layout");

// The name copied out of the signature into an array of its own.
template <typename T>
struct PrettyName {
  static constexpr std::string_view signature = detail::signature<T>();
  static constexpr std::size_t size = signature.size() - kNamePrefix - kNameSuffix;
  static constexpr std::array<char, size> chars = [] {
    std::array<char, size> out{};
    for (std::size_t i = 0; i < size; ++i) out[i] = signature[kNamePrefix + i];
    return out;
  }();
  static constexpr std::string_view value{chars.data(), size};
};

template <typename T>
inline constexpr bool kIsCharacter =
    std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
    std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

template <typename T>
constexpr std::string_view default_type_name() {
  if constexpr (std::is_same_v<T, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<T, float>) {
    return "f32";
  } else if constexpr (std::is_same_v<T, double>) {
    return "f64";
  } else if constexpr (std::is_integral_v<T> && !kIsCharacter<T> && sizeof(T) <= 8) {
    // By width and sign, so long and long long (both 64-bit on LP64) are both i64.
    constexpr std::string_view kSigned[] = {"i8", "i16", "", "i32", "", "", "", "i64"};
    constexpr std::string_view kUnsigned[] = {"u8", "u16", "", "u32", "", "", "", "u64"};
    return std::is_signed_v<T> ? kSigned[sizeof(T) - 1] : kUnsigned[sizeof(T) - 1];
  } else {
    return PrettyName<T>::value;
  }
}

}  // namespace detail

// Specialise to override the derived name; `value` must be a constant std::string_view.
template <typename T>
struct TypeName {
  static constexpr std::string_view value = detail::default_type_name<T>();
};

// The name of T, ignoring const, volatile and references: messages name the type, not the access.
template <typename T>
constexpr std::string_view type_name() {
  return TypeName<std::remove_cvref_t<T>>::value;
}

}  // namespace xstd

#pragma once
// Keystrokes as key bindings write them, e.g. "ctrl-shift-left", "secondary-enter", "a->b".
//
// Grammar of one keystroke (pieces of a sequence are separated by white space): components
// joined by "-". Modifier words, any ASCII case, any order: ctrl, alt, shift, fn, secondary
// (= ctrl here), cmd / super / win (the platform key). The other component is the key, lower
// cased; a last component that is one capital letter also sets shift ("A" is shift-a).
// "key->char" names a key that types `char`. A trailing "-" is the minus key ("ctrl--").
// Modifiers alone name the first of shift, control, alt, platform, function as the key.
//
// Key names are the platform layer's: letters and digits, "space", "tab", "enter",
// "backspace", "delete", "escape", "insert", "home", "end", "pageup", "pagedown", "up", "down",
// "left", "right", "f1" to "f24", and punctuation by its character.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "davi/platform/keyboard.h"

namespace davi::keymap {

using platform::Keystroke;
using platform::Modifiers;

struct InvalidKeystrokeError {
  std::string keystroke;  // the piece that failed to parse
  friend bool operator==(const InvalidKeystrokeError&, const InvalidKeystrokeError&) = default;
};
// `InvalidKeystrokeError { keystroke: "a-b" }`
std::string debug_text(const InvalidKeystrokeError& error);

// A parsed value or the piece that failed.
template <typename T>
class ParseResult {
 public:
  ParseResult(T value) : v_(std::move(value)) {}                   // NOLINT: implicit
  ParseResult(InvalidKeystrokeError error) : v_(std::move(error)) {}  // NOLINT: implicit
  explicit operator bool() const { return v_.index() == 0; }
  T& operator*() { return std::get<0>(v_); }
  const T& operator*() const { return std::get<0>(v_); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const InvalidKeystrokeError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, InvalidKeystrokeError> v_;
};

// A binding's keystroke with the form that shows it to the user.
struct BindingKeystroke {
  Keystroke keystroke;
  std::string display_key;
  Modifiers display_modifiers;

  // The binding fires on `typed`: the typed character names the binding's key (without
  // modifiers), or modifiers and key are equal.
  bool matches(const Keystroke& typed) const;
  friend bool operator==(const BindingKeystroke&, const BindingKeystroke&) = default;
};

using KeystrokeSequence = std::vector<BindingKeystroke>;

struct KeystrokeSequenceHash {
  std::size_t operator()(const KeystrokeSequence& sequence) const noexcept;
};

// The key name of modifiers pressed alone: the first set of shift, control, alt, platform,
// function; none without modifiers.
std::optional<std::string_view> lone_modifier_key(const Modifiers& modifiers);

// One keystroke's text.
ParseResult<Keystroke> parse_keystroke(std::string_view text);

// Maps a parsed keystroke to a binding keystroke; the identity mapper copies key and modifiers.
using KeystrokeMapper = BindingKeystroke (*)(Keystroke keystroke, bool use_key_equivalents);
BindingKeystroke identity_mapper(Keystroke keystroke, bool use_key_equivalents);

ParseResult<KeystrokeSequence> parse_keystroke_sequence(
    std::string_view text, bool use_key_equivalents = false, KeystrokeMapper mapper = identity_mapper);

// The text form parse_keystroke reads back to the same keystroke: modifiers in the order
// ctrl, alt, shift, win, fn, then the key ("ctrl-shift-left", "a->b"). The one keystroke no
// text names is the minus key with a key character ("a->b--" parses to it).
std::string keystroke_text(const Keystroke& keystroke);
// What menus and hints show: "Ctrl+Shift+Left", "Win+C", "Alt+F4", "Ctrl+-".
std::string display_text(const BindingKeystroke& keystroke);
std::string display_text(std::span<const BindingKeystroke> sequence);

}  // namespace davi::keymap

#pragma once
// Keys as they cross the seam: modifier state, one key press, its layout-mapped form, and the
// keyboard layout and key mapper the platform answers.

#include <optional>
#include <string>

namespace davi::platform {

// Five flags in this order. `platform` is the Windows key (Command elsewhere).
struct Modifiers {
  bool control = false;
  bool alt = false;
  bool shift = false;
  bool platform = false;
  bool function = false;

  bool modified() const noexcept { return control || alt || shift || platform || function; }
  // Exactly one flag set.
  bool is_single() const noexcept {
    return (int{control} + int{alt} + int{shift} + int{platform} + int{function}) == 1;
  }
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// One key press: the modifiers held, the key's name ("a", "enter", "f5") and, when the press
// types text, that text ("A" for shift-a).
struct Keystroke {
  Modifiers modifiers;
  std::string key;
  std::optional<std::string> key_char;
  friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// A binding's keystroke rewritten for the current layout, with the form menus and hints show.
struct MappedKeystroke {
  Keystroke keystroke;  // to match key bindings against
  std::string display_key;
  Modifiers display_modifiers;
  friend bool operator==(const MappedKeystroke&, const MappedKeystroke&) = default;
};

class PlatformKeyboardLayout {
 public:
  virtual ~PlatformKeyboardLayout() = default;
  virtual std::string id() const = 0;
  virtual std::string name() const = 0;
};

class PlatformKeyboardMapper {
 public:
  virtual ~PlatformKeyboardMapper() = default;
  // `use_key_equivalents`: map through the US key-equivalent table instead of the layout.
  virtual MappedKeystroke map_key_equivalent(Keystroke keystroke, bool use_key_equivalents) const = 0;
  // The set's second slot; no platform answers anything.
  virtual std::optional<std::string> absent_mapper_query() const { return std::nullopt; }
};

void debug_fmt(std::string& out, const Modifiers& modifiers);
void debug_fmt(std::string& out, const Keystroke& keystroke);

}  // namespace davi::platform

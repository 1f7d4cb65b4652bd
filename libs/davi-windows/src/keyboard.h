#pragma once
// Keys on Windows: virtual keys to keystrokes (names, typed characters), the modifiers held, the
// layout mapper that rewrites US-keyboard bindings for the current layout, and where the caret of
// an input-method composition goes.

#include "win32.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "davi/platform/keyboard.h"

namespace davi_windows {

using davi::platform::Keystroke;
using davi::platform::Modifiers;

struct KeyPress {
  Keystroke keystroke;
  // The character comes from a dead key, or Ctrl, Alt or a Windows key change what the key types
  // (AltGr): the focused element should take the text rather than a binding.
  bool text_input_preferred = false;
};

// What keystrokes ask of the keyboard layout: the system's active layout, or a table in tests.
class KeyboardLayoutQueries {
 public:
  virtual ~KeyboardLayoutQueries() = default;
  // ToUnicode's contract: units written, negative for a dead key, 0 for none.
  virtual int to_unicode(UINT vk, UINT scan, const BYTE* state, wchar_t* buffer, int size, UINT flags) const = 0;
  // MapVirtualKeyW's contract.
  virtual UINT map_virtual_key(UINT code, UINT map_type) const = 0;
};
const KeyboardLayoutQueries& system_keyboard_layout();

// GetKeyState of Ctrl, Alt, Shift and either Windows key; `function` is always false.
Modifiers current_modifiers();
bool is_modifier_key(WORD vk);

// Named keys ("enter", "f5"), else the layout's character: with shift held, the OEM and digit
// keys are named by what they type shifted ("!" with `shift` cleared). None: the key is ignored.
// `keyboard_state` is GetKeyboardState's; none when it could not be read (no character then).
std::optional<KeyPress> key_to_keystroke(WORD vk, LPARAM lparam, Modifiers modifiers,
                                         const BYTE* keyboard_state,
                                         const KeyboardLayoutQueries& layout = system_keyboard_layout());
// What the key types without modifiers ("A" to "Z" lowered); none when nothing printable.
std::optional<std::string> unshifted_text(WORD vk, const KeyboardLayoutQueries& layout = system_keyboard_layout());
// What the key types with shift alone; a dead key answers its accent.
std::optional<std::string> shifted_text(WORD vk, UINT scan,
                                        const KeyboardLayoutQueries& layout = system_keyboard_layout());

// The caret of a composition of `units` UTF-16 units, from its cursor position (GCS_CURSORPOS, when
// the message carries one) and its attribute bytes (GCS_COMPATTR; empty when there are none or
// they could not be read): at the cursor while the character there or just before it is still
// being typed (ATTR_INPUT), else at the end. None for an empty composition or without a cursor.
std::optional<std::size_t> composition_caret(std::size_t units, bool cursor_given, LONG cursor,
                                             std::span<const BYTE> attributes);

class WindowsKeyboardMapper final : public davi::platform::PlatformKeyboardMapper {
 public:
  // Learns the layout active now; a layout change needs a new mapper.
  explicit WindowsKeyboardMapper(const KeyboardLayoutQueries& layout = system_keyboard_layout());
  davi::platform::MappedKeystroke map_key_equivalent(Keystroke keystroke,
                                                     bool use_key_equivalents) const override;

 private:
  struct Typed {
    WORD vk;
    bool shifted;
  };
  std::unordered_map<std::string, Typed> character_to_key_;
  std::unordered_map<WORD, std::string> unshifted_;
  std::unordered_map<WORD, std::string> shifted_;
};


}  // namespace davi_windows

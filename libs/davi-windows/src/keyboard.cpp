/*
 * Turns Windows key presses into named keystrokes and rewrites key bindings for a keyboard layout.
 * key_to_keystroke names a pressed key and works out the text it types, while
 * WindowsKeyboardMapper probes the layout once, at construction, and afterwards answers from its
 * tables. Both use unshifted_text and shifted_text, and both spell a shifted digit or punctuation
 * key as the character it types, with shift cleared, so that a mapped binding can equal a typed
 * keystroke. Layout questions go through KeyboardLayoutQueries, so a substitute can stand in for
 * the system. composition_caret is separate and places the caret within input-method text.
 */
#include "keyboard.h"

#include <array>
#include <span>

#include <fmt/format.h>

#include "util.h"
#include "logs.h"
#include "xlog/log.h"

namespace davi_windows {

namespace {


// GetKeyState sets the high bit of its SHORT while the key is held, which makes the value
// negative; the low bit is only the toggle state.
bool down(int vk) { return GetKeyState(vk) < 0; }

// Refuses the control ranges 0x00-0x1F and 0x7F-0x9F. Ctrl+A, for instance, types U+0001 and so
// yields no text.
bool printable(char32_t c) { return c >= 0x20 && !(c >= 0x7F && c <= 0x9F); }

// The first code point of valid UTF-16, or none.
std::optional<char32_t> first_code_point(std::wstring_view units) {
  if (units.empty()) return std::nullopt;
  const auto u = static_cast<char16_t>(units[0]);
  if (u >= 0xD800 && u <= 0xDBFF) {
    if (units.size() < 2) return std::nullopt;
    const auto low = static_cast<char16_t>(units[1]);
    if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
    // Joins a surrogate pair: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    return 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{low} - 0xDC00);
  }
  if (u >= 0xDC00 && u <= 0xDFFF) return std::nullopt;
  return char32_t{u};
}

std::optional<std::string> named_key(WORD vk) {
  switch (vk) {
    case VK_BACK: return "backspace";
    case VK_TAB: return "tab";
    case VK_RETURN: return "enter";
    case VK_ESCAPE: return "escape";
    case VK_SPACE: return "space";
    case VK_PRIOR: return "pageup";
    case VK_NEXT: return "pagedown";
    case VK_END: return "end";
    case VK_HOME: return "home";
    case VK_LEFT: return "left";
    case VK_UP: return "up";
    case VK_RIGHT: return "right";
    case VK_DOWN: return "down";
    case VK_INSERT: return "insert";
    case VK_DELETE: return "delete";
    case VK_APPS: return "menu";
    case VK_BROWSER_BACK: return "back";
    case VK_BROWSER_FORWARD: return "forward";
    default: break;
  }
  if (vk >= VK_F1 && vk <= VK_F24) return fmt::format("f{}", vk - VK_F1 + 1);
  return std::nullopt;
}

// Keys whose name with shift held is what they type shifted.
bool has_shifted_name(WORD vk) {
  // Covers the same 24 keys as kMappedKeys. Keep the two in step, or typed keystrokes and mapped
  // bindings would spell the same shifted key differently.
  return (vk >= 0xBA && vk <= 0xC1) || (vk >= 0xDB && vk <= 0xDF) || vk == 0xE2 ||
         (vk >= '0' && vk <= '9');
}

// The 24 keys whose characters differ between layouts, in the order their entries are learnt.
constexpr std::array<WORD, 24> kMappedKeys = {0xC0, 0xBD, 0xBB, 0xDB, 0xDC, 0xDD, 0xBA, 0xDE,
                                              0xBC, 0xBE, 0xBF, 0xE2, 0xDF, 0xC1, '0', '1',
                                              '2',  '3',  '4',  '5',  '6',  '7',  '8', '9'};

// What each key types on a US keyboard, without and with shift.
struct UsKey {
  WORD vk;
  const char* plain;
  const char* shifted;
};
// No text occurs twice here, so the first match in us_key_for is the only one.
constexpr std::array<UsKey, 21> kUsKeys = {{{0xC0, "`", "~"},  {'1', "1", "!"},   {'2', "2", "@"},
                                            {'3', "3", "#"},   {'4', "4", "$"},   {'5', "5", "%"},
                                            {'6', "6", "^"},   {'7', "7", "&"},   {'8', "8", "*"},
                                            {'9', "9", "("},   {'0', "0", ")"},   {0xBD, "-", "_"},
                                            {0xBB, "=", "+"},  {0xDB, "[", "{"},  {0xDD, "]", "}"},
                                            {0xDC, "\\", "|"}, {0xBA, ";", ":"},  {0xDE, "'", "\""},
                                            {0xBC, ",", "<"},  {0xBE, ".", ">"},  {0xBF, "/", "?"}}};

std::optional<std::pair<WORD, bool>> us_key_for(const std::string& text) {
  for (const auto& key : kUsKeys) {
    if (text == key.plain) return std::pair{key.vk, false};
    if (text == key.shifted) return std::pair{key.vk, true};
  }
  return std::nullopt;
}

std::string debug(const Keystroke& keystroke) {
  std::string out;
  davi::platform::debug_fmt(out, keystroke);
  return out;
}

class SystemKeyboardLayout final : public KeyboardLayoutQueries {
 public:
  int to_unicode(UINT vk, UINT scan, const BYTE* state, wchar_t* buffer, int size, UINT flags) const override {
    return ToUnicode(vk, scan, state, buffer, size, flags);
  }
  UINT map_virtual_key(UINT code, UINT map_type) const override { return MapVirtualKeyW(code, map_type); }
};

}  // namespace

const KeyboardLayoutQueries& system_keyboard_layout() {
  static const SystemKeyboardLayout layout;
  return layout;
}

Modifiers current_modifiers() {
  // Control, Alt and Shift have codes that cover both sides; the Windows key has none, so left and
  // right are tested separately.
  return Modifiers{down(VK_CONTROL), down(VK_MENU), down(VK_SHIFT), down(VK_LWIN) || down(VK_RWIN),
                   false};
}

bool is_modifier_key(WORD vk) {
  return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN ||
         vk == VK_LMENU || vk == VK_RMENU;
}

std::optional<std::string> unshifted_text(WORD vk, const KeyboardLayoutQueries& layout) {
  const UINT mapped = layout.map_virtual_key(vk, MAPVK_VK_TO_CHAR);
  if (mapped == 0) return std::nullopt;
  // For a dead key the mapping sets the top bit of the 32-bit value; the mask drops that flag and
  // keeps the character.
  wchar_t unit = static_cast<wchar_t>(mapped & 0xFFFF);
  if (unit >= 0xD800 && unit <= 0xDFFF) return std::nullopt;
  // The mapping reports the letters A to Z in upper case, but an unshifted key is named in lower
  // case.
  if (unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
  return from_wide(std::wstring_view(&unit, 1));
}

std::optional<std::string> shifted_text(WORD vk, UINT scan, const KeyboardLayoutQueries& layout) {
  BYTE state[256] = {};
  state[VK_SHIFT] = 0x80;
  wchar_t buffer[8] = {};
  // Only shift is marked as held, whatever the user is really holding. Bit 2 of the flags asks
  // ToUnicode to leave the keyboard state alone, so that probing a dead key does not alter the
  // character typed next.
  const int n = layout.to_unicode(vk, scan & 0xFF, state, buffer, 8, 5);
  if (n == 0) return std::nullopt;
  const std::wstring_view units(buffer, static_cast<std::size_t>(n < 0 ? -n : n));
  auto text = from_wide(units);
  if (!text || text->empty()) return std::nullopt;
  if (n > 0) {
    const auto first = first_code_point(units);
    if (!first || !printable(*first)) return std::nullopt;
  }
  return text;
}

std::optional<KeyPress> key_to_keystroke(WORD vk, LPARAM lparam, Modifiers modifiers,
                                         const BYTE* state, const KeyboardLayoutQueries& layout) {
  std::optional<std::string> key_char;
  bool text_input_preferred = false;
  // Without a state the keystroke still gets its name, but no text, and text input is not
  // preferred.
  if (state) {
    const UINT scan = HIWORD(lparam);
    wchar_t buffer[8] = {};
    const int n = layout.to_unicode(vk, scan, state, buffer, 8, 4);
    // ToUnicode returns a negative count for a dead key and leaves its standalone accent in the
    // buffer.
    const bool dead = n < 0;
    if (n != 0) {
      const std::wstring_view units(buffer, static_cast<std::size_t>(dead ? -n : n));
      const auto text = from_wide(units);
      const auto first = first_code_point(units);
      if (!text || text->empty() || !first || !printable(*first)) {
        text_input_preferred = dead;
      } else if (dead) {
        key_char = text;
        text_input_preferred = true;
      } else {
        key_char = text;
        const bool chorded = (state[VK_LWIN] & 0x80) || (state[VK_CONTROL] & 0x80) ||
                             (state[VK_MENU] & 0x80) || (state[VK_RWIN] & 0x80);
        // Decodes the key again without Ctrl, Alt and Windows but with shift kept. A different
        // result shows that those modifiers took part in the character: on a German layout AltGr+Q
        // types "@" but Q alone types "q", so text input is preferred. If the results agree, it is
        // not.
        if (chorded) {
          BYTE plain[256];
          std::copy(state, state + 256, std::begin(plain));
          for (int cleared : {VK_CONTROL, VK_MENU, VK_LWIN, VK_RWIN, VK_LCONTROL, VK_RCONTROL,
                              VK_LMENU, VK_RMENU})
            plain[cleared] = 0;
          wchar_t again[8] = {};
          const int m = layout.to_unicode(vk, scan, plain, again, 8, 4);
          text_input_preferred =
              !(m == n && std::equal(buffer, buffer + (n < 0 ? -n : n), again));
        }
      }
    }
  }

  std::optional<std::string> key = named_key(vk);
  if (!key) {
    // The character already implies shift, so on a US layout Shift+1 becomes "!" without shift,
    // while Shift+A stays "a" with shift. modifiers is a copy, so the caller's value is untouched.
    if (modifiers.shift && has_shifted_name(vk)) {
      key = shifted_text(vk, HIWORD(lparam), layout);
      modifiers.shift = false;
    } else {
      key = unshifted_text(vk, layout);
    }
  }
  if (!key) return std::nullopt;
  return KeyPress{Keystroke{modifiers, std::move(*key), std::move(key_char)}, text_input_preferred};
}

// Learns what each mapped key types, in both directions. When two keys type the same text, the
// later one in kMappedKeys takes over its character_to_key_ entry, so the order of that array
// matters.
WindowsKeyboardMapper::WindowsKeyboardMapper(const KeyboardLayoutQueries& layout) {
  for (const WORD vk : kMappedKeys) {
    if (auto unshifted = unshifted_text(vk, layout)) {
      // Copies the text as the lookup key before the next statement moves it away.
      character_to_key_[*unshifted] = Typed{vk, false};
      unshifted_[vk] = std::move(*unshifted);
    }
    const UINT scan = layout.map_virtual_key(vk, MAPVK_VK_TO_VSC);
    // A key without a scan code keeps its unshifted entry but gets no shifted one.
    if (scan == 0) continue;
    if (auto shifted = shifted_text(vk, scan, layout)) {
      character_to_key_[*shifted] = Typed{vk, true};
      shifted_[vk] = std::move(*shifted);
    }
  }
}

// Finds the key behind the binding's text, then spells it the way key_to_keystroke would report
// it. On a US layout both Ctrl+{ and Ctrl+Shift+[ come out as "{" with Ctrl alone, and both are
// displayed as Ctrl+Shift+[.
davi::platform::MappedKeystroke WindowsKeyboardMapper::map_key_equivalent(
    Keystroke keystroke, bool use_key_equivalents) const {
  std::optional<Typed> typed;
  if (use_key_equivalents) {
    // The text is read as a US key position: "{" means 0xDB with shift, whatever that key types on
    // the current layout.
    if (const auto us = us_key_for(keystroke.key)) typed = Typed{us->first, us->second};
  } else if (const auto it = character_to_key_.find(keystroke.key); it != character_to_key_.end()) {
    typed = it->second;
  }
  // Named keys such as "enter" are in neither table and pass through as they came, shift included.
  if (!typed) {
    std::string display_key = keystroke.key;
    const Modifiers display_modifiers = keystroke.modifiers;
    return {std::move(keystroke), std::move(display_key), display_modifiers};
  }

  const auto unchanged = [](Keystroke k) {
    std::string display_key = k.key;
    const Modifiers display_modifiers = k.modifiers;
    return davi::platform::MappedKeystroke{std::move(k), std::move(display_key), display_modifiers};
  };
  const bool had_shift = keystroke.modifiers.shift;
  // This only warns. The text already implies shift, so Shift+{ goes on to map just as { does.
  if (typed->shifted && had_shift)
    kKeyboardLog.warn("Keystroke '{}' has both shift and a shifted key, this is likely a bug", debug(keystroke));
  keystroke.modifiers.shift = false;
  // This can miss, because with use_key_equivalents the key comes from the US table and not from
  // what this layout supplied.
  const auto unshifted = unshifted_.find(typed->vk);
  if (unshifted == unshifted_.end()) {
    kKeyboardLog.error("Failed to map key equivalent '{}' to a valid key", debug(keystroke));
    return unchanged(std::move(keystroke));
  }
  if (!typed->shifted && !had_shift) {
    keystroke.key = unshifted->second;
    return unchanged(std::move(keystroke));
  }
  const auto shifted = shifted_.find(typed->vk);
  if (shifted == shifted_.end()) {
    kKeyboardLog.error("Failed to map keystroke {} with virtual key '{}' to a shifted key", debug(keystroke),
               typed->vk);
    return unchanged(std::move(keystroke));
  }
  keystroke.key = shifted->second;
  Modifiers display_modifiers = keystroke.modifiers;
  display_modifiers.shift = true;
  return {std::move(keystroke), unshifted->second, display_modifiers};
}

// Keeps the given cursor when it is on or just after a unit still being typed, and otherwise falls
// back to the end of the text. With three ATTR_INPUT units and cursor 3, index 3 is out of range
// but index 2 matches, so the answer is 3. With three converted units, cursor 1 also gives 3.
std::optional<std::size_t> composition_caret(std::size_t units, bool cursor_given, LONG cursor,
                                             std::span<const BYTE> attributes) {
  if (units == 0 || !cursor_given) return std::nullopt;
  // An index outside the attributes is not being typed.
  const auto typing_at = [&](LONG at) {
    return at >= 0 && static_cast<std::size_t>(at) < attributes.size() &&
           attributes[static_cast<std::size_t>(at)] == ATTR_INPUT;
  };
  // A negative cursor fails both tests, so the cast only sees values from zero to
  // attributes.size().
  if (typing_at(cursor) || (cursor > 0 && typing_at(cursor - 1)))
    return static_cast<std::size_t>(cursor);
  return units;
}

}  // namespace davi_windows

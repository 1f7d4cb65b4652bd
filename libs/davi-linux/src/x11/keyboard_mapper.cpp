/*
 * Translates the character of a key binding into the one the active layout types on the same
 * physical key. The constructor asks the connection for the text of a fixed set of keys and fills
 * one map from character to key and two from key to character. Mapping then goes from character to
 * key and shift level, through the US table or through the layout's own map, and back to a
 * character. A keystroke that finds no key is returned as it came.
 */
#include "x11/keyboard_mapper.h"

#include <array>

#include "x11/x11_log.h"
#include "xlog/log.h"

namespace davi_linux::x11 {

namespace {

using detail::kLog;

// The keys whose characters differ between layouts, by position (evdev key codes), with what a
// US layout types on them without and with shift. Later keys win where two type one character.
struct UsKey {
  xcb_keycode_t key;
  const char* unshifted;
  const char* shifted;
};
// The order matters: "<" is on key 59 with shift and on key 94 without, and being listed later, 94
// wins.
constexpr std::array<UsKey, 22> kUsKeys = {{
    {49, "`", "~"}, {20, "-", "_"}, {21, "=", "+"},  {34, "[", "{"}, {51, "\\", "|"},
    {35, "]", "}"}, {47, ";", ":"}, {48, "'", "\""}, {59, ",", "<"}, {60, ".", ">"},
    {61, "/", "?"}, {94, "<", ">"}, {19, "0", ")"},  {10, "1", "!"}, {11, "2", "@"},
    {12, "3", "#"}, {13, "4", "$"}, {14, "5", "%"},  {15, "6", "^"}, {16, "7", "&"},
    {17, "8", "*"}, {18, "9", "("},
}};

// The display fields are copied before the keystroke is moved from.
davi::platform::MappedKeystroke unchanged(davi::platform::Keystroke keystroke) {
  davi::platform::MappedKeystroke mapped;
  mapped.display_key = keystroke.key;
  mapped.display_modifiers = keystroke.modifiers;
  mapped.keystroke = std::move(keystroke);
  return mapped;
}

std::string debug_of(const davi::platform::Keystroke& keystroke) {
  std::string out;
  debug_fmt(out, keystroke);
  return out;
}

}  // namespace

X11KeyboardMapper::X11KeyboardMapper(const Connection& connection) {
  for (const UsKey& us : kUsKeys) {
    // Keys for which the layout has no text are left out of the maps, so later lookups must allow
    // for a missing entry.
    if (const std::string u = connection.key_text(us.key, false); !u.empty()) {
      character_to_key_[u] = {us.key, false};
      unshifted_[us.key] = u;
    }
    if (const std::string s = connection.key_text(us.key, true); !s.empty()) {
      character_to_key_[s] = {us.key, true};
      shifted_[us.key] = s;
    }
  }
}

davi::platform::MappedKeystroke X11KeyboardMapper::map_key_equivalent(
    davi::platform::Keystroke keystroke, bool use_key_equivalents) const {
  std::optional<Typed> typed;
  if (use_key_equivalents) {
    // No early exit, so that the last match in the table wins. On a German layout "[" gives key
    // 34, which types "ü" there.
    for (const UsKey& us : kUsKeys) {
      if (keystroke.key == us.unshifted) typed = Typed{us.key, false};
      if (keystroke.key == us.shifted) typed = Typed{us.key, true};
    }
  } else if (const auto found = character_to_key_.find(keystroke.key);
             found != character_to_key_.end()) {
    typed = found->second;
  }
  if (!typed) return unchanged(std::move(keystroke));

  // Shift is taken out of the modifiers because the result expresses it through the shifted
  // character.
  const bool had_shift = std::exchange(keystroke.modifiers.shift, false);
  if (typed->shifted && had_shift) {
    kLog.warn("Keystroke '{}' has both shift and a shifted key, this is likely a bug",
              debug_of(keystroke));
  }
  const auto unshifted = unshifted_.find(typed->key);
  if (unshifted == unshifted_.end()) {
    kLog.error("Failed to map key equivalent '{}' to a valid key", debug_of(keystroke));
    return unchanged(std::move(keystroke));
  }
  davi::platform::MappedKeystroke mapped;
  mapped.display_key = unshifted->second;
  mapped.display_modifiers = keystroke.modifiers;
  // With "{" on a German layout the keystroke becomes "Ü" without shift, while menus show "ü" with
  // shift.
  if (typed->shifted || had_shift) {
    const auto shifted = shifted_.find(typed->key);
    if (shifted == shifted_.end()) {
      kLog.error("Failed to map keystroke {} with key code '{}' to a shifted key",
                 debug_of(keystroke), typed->key);
      return unchanged(std::move(keystroke));
    }
    keystroke.key = shifted->second;
    mapped.display_modifiers.shift = true;
  } else {
    keystroke.key = unshifted->second;
  }
  mapped.keystroke = std::move(keystroke);
  return mapped;
}

}  // namespace davi_linux::x11

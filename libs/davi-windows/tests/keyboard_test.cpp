// Keystrokes and the layout mapper on a German layout, given as a table of what its keys type
// (wine keeps the X server's layout, so the real one cannot be switched to there).

#include "keyboard.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace davi_windows {
namespace {

constexpr WORD kAcute = 0xDD;     // VK_OEM_6 on German: the dead acute accent
constexpr WORD kSharpS = 0xDB;    // VK_OEM_4 on German: ß
// The top bit with which MapVirtualKey marks a dead key when it is asked for a key's character.
constexpr UINT kDeadKey = 0x80000000;

// The keys of the German (00000407) layout these tests press.
class GermanLayout final : public KeyboardLayoutQueries {
 public:
  // Answers as ToUnicode does: 0 for no character, 1 for one character in the buffer, -1 for a
  // dead key. The modifiers are read from the high bit of the state bytes, so the caller's state
  // array decides the result.
  int to_unicode(UINT vk, UINT, const BYTE* state, wchar_t* buffer, int, UINT) const override {
    const bool shift = state[VK_SHIFT] & 0x80;
    const bool altgr = (state[VK_CONTROL] & 0x80) && (state[VK_MENU] & 0x80);
    // AltGr has the control bit set as well, so it is taken out here. Otherwise AltGr+E would give
    // a control character in place of the euro sign.
    const bool control = (state[VK_CONTROL] & 0x80) && !altgr;
    const auto it = keys_.find(vk);
    if (it == keys_.end()) return 0;
    const Key& key = it->second;
    if (altgr) {
      if (!key.altgr) return 0;
      buffer[0] = key.altgr;
      return 1;
    }
    if (control) {
      if (vk < 'A' || vk > 'Z') return 0;
      // Control with a letter gives the control characters from 1 on: E is the fifth letter and
      // gives 5. The code under test has to treat that as nothing printable.
      buffer[0] = static_cast<wchar_t>(vk - 'A' + 1);
      return 1;
    }
    // A dead key writes its accent too; just the return value of -1 tells that it waits for
    // another key.
    buffer[0] = shift ? key.shifted : key.plain;
    return key.dead ? -1 : 1;
  }
  // Takes a virtual key for both kinds of query. The scan code is made up, 'E' (0x45) giving
  // 0x145, so that it is not 0, which would mean that the key has none. The other queries answer
  // the key's unshifted character.
  UINT map_virtual_key(UINT code, UINT map_type) const override {
    const auto it = keys_.find(code);
    if (it == keys_.end()) return 0;
    if (map_type == MAPVK_VK_TO_VSC) return code + 0x100;
    const wchar_t c = it->second.plain;
    // MapVirtualKey answers letters in upper case, so the table's "e" is reported as "E" and the
    // caller has to lower it again.
    const UINT upper = c >= L'a' && c <= L'z' ? static_cast<UINT>(c - L'a' + L'A') : c;
    return upper | (it->second.dead ? kDeadKey : 0);
  }

 private:
  // What one key types in each state. An altgr of 0 means that AltGr types nothing there.
  struct Key {
    wchar_t plain;
    wchar_t shifted;
    wchar_t altgr = 0;
    bool dead = false;
  };
  // Keys left out have neither a character nor a scan code here. The tests use that: F5 must get
  // its name without the layout, and 0xE2 must be ignored.
  std::map<UINT, Key> keys_ = {
      {'E', {L'e', L'E', L'\u20AC'}}, {'Q', {L'q', L'Q', L'@'}},      {'1', {L'1', L'!'}},
      {'3', {L'3', L'\u00A7'}},       {'7', {L'7', L'/', L'{'}},      {'0', {L'0', L'='}},
      {kSharpS, {L'\u00DF', L'?', L'\\'}}, {kAcute, {L'\u00B4', L'`', 0, true}},
      {0xBF, {L'#', L'\''}},          {0xBB, {L'+', L'*', L'~'}},
  };
};

// The 256 key states as Windows keeps them, where 0x80 means down. The general key and one side
// are set together, as for a real press; alt takes the right side, where AltGr is.
struct State {
  BYTE keys[256] = {};
  State(bool shift, bool control, bool alt) {
    if (shift) keys[VK_SHIFT] = keys[VK_LSHIFT] = 0x80;
    if (control) keys[VK_CONTROL] = keys[VK_LCONTROL] = 0x80;
    if (alt) keys[VK_MENU] = keys[VK_RMENU] = 0x80;
  }
};

TEST(Keystrokes, OnAGermanLayout) {
  const GermanLayout german;
  struct Case {
    const char* name;
    WORD vk;
    bool shift, control, alt;
    const char* key;
    const char* key_char;  // null: none
    bool prefers_text;
    bool shift_in_keystroke;
  };
  // The key names the binding and key_char is what would be typed. Shift+3 is named by its
  // character and loses shift, while Shift+E keeps both its letter and shift. AltGr and dead keys
  // prefer text, so that typing wins over a binding.
  const Case cases[] = {
      {"AltGr+E types the euro sign", 'E', false, true, true, "e", "\xE2\x82\xAC", true, false},
      {"AltGr+Q types the at sign", 'Q', false, true, true, "q", "@", true, false},
      {"Ctrl+E types nothing printable", 'E', false, true, false, "e", nullptr, false, false},
      {"Shift+3 is named by the section sign", '3', true, false, false, "\xC2\xA7", "\xC2\xA7", false, false},
      {"Shift+E keeps its letter and shift", 'E', true, false, false, "e", "E", false, true},
      {"the sharp s key", kSharpS, false, false, false, "\xC3\x9F", "\xC3\x9F", false, false},
      {"the dead acute accent prefers text", kAcute, false, false, false, "\xC2\xB4", "\xC2\xB4", true, false},
      {"F5 has its name", VK_F5, false, false, false, "f5", nullptr, false, false},
  };
  for (const Case& c : cases) {
    // The state array and the modifiers are built from the same flags, because the character is
    // read from one and the keystroke's modifiers from the other.
    const State state(c.shift, c.control, c.alt);
    Modifiers modifiers;
    modifiers.shift = c.shift;
    modifiers.control = c.control;
    modifiers.alt = c.alt;
    const auto press = key_to_keystroke(c.vk, 0, modifiers, state.keys, german);
    ASSERT_TRUE(press.has_value()) << c.name;
    EXPECT_EQ(press->keystroke.key, c.key) << c.name;
    // A null pointer stands for no character and cannot be compared as a string.
    if (c.key_char) {
      EXPECT_EQ(press->keystroke.key_char, c.key_char) << c.name;
    } else {
      EXPECT_FALSE(press->keystroke.key_char.has_value()) << c.name;
    }
    EXPECT_EQ(press->text_input_preferred, c.prefers_text) << c.name;
    EXPECT_EQ(press->keystroke.modifiers.shift, c.shift_in_keystroke) << c.name;
    EXPECT_EQ(press->keystroke.modifiers.control, c.control) << c.name;
  }
  // Without the keyboard state there is no character, but the key keeps its name.
  const auto unread = key_to_keystroke('E', 0, Modifiers{}, nullptr, german);
  ASSERT_TRUE(unread.has_value());
  EXPECT_EQ(unread->keystroke.key, "e");
  EXPECT_FALSE(unread->keystroke.key_char.has_value());
  // A key the layout cannot name is ignored.
  EXPECT_FALSE(key_to_keystroke(0xE2, 0, Modifiers{}, State(false, false, false).keys, german).has_value());
}

// Uses the fake layout in place of the active one, so the German expectations hold on a machine
// with another layout.
TEST(WindowsKeyboardMapper, RewritesUsBindingsForAGermanLayout) {
  const GermanLayout german;
  const WindowsKeyboardMapper mapper(german);
  struct Case {
    const char* name;
    const char* key;
    bool shift;
    bool equivalents;
    const char* mapped;
    const char* display;
    bool display_shift;
  };
  // With equivalents on, the US key's place counts: "{" is shift and "[", that key is the sharp s
  // here, and shifted it types "?". With them off the character counts: "/" is found on 7 with
  // shift, so "/" and shift+7 end as one binding.
  const Case cases[] = {
      {"the US bracket key types sharp s here", "[", false, true, "\xC3\x9F", "\xC3\x9F", false},
      {"the US shifted bracket key types a question mark here", "{", false, true, "?", "\xC3\x9F", true},
      {"a slash is shift+7 here", "/", false, false, "/", "7", true},
      {"shift+7 is the same binding", "7", true, false, "/", "7", true},
      {"a question mark is shift+sharp s", "?", false, false, "?", "\xC3\x9F", true},
      {"a plain digit stays", "7", false, false, "7", "7", false},
      {"letters are not mapped", "e", false, false, "e", "e", false},
  };
  for (const Case& c : cases) {
    Keystroke keystroke;
    keystroke.modifiers.control = true;
    keystroke.modifiers.shift = c.shift;
    keystroke.key = c.key;
    const auto mapped = mapper.map_key_equivalent(keystroke, c.equivalents);
    EXPECT_EQ(mapped.keystroke.key, c.mapped) << c.name;
    EXPECT_EQ(mapped.display_key, c.display) << c.name;
    EXPECT_EQ(mapped.display_modifiers.shift, c.display_shift) << c.name;
    // Shift may be absorbed by the mapping, but the other modifiers must come through; control
    // stands for them.
    EXPECT_TRUE(mapped.keystroke.modifiers.control) << c.name;
  }
}

}  // namespace
}  // namespace davi_windows

/*
 * Checks the text form of keystrokes in both directions and the matching of typed keys against
 * bindings. parse_keystroke reads one piece into key, modifiers and an optional typed character;
 * parse_keystroke_sequence splits at white space and yields binding keystrokes, which also hold
 * display parts. Matching compares such a binding with a typed keystroke. Further tests turn
 * keystrokes back into canonical text that must parse to the same value, and check that equal
 * sequences share a hash.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "davi/keymap/keystroke.h"

namespace davi::keymap {
namespace {

// Builds modifiers from one letter each, in any order; other letters are ignored and an empty
// string means none.
Modifiers mods(std::string_view flags) {
  Modifiers m;
  for (char c : flags) {
    if (c == 'c') m.control = true;
    if (c == 'a') m.alt = true;
    if (c == 's') m.shift = true;
    if (c == 'p') m.platform = true;
    if (c == 'f') m.function = true;
  }
  return m;
}

TEST(Keystroke, ParsesModifierWordsKeysAndKeyCharacters) {
  struct Case {
    const char* text;
    const char* key;
    const char* flags;  // c a s p f
    std::optional<std::string> key_char;
  };
  // Modifier words ignore case, and a lone capital letter means shift plus the small letter. That
  // conversion is skipped when -> names the typed character, so ctrl-Q->é keeps the key Q without
  // shift. If only modifiers are given, one of them becomes the key and the others stay held:
  // ctrl-alt is the key control with alt. A final dash is the dash key, as in ctrl--.
  const Case cases[] = {
      {"ctrl-shift-left", "left", "cs", {}},
      {"CTRL-a", "a", "c", {}},
      {"Alt-Shift-Fn-x", "x", "asf", {}},
      {"A", "a", "s", {}},
      {"ctrl-A", "a", "cs", {}},
      {"F1", "f1", "", {}},
      {"secondary-enter", "enter", "c", {}},
      {"cmd-c", "c", "p", {}},
      {"super-c", "c", "p", {}},
      {"win-c", "c", "p", {}},
      {"ctrl-ctrl-c", "c", "c", {}},
      {"ctrl--", "-", "c", {}},
      {"-", "-", "", {}},
      {"shift", "shift", "", {}},
      {"ctrl-alt", "control", "a", {}},
      {"alt-win", "alt", "p", {}},
      {"fn", "function", "", {}},
      {"a->b", "a", "", "b"},
      {"ctrl-Q->é", "Q", "c", "é"},
      {"pageup", "pageup", "", {}},
      {"?", "?", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_keystroke(c.text);
    ASSERT_TRUE(parsed) << debug_text(parsed.error());
    EXPECT_EQ(parsed->key, c.key);
    EXPECT_EQ(parsed->modifiers, mods(c.flags));
    EXPECT_EQ(parsed->key_char, c.key_char);
  }
}

TEST(Keystroke, RejectsMalformedPiecesNamingTheWholePiece) {
  // Two keys in one piece, or a -> with nothing valid around it, are refused. The error repeats
  // the full piece so that a user can find it in a keymap.
  for (const char* text : {"a-b", "ctrl-a-b", "a-->", "x-y-"}) {
    SCOPED_TRACE(text);
    auto parsed = parse_keystroke(text);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().keystroke, text);
  }
  EXPECT_EQ(debug_text(InvalidKeystrokeError{"a-b"}), "InvalidKeystrokeError { keystroke: \"a-b\" }");
}

TEST(KeystrokeSequence, SplitsAtUnicodeWhiteSpaceAndFailsOnTheFirstBadPiece) {
  // Two spaces in a row count as one break and do not produce an empty piece.
  auto two = parse_keystroke_sequence("ctrl-a  shift-b");
  ASSERT_TRUE(two);
  ASSERT_EQ(two->size(), 2u);
  EXPECT_EQ((*two)[1].keystroke.key, "b");
  EXPECT_EQ((*two)[1].display_key, "b");
  EXPECT_EQ((*two)[1].display_modifiers, mods("s"));

  // The ideographic space and the no-break space also separate pieces, and white space at either
  // end is ignored.
  auto spaced = parse_keystroke_sequence("\u3000ctrl-k\u00a0ctrl-c\n");
  ASSERT_TRUE(spaced);
  EXPECT_EQ(spaced->size(), 2u);

  // The error names only the failing piece, not the whole sequence.
  auto failed = parse_keystroke_sequence("ctrl-a x-y z");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().keystroke, "x-y");
  // Blank text is a valid sequence of length zero, not an error, so callers that take the first
  // keystroke must check for it.
  EXPECT_TRUE(parse_keystroke_sequence("   ")->empty());
}

TEST(BindingKeystroke, MatchesTheTypedCharacterOrTheSameKeyAndModifiers) {
  const Keystroke shifted_slash{mods("s"), "/", "?"};
  const Keystroke shift_a{mods("s"), "a", "A"};
  struct Case {
    const char* binding;
    Keystroke typed;
    bool matches;
  };
  // A match by character ignores the shift needed to type it, while a match by key needs exactly
  // the same modifiers. So / fails against a shifted slash, and ctrl-a fails when shift is held
  // too. A parses as shift-a and therefore matches, whereas a does not.
  const Case cases[] = {
      {"?", shifted_slash, true},          // the character typed
      {"shift-/", shifted_slash, true},    // the key pressed
      {"/", shifted_slash, false},
      {"ctrl-?", shifted_slash, false},    // a character binding has no modifiers
      {"shift-a", shift_a, true},
      {"A", shift_a, true},
      {"a", shift_a, false},
      {"a", Keystroke{{}, "a", "a"}, true},  // the character equal to the key does not count twice
      {"ctrl-a", Keystroke{mods("cs"), "a", {}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.binding);
    auto binding = parse_keystroke_sequence(c.binding);
    ASSERT_TRUE(binding);
    EXPECT_EQ(binding->front().matches(c.typed), c.matches);
  }
}

TEST(KeystrokeText, ReadsBackToTheSameKeystrokeAndShowsAsPrintedOnTheKeys) {
  struct Case {
    const char* text;
    const char* canonical;
    const char* shown;
  };
  // Canonical text puts modifiers in a fixed order whatever order was typed: shift-ctrl-left
  // becomes ctrl-shift-left. The shown form uses key cap names such as Esc and PgUp and leaves out
  // the character after ->, so a->b shows as A.
  const Case cases[] = {
      {"shift-ctrl-left", "ctrl-shift-left", "Ctrl+Shift+Left"},
      {"win-fn-alt-c", "alt-win-fn-c", "Alt+Win+Fn+C"},
      {"ctrl--", "ctrl--", "Ctrl+-"},
      {"shift-F12", "shift-f12", "Shift+F12"},
      {"f12", "f12", "F12"},
      {"escape", "escape", "Esc"},
      {"pageup", "pageup", "PgUp"},
      {"space", "space", "Space"},
      {"a->b", "a->b", "A"},
      {"ctrl-shift", "ctrl-shift", "Ctrl+Shift"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = parse_keystroke_sequence(c.text);
    ASSERT_TRUE(parsed);
    const Keystroke& k = parsed->front().keystroke;
    EXPECT_EQ(keystroke_text(k), c.canonical);
    EXPECT_EQ(display_text(parsed->front()), c.shown);
    // Parsing the canonical text again must give an equal keystroke, typed character included, or
    // a keymap written out as text would change when read back.
    auto again = parse_keystroke(keystroke_text(k));
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, k);
  }
  auto sequence = parse_keystroke_sequence("ctrl-k ctrl-c");
  EXPECT_EQ(display_text(*sequence), "Ctrl+K Ctrl+C");
}

TEST(KeystrokeSequence, EqualSequencesHashAlike) {
  // X parses to shift-x, so the first two sequences are equal and must hash alike; otherwise a
  // hash table would treat one shortcut as two keys. The third lacks shift and differs.
  auto a = parse_keystroke_sequence("ctrl-k shift-x");
  auto b = parse_keystroke_sequence("ctrl-k X");
  auto c = parse_keystroke_sequence("ctrl-k x");
  EXPECT_EQ(*a, *b);
  EXPECT_EQ(KeystrokeSequenceHash{}(*a), KeystrokeSequenceHash{}(*b));
  EXPECT_NE(*a, *c);
}

}  // namespace
}  // namespace davi::keymap

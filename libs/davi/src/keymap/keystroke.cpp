/*
 * Converts keystrokes between text and structured form, and matches typed keys against bound ones.
 * parse_keystroke_sequence splits on white space, parse_keystroke reads each piece as
 * dash-separated modifiers and a key, and a mapper turns the result into a BindingKeystroke, which
 * keeps what is matched apart from what is displayed. keystroke_text writes the parseable notation
 * back, while display_text builds labels for people from the display fields.
 */
#include "davi/keymap/keystroke.h"

#include <fmt/format.h>

#include <functional>

#include "unicode.h"

namespace davi::keymap {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  // Checked first because the loop indexes both texts by the length of `a`.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Sets the modifier a word names; false for any other text.
bool apply_modifier_word(std::string_view word, Modifiers& m) {
  struct Word {
    std::string_view text;
    bool Modifiers::*flag;
  };
  // Several words may set the same flag: "cmd", "super" and "win" all mean platform, and
  // "secondary" is control. Case is ignored.
  static constexpr Word kWords[] = {
      {"ctrl", &Modifiers::control},  {"alt", &Modifiers::alt},
      {"shift", &Modifiers::shift},   {"fn", &Modifiers::function},
      {"secondary", &Modifiers::control}, {"cmd", &Modifiers::platform},
      {"super", &Modifiers::platform}, {"win", &Modifiers::platform},
  };
  for (const Word& w : kWords) {
    if (equals_ignoring_ascii_case(word, w.text)) {
      m.*(w.flag) = true;
      return true;
    }
  }
  return false;
}

}  // namespace

namespace {
struct LoneModifier {
  std::string_view name;
  bool Modifiers::*flag;
};
// The order decides which modifier becomes the key when several are held and no other key is
// given: shift comes first, function last.
constexpr LoneModifier kLoneModifiers[] = {
    {"shift", &Modifiers::shift},       {"control", &Modifiers::control},
    {"alt", &Modifiers::alt},           {"platform", &Modifiers::platform},
    {"function", &Modifiers::function},
};
}  // namespace

std::optional<std::string_view> lone_modifier_key(const Modifiers& modifiers) {
  for (const LoneModifier& m : kLoneModifiers)
    if (modifiers.*(m.flag)) return m.name;
  return std::nullopt;
}

std::string debug_text(const InvalidKeystrokeError& error) {
  return fmt::format("InvalidKeystrokeError {{ keystroke: \"{}\" }}", error.keystroke);
}

bool BindingKeystroke::matches(const Keystroke& typed) const {
  // Lets a binding name the character produced instead of the key pressed. If shift and 4 type
  // "$", a binding for "$" without modifiers matches although the typed keystroke has shift set.
  if (typed.key_char && *typed.key_char != typed.key && keystroke.key == *typed.key_char &&
      !keystroke.modifiers.modified())
    return true;
  // Otherwise key and modifiers must agree exactly; an extra modifier held down prevents the
  // match.
  return keystroke.modifiers == typed.modifiers && keystroke.key == typed.key;
}

std::size_t KeystrokeSequenceHash::operator()(const KeystrokeSequence& sequence) const noexcept {
  std::size_t h = std::hash<std::size_t>{}(sequence.size());
  // Each step depends on the previous value, so the order of the keystrokes counts as well as
  // their content.
  auto mix = [&h](std::size_t v) { h = (h ^ v) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull; };
  auto mods = [](const Modifiers& m) {
    return std::size_t{m.control} | std::size_t{m.alt} << 1 | std::size_t{m.shift} << 2 |
           std::size_t{m.platform} << 3 | std::size_t{m.function} << 4;
  };
  for (const BindingKeystroke& k : sequence) {
    mix(mods(k.keystroke.modifiers));
    mix(std::hash<std::string>{}(k.keystroke.key));
    // Whether there is a character is mixed in before the character itself, so a missing one and
    // an empty one give different input.
    mix(k.keystroke.key_char.has_value());
    if (k.keystroke.key_char) mix(std::hash<std::string>{}(*k.keystroke.key_char));
    mix(mods(k.display_modifiers));
    mix(std::hash<std::string>{}(k.display_key));
  }
  return h;
}

ParseResult<Keystroke> parse_keystroke(std::string_view text) {
  std::vector<std::string_view> components;
  // Splits at every dash and keeps empty parts, which is how a dash used as the key is recognised
  // later: "ctrl--" gives "ctrl", "" and "".
  for (std::size_t start = 0;;) {
    const std::size_t dash = text.find('-', start);
    if (dash == std::string_view::npos) {
      components.push_back(text.substr(start));
      break;
    }
    components.push_back(text.substr(start, dash - start));
    start = dash + 1;
  }
  auto invalid = [&] { return InvalidKeystrokeError{std::string(text)}; };

  Keystroke k;
  std::optional<std::string> key;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const std::string_view component = components[i];
    // Tested before anything else, even for the last part, so "ctrl-shift" leaves `key` unset and
    // is settled after the loop.
    if (apply_modifier_word(component, k.modifiers)) continue;
    if (i + 1 == components.size()) {
      // A single capital implies shift: "ctrl-A" becomes control and shift with key "a". Longer
      // names are only lowered, so "Enter" gives "enter" without shift.
      if (component.size() == 1 && component[0] >= 'A' && component[0] <= 'Z') k.modifiers.shift = true;
      key = ascii_lower(component);
      continue;
    }
    const std::string_view next = components[i + 1];
    // An empty part after this one comes from a dash at the end or from two in a row. Only at the
    // end of the text does it stand for the dash key.
    if (next.empty()) {
      if (!text.ends_with('-')) return invalid();
      key = std::string(1, '-');  // a literal here trips GCC 12's -Wrestrict at -O2
      break;
    }
    // The "key->char" form, split at its own dash: "4->$" arrives as "4" and ">$", giving key "4"
    // and character "$". The extra increment skips the part just used.
    if (next.size() >= 2 && next[0] == '>') {
      key = std::string(component);
      k.key_char = std::string(next.substr(1));
      ++i;
      continue;
    }
    // A part that is neither a modifier nor last has no meaning, so "a-b" is refused.
    return invalid();
  }
  if (!key) {
    // Modifiers alone: the first of them is the key pressed.
    const auto name = lone_modifier_key(k.modifiers);
    if (!name) return invalid();
    key = std::string(*name);
    // The modifier that became the key is cleared from the flags and the others stay: "ctrl-shift"
    // ends as key "shift" with control held.
    for (const LoneModifier& m : kLoneModifiers)
      if (m.name == *name) k.modifiers.*(m.flag) = false;
  }
  k.key = std::move(*key);
  return k;
}

BindingKeystroke identity_mapper(Keystroke keystroke, bool) {
  BindingKeystroke out;
  // The display fields are copied before the keystroke is moved out below.
  out.display_key = keystroke.key;
  out.display_modifiers = keystroke.modifiers;
  out.keystroke = std::move(keystroke);
  return out;
}

// One bad keystroke fails the whole sequence. Empty or blank text is not an error but gives an
// empty sequence.
ParseResult<KeystrokeSequence> parse_keystroke_sequence(std::string_view text,
                                                        bool use_key_equivalents,
                                                        KeystrokeMapper mapper) {
  KeystrokeSequence sequence;
  std::size_t at = 0;
  while (at < text.size()) {
    if (const std::size_t ws = detail::whitespace_length(text, at)) {
      at += ws;
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && detail::whitespace_length(text, end) == 0) ++end;
    ParseResult<Keystroke> parsed = parse_keystroke(text.substr(at, end - at));
    if (!parsed) return parsed.error();
    sequence.push_back(mapper(std::move(*parsed), use_key_equivalents));
    at = end;
  }
  return sequence;
}

namespace {
// `names` must follow the order of `flags`: control, alt, shift, platform, function. The separator
// follows every name, so the key can be appended directly, as in "ctrl-shift-" and then "k".
std::string modifier_prefix(const Modifiers& m, std::string_view separator,
                            std::span<const std::string_view, 5> names) {
  std::string out;
  const bool flags[5] = {m.control, m.alt, m.shift, m.platform, m.function};
  for (std::size_t i = 0; i < 5; ++i) {
    if (!flags[i]) continue;
    out += names[i];
    out += separator;
  }
  return out;
}
}  // namespace

// Writes the words parse_keystroke understands, for instance "shift-4->$" when the keystroke has a
// character.
std::string keystroke_text(const Keystroke& keystroke) {
  static constexpr std::string_view kWords[5] = {"ctrl", "alt", "shift", "win", "fn"};
  std::string out = modifier_prefix(keystroke.modifiers, "-", kWords);
  out += keystroke.key;
  if (keystroke.key_char) {
    out += "->";
    out += *keystroke.key_char;
  }
  return out;
}

std::string display_text(const BindingKeystroke& keystroke) {
  static constexpr std::string_view kNames[5] = {"Ctrl", "Alt", "Shift", "Win", "Fn"};
  std::string out = modifier_prefix(keystroke.display_modifiers, "+", kNames);
  struct Named {
    std::string_view key, shown;
  };
  static constexpr Named kKeys[] = {
      {"space", "Space"},   {"tab", "Tab"},       {"enter", "Enter"},       {"backspace", "Backspace"},
      {"delete", "Delete"}, {"escape", "Esc"},    {"insert", "Insert"},     {"home", "Home"},
      {"end", "End"},       {"pageup", "PgUp"},   {"pagedown", "PgDn"},     {"up", "Up"},
      {"down", "Down"},     {"left", "Left"},     {"right", "Right"},       {"shift", "Shift"},
      {"control", "Ctrl"},  {"alt", "Alt"},       {"platform", "Win"},      {"function", "Fn"},
  };
  const std::string& key = keystroke.display_key;
  for (const Named& n : kKeys) {
    if (key == n.key) {
      out += n.shown;
      return out;
    }
  }
  // Function keys: an "f" followed only by digits, so "f12" shows as "F12". A lone "f" is too
  // short for this test and is treated as a letter.
  if (key.size() >= 2 && key[0] == 'f' && key.find_first_not_of("0123456789", 1) == std::string::npos) {
    out += 'F';
    out += key.substr(1);
    return out;
  }
  // Letters show in capitals, as printed on the keys.
  for (char c : key) out += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return out;
}

// Joins the keystrokes with spaces, so ctrl-k ctrl-s reads "Ctrl+K Ctrl+S".
std::string display_text(std::span<const BindingKeystroke> sequence) {
  std::string out;
  for (const BindingKeystroke& k : sequence) {
    if (!out.empty()) out += ' ';
    out += display_text(k);
  }
  return out;
}

}  // namespace davi::keymap

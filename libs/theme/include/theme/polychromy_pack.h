#pragma once
// Theme packs: JSON documents that hold one or more polychromies, complete sets of 104 colour
// tokens for one appearance mode.
//
// Document form (keys in any order; unknown keys are skipped with their values):
//   pack        {"name": string, "author": string|null?, "url": string|null?,
//                "polychromies": [polychromy, ...]}
//   polychromy  {"name": string, "theme_mode": "LIGHT"|"DARK", <the 104 colour keys>: "#rrggbbaa"}
// Either may also be a positional array of its values in key order (4 and 106 values). Every
// listed key but "author" and "url" is required; a repeated key is an error. "theme_mode" also
// reads {"LIGHT": null} and {"DARK": null}. Colours take every form parse_hex_color reads.
//
// Errors carry the reader's message and where reading stopped, "... at line L column C": a colour
// error stops just after its string, a missing key at the object's closing brace, a repeated key
// just after the key. Limits: those of the JSON reader (127 levels, under 4 GiB).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "color/color.h"
#include "xstd/result.h"
#include "xstd/shared_string.h"
#include "xstd/theme_mode.h"

#include "theme/polychromy_tokens.inc"

namespace theme {

using color::Hsla;
using ThemeMode = xstd::ThemeMode;  // Light (0), Dark (1); "LIGHT" and "DARK" in documents

// The 104 tokens, named and ordered as in the documents.
struct PolychromyTokens {
#define THEME_TOKEN_FIELD(member, key) Hsla member{};
  THEME_POLYCHROMY_TOKENS(THEME_TOKEN_FIELD)
#undef THEME_TOKEN_FIELD
};

inline constexpr std::size_t kPolychromyTokenCount = 104;

struct PolychromyTokenKey {
  std::string_view key;
  Hsla PolychromyTokens::*member;
};

// Document order.
inline constexpr PolychromyTokenKey kPolychromyTokenKeys[] = {
#define THEME_TOKEN_KEY(member, key) {key, &PolychromyTokens::member},
    THEME_POLYCHROMY_TOKENS(THEME_TOKEN_KEY)
#undef THEME_TOKEN_KEY
};
static_assert(std::size(kPolychromyTokenKeys) == kPolychromyTokenCount);

// One polychromy as a pack holds it: name, mode and the 104 tokens (as Hsla, converted with
// rgba_to_hsla when read). The first seven tokens key the derived scales of PolychromyTheme.
struct ShadcnUIPolychromyBase : PolychromyTokens {
  xstd::SharedString name;
  ThemeMode theme_mode = ThemeMode::Light;
};

struct ShadcnUIPolychromyPack {
  std::string name;
  std::optional<std::string> author;  // read, then dropped with the pack
  std::optional<std::string> url;
  std::vector<ShadcnUIPolychromyBase> polychromies;
};

// Reads one pack document (rules above).
xstd::Result<ShadcnUIPolychromyPack> parse_polychromy_pack(std::string_view text);

}  // namespace theme

/*
 * Supplies two fixed tables of expected colours for the test that guards the default light and
 * dark themes. A table holds no key names: the entry at index i belongs to the key at index i of
 * kPolychromyTokenKeys, and the test parses the text to Hsla before it compares. A new, removed or
 * moved key therefore needs the same change at the same index in both tables, or the later entries
 * are checked against the wrong tokens.
 */
#pragma once
// The token values of the two default polychromies, one per colour key in key order, as the
// packs were made: a change to a built-in pack or to its reading that moves any of them fails.

#include <array>
#include <string_view>

namespace theme::testing {

// Thirteen rows of eight give the 104 entries. An entry too many does not compile, but one too few
// does and leaves an empty view at the end. The text is #rrggbbaa: #0060de4d has alpha 77/255,
// about 0.3, and #ffffff00 is fully transparent yet keeps its white channels.
inline constexpr std::array<std::string_view, 104> kMacosClassicLight = {
    "#0060deff", "#e0e0e0ff", "#d21f07ff", "#b59a00ff", "#319a00ff", "#eaeaeaff", "#0060deff", "#f9f9f9ff",
    "#000000ff", "#d2d2d2ff", "#e0e0e0ff", "#000000ff", "#707070ff", "#f5f5f5ff", "#000000ff", "#0060deff",
    "#d2d2d2ff", "#ffffffff", "#000000ff", "#0060de4d", "#0060deff", "#00000080", "#ffffffff", "#ffffffff",
    "#ffffffff", "#007e8aff", "#ffffffff", "#196fe1ff", "#0056c8ff", "#e5e5e5ff", "#d9d9d9ff", "#d6351fff",
    "#bd1c06ff", "#bca419ff", "#a38b00ff", "#45a419ff", "#2c8b00ff", "#198a95ff", "#00717cff", "#0060deff",
    "#0060deff", "#ffffff00", "#c8c8c8ff", "#c8c8c8ff", "#fefefeff", "#dadadaff", "#d2d2d2ff", "#f9f9f9ff",
    "#f9f9f9ff", "#0060de15", "#0060deff", "#efefefff", "#e7e7e7ff", "#f9f9f9ff", "#e9e9e9ff", "#f9f9f9ff",
    "#000000ff", "#e9e9e9ff", "#e0e0e0ff", "#606060ff", "#f3f3f3ff", "#d2d2d2ff", "#000000ff", "#e0e0e0ff",
    "#000000ff", "#0060deff", "#ffffffff", "#d2d2d2ff", "#f9f9f9ff", "#707070ff", "#f9f9f9ff", "#0060de15",
    "#0060deff", "#efefefff", "#f9f9f9ff", "#707070ff", "#e7e7e7ff", "#f9f9f9ff", "#e0e0e0cc", "#efefefff",
    "#000000ff", "#0060deff", "#e0e0e0ff", "#0060deff", "#ffffffff", "#d9d9d9ff", "#f9f9f9ff", "#0060dea6",
    "#0060de33", "#f1f1f1ff", "#707070ff", "#f9f9f9ff", "#d21f07ff", "#da4b37ff", "#319a00ff", "#59ad32ff",
    "#0060deff", "#327fe3ff", "#b59a00ff", "#c3ad32ff", "#9a0068ff", "#ad3285ff", "#007e8aff", "#3297a0ff",
};

// Alpha can differ from the light table at the same index: entry 29 is #35353599 here, alpha
// 153/255 or 0.6, and the opaque #e5e5e5ff there.
inline constexpr std::array<std::string_view, 104> kMacosClassicDark = {
    "#077cfdff", "#353535ff", "#ff5257ff", "#ffc600ff", "#30d158ff", "#202020ff", "#419cffff", "#131313ff",
    "#dededeff", "#303030ff", "#282629ff", "#cacccaff", "#9d9d9dff", "#101010ff", "#cacccaff", "#077cfdff",
    "#303030ff", "#f2f9ffff", "#dededeff", "#3f638b4d", "#077cfdff", "#00000080", "#f2f9ffff", "#f2f9ffff",
    "#f2f9ffff", "#07fdd3ff", "#f2f9ffff", "#0872e6ff", "#0263ceff", "#35353599", "#353535ff", "#e74c50ff",
    "#ff0f16ff", "#e7b402ff", "#cc9e00ff", "#2dbe51ff", "#25a846ff", "#08e6c0ff", "#02ceabff", "#419cffff",
    "#419cffff", "#13131300", "#9f9f9fff", "#9f9f9fff", "#1c1c1eff", "#303030ff", "#303030ff", "#131313ff",
    "#131313ff", "#0059d115", "#077cfdff", "#232323ff", "#28262999", "#131313ff", "#131313ff", "#131313ff",
    "#dededeff", "#1c1c1eff", "#353535ff", "#8f8f8fff", "#171717ff", "#303030ff", "#dededeff", "#282629ff",
    "#cacccaff", "#077cfdff", "#f2f9ffff", "#303030ff", "#131313ff", "#9d9d9dff", "#131313ff", "#0059d115",
    "#077cfdff", "#232323ff", "#131313ff", "#9d9d9dff", "#28262999", "#131313ff", "#282629cc", "#1d1d1dff",
    "#dededeff", "#077cfdff", "#353535ff", "#077cfdff", "#f2f9ffff", "#393939ff", "#daecffff", "#077cfda6",
    "#077cfd33", "#191919ff", "#9d9d9dff", "#131313ff", "#ff5257ff", "#d04549ff", "#30d158ff", "#2aab4aff",
    "#419cffff", "#3881d0ff", "#ffc600ff", "#d0a204ff", "#a550a7ff", "#884489ff", "#07fdd3ff", "#09ceadff",
};

}  // namespace theme::testing

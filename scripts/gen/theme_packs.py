#!/usr/bin/env python3
"""Writes the 21 built-in theme packs into assets/themes/.

    scripts/gen/theme_packs.py [--out DIR]

Each polychromy is derived from a few base colours of the public colour scheme it is named
after (background, foreground, primary, the four status colours, link, and optional surface
colours); derive() turns them into the 104 tokens. The two "macOS Classic" polychromies are the
design's defaults and are written exactly as given (MACOS_LIGHT, MACOS_DARK). Every polychromy
must keep its foreground legible on its background (WCAG contrast >= 4.5:1); the script refuses
to write a pack that does not. Files are UTF-8 with CR LF line ends, colours "#rrggbbaa" in lower
case, keys in document order. The output is committed; rerun after editing a base colour.
Standard library only.
"""

import argparse
import json
import os
import sys

KEYS = """primary secondary danger warning success muted link background foreground border accent
accent_foreground muted_foreground popover popover_foreground ring input primary_foreground
secondary_foreground selection caret overlay danger_foreground success_foreground
warning_foreground info info_foreground primary_hover primary_active secondary_hover
secondary_active danger_hover danger_active warning_hover warning_active success_hover
success_active info_hover info_active link_hover link_active scrollbar scrollbar_thumb
scrollbar_thumb_hover title_bar title_bar_border window_border panel list list_active
list_active_border list_even list_hover list_head tab tab_active tab_active_foreground tab_bar
tab_bar_segmented tab_foreground sidebar sidebar_border sidebar_foreground sidebar_accent
sidebar_accent_foreground sidebar_primary sidebar_primary_foreground table_row_border table_head
table_head_foreground table table_active table_active_border table_even table_foot
table_foot_foreground table_hover accordion accordion_hover group_box group_box_foreground
progress_bar skeleton slider_bar slider_thumb switch switch_thumb drag_border drop_target
description_list_label description_list_label_foreground tiles red red_light green green_light
blue blue_light yellow yellow_light magenta magenta_light cyan cyan_light""".split()
assert len(KEYS) == 104

# ---------------------------------------------------------------------------------------------
# Colour helpers (sRGB bytes).


def rgb(text):
    text = text.lstrip("#")
    return tuple(int(text[i:i + 2], 16) for i in (0, 2, 4))


def hexa(c, alpha=0xFF):
    return "#%02x%02x%02x%02x" % (c[0], c[1], c[2], alpha)


def mix(a, b, t):
    """a moved toward b by t (0..1), per channel, rounded."""
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def luminance(c):
    def lin(v):
        v = v / 255.0
        return v / 12.92 if v <= 0.03928 else ((v + 0.055) / 1.055) ** 2.4
    r, g, b = (lin(v) for v in c)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a) + 0.05, luminance(b) + 0.05
    return max(la, lb) / min(la, lb)


WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


def on_color(c, light_text=WHITE, dark_text=BLACK):
    """The text colour (of the two) that reads better on c."""
    return light_text if contrast(c, light_text) >= contrast(c, dark_text) else dark_text


# ---------------------------------------------------------------------------------------------
# Derivation of the 104 tokens from the base colours.


def derive(mode, bg, fg, primary, danger, warning, success, info, link, magenta,
           surface=None, sidebar=None, **_):
    dark = mode == "DARK"
    bg, fg = rgb(bg), rgb(fg)
    primary, danger, warning, success, info, link, magenta = (
        rgb(c) for c in (primary, danger, warning, success, info, link, magenta))
    # Neutral steps between background and foreground.
    n = lambda t: mix(bg, fg, t)  # noqa: E731
    secondary = rgb(surface) if surface else n(0.14 if dark else 0.10)
    side = rgb(sidebar) if sidebar else (mix(bg, BLACK, 0.12) if dark else mix(bg, fg, 0.03))
    border = n(0.16 if dark else 0.15)
    accent = n(0.10 if dark else 0.10)
    muted = n(0.05 if dark else 0.06)
    # Secondary text: as faint as it may be while staying legible (>= 4.5:1 on the background).
    muted_fg = next((n(t / 100) for t in range(62, 101, 2) if contrast(n(t / 100), bg) >= 4.5), fg)
    light_fg = on_color(bg) if dark else WHITE
    # Hover moves toward the background's extreme, active away from it (as the defaults do).
    hover = (lambda c: mix(c, BLACK, 0.1)) if dark else (lambda c: mix(c, WHITE, 0.1))
    active = (lambda c: mix(c, BLACK, 0.2)) if dark else (lambda c: mix(c, BLACK, 0.1))
    fg_on = lambda c: on_color(c, WHITE if not dark else mix(WHITE, fg, 0.1), BLACK)  # noqa: E731
    soft = lambda c: mix(c, bg, 0.2)  # noqa: E731
    del light_fg

    t = {}
    t["primary"] = hexa(primary)
    t["secondary"] = hexa(secondary)
    t["danger"] = hexa(danger)
    t["warning"] = hexa(warning)
    t["success"] = hexa(success)
    t["muted"] = hexa(muted)
    t["link"] = hexa(link)
    t["background"] = hexa(bg)
    t["foreground"] = hexa(fg)
    t["border"] = hexa(border)
    t["accent"] = hexa(accent)
    t["accent_foreground"] = hexa(fg)
    t["muted_foreground"] = hexa(muted_fg)
    t["popover"] = hexa(mix(bg, BLACK if dark else WHITE, 0.15 if dark else 0.3))
    t["popover_foreground"] = hexa(fg)
    t["ring"] = hexa(primary)
    t["input"] = hexa(border)
    t["primary_foreground"] = hexa(fg_on(primary))
    t["secondary_foreground"] = hexa(fg)
    t["selection"] = hexa(primary, 0x4D)
    t["caret"] = hexa(primary)
    t["overlay"] = "#00000080"
    t["danger_foreground"] = hexa(fg_on(danger))
    t["success_foreground"] = hexa(fg_on(success))
    t["warning_foreground"] = hexa(fg_on(warning))
    t["info"] = hexa(info)
    t["info_foreground"] = hexa(fg_on(info))
    for name, c in (("primary", primary), ("secondary", secondary), ("danger", danger),
                    ("warning", warning), ("success", success), ("info", info)):
        t[name + "_hover"] = hexa(hover(c))
        t[name + "_active"] = hexa(active(c))
    t["link_hover"] = hexa(link)
    t["link_active"] = hexa(link)
    t["scrollbar"] = hexa(bg, 0x00)
    thumb = n(0.55 if dark else 0.25)
    t["scrollbar_thumb"] = hexa(thumb)
    t["scrollbar_thumb_hover"] = hexa(n(0.65 if dark else 0.35))
    t["title_bar"] = hexa(side if dark else mix(bg, WHITE, 0.5))
    t["title_bar_border"] = hexa(border)
    t["window_border"] = hexa(border)
    t["panel"] = hexa(bg)
    t["list"] = hexa(bg)
    t["list_active"] = hexa(primary, 0x15)
    t["list_active_border"] = hexa(primary)
    t["list_even"] = hexa(n(0.05))
    t["list_hover"] = hexa(accent, 0x99) if dark else hexa(n(0.08))
    t["list_head"] = hexa(bg)
    t["tab"] = hexa(bg if dark else n(0.07))
    t["tab_active"] = hexa(bg)
    t["tab_active_foreground"] = hexa(fg)
    t["tab_bar"] = hexa(side if dark else n(0.07))
    t["tab_bar_segmented"] = hexa(secondary)
    t["tab_foreground"] = hexa(muted_fg)
    t["sidebar"] = hexa(side)
    t["sidebar_border"] = hexa(border)
    t["sidebar_foreground"] = hexa(fg)
    t["sidebar_accent"] = hexa(accent)
    t["sidebar_accent_foreground"] = hexa(fg)
    t["sidebar_primary"] = hexa(primary)
    t["sidebar_primary_foreground"] = hexa(fg_on(primary))
    t["table_row_border"] = hexa(border)
    t["table_head"] = hexa(bg)
    t["table_head_foreground"] = hexa(muted_fg)
    t["table"] = hexa(bg)
    t["table_active"] = hexa(primary, 0x15)
    t["table_active_border"] = hexa(primary)
    t["table_even"] = hexa(n(0.05))
    t["table_foot"] = hexa(bg)
    t["table_foot_foreground"] = hexa(muted_fg)
    t["table_hover"] = t["list_hover"]
    t["accordion"] = hexa(bg)
    t["accordion_hover"] = hexa(accent, 0xCC)
    t["group_box"] = hexa(n(0.05))
    t["group_box_foreground"] = hexa(fg)
    t["progress_bar"] = hexa(primary)
    t["skeleton"] = hexa(secondary)
    t["slider_bar"] = hexa(primary)
    t["slider_thumb"] = hexa(mix(WHITE, fg, 0.1) if dark else WHITE)
    t["switch"] = hexa(n(0.18 if dark else 0.14))
    t["switch_thumb"] = hexa(mix(fg, WHITE, 0.3) if dark else bg)
    t["drag_border"] = hexa(primary, 0xA6)
    t["drop_target"] = hexa(primary, 0x33)
    t["description_list_label"] = hexa(n(0.03))
    t["description_list_label_foreground"] = hexa(muted_fg)
    t["tiles"] = hexa(bg)
    for name, c in (("red", danger), ("green", success), ("blue", link), ("yellow", warning),
                    ("magenta", magenta), ("cyan", info)):
        t[name] = hexa(c)
        t[name + "_light"] = hexa(soft(c))
    assert sorted(t) == sorted(KEYS), set(KEYS) ^ set(t)
    return t


# ---------------------------------------------------------------------------------------------
# The defaults, exactly as the design gives them (document order).

MACOS_LIGHT = """#0060deff #e0e0e0ff #d21f07ff #b59a00ff #319a00ff #eaeaeaff #0060deff #f9f9f9ff
#000000ff #d2d2d2ff #e0e0e0ff #000000ff #707070ff #f5f5f5ff #000000ff #0060deff #d2d2d2ff
#ffffffff #000000ff #0060de4d #0060deff #00000080 #ffffffff #ffffffff #ffffffff #007e8aff
#ffffffff #196fe1ff #0056c8ff #e5e5e5ff #d9d9d9ff #d6351fff #bd1c06ff #bca419ff #a38b00ff
#45a419ff #2c8b00ff #198a95ff #00717cff #0060deff #0060deff #ffffff00 #c8c8c8ff #c8c8c8ff
#fefefeff #dadadaff #d2d2d2ff #f9f9f9ff #f9f9f9ff #0060de15 #0060deff #efefefff #e7e7e7ff
#f9f9f9ff #e9e9e9ff #f9f9f9ff #000000ff #e9e9e9ff #e0e0e0ff #606060ff #f3f3f3ff #d2d2d2ff
#000000ff #e0e0e0ff #000000ff #0060deff #ffffffff #d2d2d2ff #f9f9f9ff #707070ff #f9f9f9ff
#0060de15 #0060deff #efefefff #f9f9f9ff #707070ff #e7e7e7ff #f9f9f9ff #e0e0e0cc #efefefff
#000000ff #0060deff #e0e0e0ff #0060deff #ffffffff #d9d9d9ff #f9f9f9ff #0060dea6 #0060de33
#f1f1f1ff #707070ff #f9f9f9ff #d21f07ff #da4b37ff #319a00ff #59ad32ff #0060deff #327fe3ff
#b59a00ff #c3ad32ff #9a0068ff #ad3285ff #007e8aff #3297a0ff""".split()

MACOS_DARK = """#077cfdff #353535ff #ff5257ff #ffc600ff #30d158ff #202020ff #419cffff #131313ff
#dededeff #303030ff #282629ff #cacccaff #9d9d9dff #101010ff #cacccaff #077cfdff #303030ff
#f2f9ffff #dededeff #3f638b4d #077cfdff #00000080 #f2f9ffff #f2f9ffff #f2f9ffff #07fdd3ff
#f2f9ffff #0872e6ff #0263ceff #35353599 #353535ff #e74c50ff #ff0f16ff #e7b402ff #cc9e00ff
#2dbe51ff #25a846ff #08e6c0ff #02ceabff #419cffff #419cffff #13131300 #9f9f9fff #9f9f9fff
#1c1c1eff #303030ff #303030ff #131313ff #131313ff #0059d115 #077cfdff #232323ff #28262999
#131313ff #131313ff #131313ff #dededeff #1c1c1eff #353535ff #8f8f8fff #171717ff #303030ff
#dededeff #282629ff #cacccaff #077cfdff #f2f9ffff #303030ff #131313ff #9d9d9dff #131313ff
#0059d115 #077cfdff #232323ff #131313ff #9d9d9dff #28262999 #131313ff #282629cc #1d1d1dff
#dededeff #077cfdff #353535ff #077cfdff #f2f9ffff #393939ff #daecffff #077cfda6 #077cfd33
#191919ff #9d9d9dff #131313ff #ff5257ff #d04549ff #30d158ff #2aab4aff #419cffff #3881d0ff
#ffc600ff #d0a204ff #a550a7ff #884489ff #07fdd3ff #09ceadff""".split()

ITERM = "https://github.com/mbadolato/iTerm2-Color-Schemes"

# ---------------------------------------------------------------------------------------------
# The packs, in file-name byte order. Base colours per polychromy: mode, bg, fg, primary, danger,
# warning, success, info (cyan), link (blue), magenta; optional surface and sidebar.


def P(name, mode, bg, fg, primary, danger, warning, success, info, link, magenta, **extra):
    return dict(name=name, mode=mode, bg=bg, fg=fg, primary=primary, danger=danger,
                warning=warning, success=success, info=info, link=link, magenta=magenta, **extra)


PACKS = [
    ("Adventure", None, ITERM, [
        P("Adventure", "DARK", "#040404", "#feffff", "#417ab3", "#d84a33", "#eebb6e", "#5da602",
          "#bdcfe5", "#6a9fd4", "#e5c499"),
        P("Adventure Time", "DARK", "#1f1d45", "#f8dcc0", "#1997c6", "#fc5f5a", "#efc11a",
          "#9eff6e", "#c8faf4", "#1997c6", "#9b5953"),
    ]),
    ("Alduin", "Alessandro Yorba", "https://github.com/AlessandroYorba/Alduin", [
        P("Alduin", "DARK", "#1c1c1c", "#dfdfaf", "#dfaf87", "#af5f5f", "#dfaf87", "#87875f",
          "#87afaf", "#87afdf", "#af8787"),
    ]),
    ("Asciinema", None, "https://github.com/asciinema/asciinema-player", [
        P("Asciinema", "DARK", "#121314", "#cccccc", "#26b0d7", "#dd3c69", "#ddaf3c", "#4ebf22",
          "#54e1b9", "#26b0d7", "#b954e1"),
    ]),
    ("Ayu Light", "Ike Ku", "https://github.com/ayu-theme/ayu-colors", [
        P("Ayu Light", "LIGHT", "#fcfcfc", "#5c6166", "#fa8d3e", "#e65050", "#f2ae49", "#86b300",
          "#4cbf99", "#399ee6", "#a37acc", sidebar="#f8f9fa"),
        P("Ayu Dark", "DARK", "#0d1017", "#bfbdb6", "#e6b450", "#d95757", "#e6b673", "#aad94c",
          "#95e6cb", "#59c2ff", "#d2a6ff", sidebar="#0b0e14"),
    ]),
    ("Catppuccin", "Catppuccin", "https://github.com/catppuccin/catppuccin", [
        P("Catppuccin Latte", "LIGHT", "#eff1f5", "#4c4f69", "#8839ef", "#d20f39", "#df8e1d",
          "#40a02b", "#179299", "#1e66f5", "#ea76cb", surface="#ccd0da", sidebar="#e6e9ef"),
        P("Catppuccin Frappe", "DARK", "#303446", "#c6d0f5", "#ca9ee6", "#e78284", "#e5c890",
          "#a6d189", "#81c8be", "#8caaee", "#f4b8e4", surface="#414559", sidebar="#292c3c"),
        P("Catppuccin Macchiato", "DARK", "#24273a", "#cad3f5", "#c6a0f6", "#ed8796", "#eed49f",
          "#a6da95", "#8bd5ca", "#8aadf4", "#f5bde6", surface="#363a4f", sidebar="#1e2030"),
        P("Catppuccin Mocha", "DARK", "#1e1e2e", "#cdd6f4", "#cba6f7", "#f38ba8", "#f9e2af",
          "#a6e3a1", "#94e2d5", "#89b4fa", "#f5c2e7", surface="#313244", sidebar="#181825"),
    ]),
    ("Everforest", "sainnhe", "https://github.com/sainnhe/everforest", [
        P("Everforest Light", "LIGHT", "#fdf6e3", "#5c6a72", "#8da101", "#f85552", "#dfa000",
          "#8da101", "#35a77c", "#3a94c5", "#df69ba", surface="#efebd4", sidebar="#f4f0d9"),
        P("Everforest Dark", "DARK", "#2d353b", "#d3c6aa", "#a7c080", "#e67e80", "#dbbc7f",
          "#a7c080", "#83c092", "#7fbbb3", "#d699b6", surface="#3d484d", sidebar="#232a2e"),
    ]),
    ("Fahrenheit", None, ITERM, [
        P("Fahrenheit", "DARK", "#000000", "#ffffce", "#fecf75", "#fd4d4d", "#fecf75", "#cc734d",
          "#979797", "#cda074", "#734c4d"),
    ]),
    ("Flexoki", "Steph Ango", "https://stephango.com/flexoki", [
        P("Flexoki Light", "LIGHT", "#fffcf0", "#100f0f", "#205ea6", "#af3029", "#ad8301",
          "#66800b", "#24837b", "#205ea6", "#a02f6f", surface="#e6e4d9", sidebar="#f2f0e5"),
        P("Flexoki Dark", "DARK", "#100f0f", "#cecdc3", "#4385be", "#d14d41", "#d0a215",
          "#879a39", "#3aa99f", "#4385be", "#ce5d97", surface="#282726", sidebar="#1c1b1a"),
    ]),
    ("Gruvbox", "Pavel Pertsev", "https://github.com/morhetz/gruvbox", [
        P("Gruvbox Light", "LIGHT", "#fbf1c7", "#3c3836", "#af3a03", "#9d0006", "#b57614",
          "#79740e", "#427b58", "#076678", "#8f3f71", surface="#ebdbb2", sidebar="#f2e5bc"),
        P("Gruvbox Dark", "DARK", "#282828", "#ebdbb2", "#fe8019", "#fb4934", "#fabd2f",
          "#b8bb26", "#8ec07c", "#83a598", "#d3869b", surface="#3c3836", sidebar="#1d2021"),
    ]),
    ("Harper", None, ITERM, [
        P("Harper", "DARK", "#010101", "#a8a49d", "#f8b63f", "#e05a4f", "#d6da25", "#489e48",
          "#f5bfd7", "#7fb5e1", "#b296c6"),
    ]),
    ("Hybrid", "Andrew Wong", "https://github.com/w0ng/vim-hybrid", [
        P("Hybrid Light", "LIGHT", "#f5f5f5", "#1d1f21", "#5f819d", "#a54242", "#de935f",
          "#8c9440", "#5e8d87", "#5f819d", "#85678f"),
        P("Hybrid Dark", "DARK", "#1d1f21", "#c5c8c6", "#81a2be", "#cc6666", "#f0c674",
          "#b5bd68", "#8abeb7", "#81a2be", "#b294bb", surface="#373b41", sidebar="#161719"),
    ]),
    ("Jellybeans", "NanoTech", "https://github.com/nanotech/jellybeans.vim", [
        P("Jellybeans", "DARK", "#151515", "#e8e8d3", "#fad07a", "#cf6a4c", "#fad07a", "#99ad6a",
          "#8fbfdc", "#8197bf", "#c6b6ee"),
    ]),
    ("Kibble", None, ITERM, [
        P("Kibble", "DARK", "#0e100a", "#f7f7f7", "#29cf13", "#f01578", "#d8e30e", "#6ce05c",
          "#68f2e0", "#97a4f7", "#c495f0"),
    ]),
    ("Matrix", None, ITERM, [
        P("Matrix", "DARK", "#0d0208", "#00ff41", "#00ff41", "#ff4f4f", "#d8ff3c", "#00ff41",
          "#6cffb0", "#41ffb0", "#b0ff6c", surface="#003b00"),
    ]),
    ("Mellifluous", "Ramojus", "https://github.com/ramojus/mellifluous.nvim", [
        P("Mellifluous Light", "LIGHT", "#f0ebe3", "#3f3b35", "#7a6f9b", "#a84d4d", "#a0733a",
          "#5f7a45", "#4f7a82", "#5c6f9e", "#8e5f88"),
        P("Mellifluous Dark", "DARK", "#1a1a1a", "#dadada", "#a8a1be", "#d29393", "#c0af8c",
          "#b3b393", "#9ca3b2", "#a8a1be", "#b39fb0"),
    ]),
    ("Molokai", "Tomas Restrepo", "https://github.com/tomasr/molokai", [
        P("Molokai Light", "LIGHT", "#fafafa", "#272822", "#d01b5a", "#d01b5a", "#a67c00",
          "#5f8a00", "#0f8ea8", "#1f7fb8", "#7c4dd8"),
        P("Molokai Dark", "DARK", "#1b1d1e", "#f8f8f2", "#f92672", "#f92672", "#e6db74",
          "#a6e22e", "#66d9ef", "#66d9ef", "#ae81ff", surface="#403d3d", sidebar="#121314"),
    ]),
    ("Solarized", "Ethan Schoonover", "https://ethanschoonover.com/solarized/", [
        P("Solarized Light", "LIGHT", "#fdf6e3", "#586e75", "#268bd2", "#dc322f", "#b58900",
          "#859900", "#2aa198", "#268bd2", "#d33682", surface="#eee8d5", sidebar="#eee8d5"),
        P("Solarized Dark", "DARK", "#002b36", "#93a1a1", "#268bd2", "#dc322f", "#b58900",
          "#859900", "#2aa198", "#268bd2", "#d33682", surface="#073642", sidebar="#00212b"),
    ]),
    ("Spaceduck", "Guillermo Rodriguez", "https://github.com/pineapplegiant/spaceduck", [
        P("Spaceduck", "DARK", "#0f111b", "#ecf0c1", "#7a5ccc", "#e33400", "#f2ce00", "#5ccc96",
          "#00a3cc", "#00a3cc", "#ce6f8f", surface="#16172d", sidebar="#0a0b12"),
    ]),
    ("Tokyo", "Folke Lemaitre", "https://github.com/folke/tokyonight.nvim", [
        P("Tokyo Night", "DARK", "#1a1b26", "#c0caf5", "#7aa2f7", "#f7768e", "#e0af68", "#9ece6a",
          "#7dcfff", "#7aa2f7", "#bb9af7", surface="#292e42", sidebar="#16161e"),
        P("Tokyo Storm", "DARK", "#24283b", "#c0caf5", "#7aa2f7", "#f7768e", "#e0af68", "#9ece6a",
          "#7dcfff", "#7aa2f7", "#bb9af7", surface="#292e42", sidebar="#1f2335"),
        P("Tokyo Moon", "DARK", "#222436", "#c8d3f5", "#82aaff", "#ff757f", "#ffc777", "#c3e88d",
          "#86e1fc", "#82aaff", "#c099ff", surface="#2f334d", sidebar="#1e2030"),
    ]),
    ("Twilight", "Michael Sheets", ITERM, [
        P("Twilight", "DARK", "#141414", "#f7f7f7", "#cda869", "#cf6a4c", "#f9ee98", "#8f9d6a",
          "#afc4db", "#7587a6", "#9b859d"),
    ]),
]


def polychromy_object(name, mode, tokens):
    obj = {"name": name, "theme_mode": mode}
    for key in KEYS:
        obj[key] = tokens[key]
    return obj


def main():
    top = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    parser = argparse.ArgumentParser()
    parser.add_argument("--out", default=os.path.join(top, "assets/themes"))
    args = parser.parse_args()

    packs = list(PACKS)
    packs.append(("macOS Classic", None,
                  "https://developer.apple.com/design/human-interface-guidelines/color", None))
    failures = []
    documents = []
    for pack_name, author, url, polychromies in packs:
        objects = []
        if polychromies is None:
            objects.append(polychromy_object("macOS Classic Light", "LIGHT", dict(zip(KEYS, MACOS_LIGHT))))
            objects.append(polychromy_object("macOS Classic Dark", "DARK", dict(zip(KEYS, MACOS_DARK))))
        else:
            for p in polychromies:
                objects.append(polychromy_object(p["name"], p["mode"], derive(**p)))
        for obj in objects:
            ratio = contrast(rgb(obj["foreground"][:7]), rgb(obj["background"][:7]))
            if ratio < 4.5:
                failures.append(f"{obj['name']}: foreground on background {ratio:.2f}:1")
        doc = {"name": pack_name, "author": author, "url": url, "polychromies": objects}
        documents.append((pack_name, doc))
    # Checked before anything is written, so a failed run leaves the committed packs as they were.
    if failures:
        sys.exit("theme_packs: illegible polychromies:\n  " + "\n  ".join(failures))
    for pack_name, doc in documents:
        text = json.dumps(doc, indent=2, ensure_ascii=False).replace("\n", "\r\n") + "\r\n"
        with open(os.path.join(args.out, pack_name + ".json"), "w", encoding="utf-8", newline="") as f:
            f.write(text)


if __name__ == "__main__":
    main()

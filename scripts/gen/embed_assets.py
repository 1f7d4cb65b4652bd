#!/usr/bin/env python3
"""Embeds one asset set into the program.

    embed_assets.py --set NAME --root DIR --out-dir DIR [--package-json FILE]

Writes, for the set NAME whose files lie under DIR:
  OUT/NAME.bin      the contents of every file, back to back, in table order;
  OUT/NAME.cpp      the sorted table (paths and byte ranges) and the .incbin that pulls
                    NAME.bin into the program image;
  OUT/NAME.d        a depfile naming every file read and every folder walked, so the build
                    reruns this set (and only this set) when one of them changes.

The table is sorted by key in byte order at build time, so the program neither sorts nor hashes
anything when it starts. The build (apps/vantry-hn/cmake/assets.cmake) runs this once per set;
run it by hand the same way to look at the output. Standard library only.
"""

import argparse
import hashlib
import json
import os
import sys

# Every set: the C++ name of its table, its folder in the asset paths, how many leading bytes of
# a path its table keys drop, and where its files come from (folder under --root, file suffix,
# text added to the name before the suffix).
SETS = {
    "fonts": dict(symbol="kFonts", folder="fonts/", key_skip=len("fonts/"), recursive=True,
                  sources=[("", ".ttf", ""), ("", ".otf", "")]),
    # Filled Tabler icons share their names with the outline ones; "-filled" keeps both.
    "tabler-icons": dict(symbol="kTablerIcons", folder="tabler-icons/", key_skip=0, recursive=False,
                         sources=[("icons/outline", ".svg", ""), ("icons/filled", ".svg", "-filled")]),
    "ai-icons": dict(symbol="kAiIcons", folder="ai-icons/", key_skip=0, recursive=False,
                     sources=[("", ".svg", "")]),
    "radix-icons": dict(symbol="kRadixIcons", folder="radix-icons/", key_skip=0, recursive=False,
                        sources=[("", ".svg", "")]),
    "lucide-icons": dict(symbol="kLucideIcons", folder="lucide-icons/", key_skip=0, recursive=False,
                         sources=[("icons", ".svg", "")]),
}

# Offsets and sizes are 32-bit in the table; a set is also kept well below that.
MAX_SET_BYTES = 256 * 1024 * 1024
MAX_PATH_BYTES = 1024


def fail(message):
    sys.exit(f"embed_assets: {message}")


def collect(layout, root):
    """Returns (asset path, file path) pairs and the folders walked."""
    found, folders = [], []
    for sub, suffix, rename in layout["sources"]:
        base = os.path.join(root, sub) if sub else root
        if not os.path.isdir(base):
            fail(f"missing folder {base}")
        for dirpath, dirnames, filenames in os.walk(base):
            folders.append(dirpath)
            if not layout["recursive"]:
                dirnames.clear()
            dirnames.sort()
            for name in filenames:
                if not name.endswith(suffix):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, name), base).replace(os.sep, "/")
                asset = layout["folder"] + rel[: -len(suffix)] + rename + suffix
                found.append((asset, os.path.join(dirpath, name)))
    return found, folders


def c_string(text):
    out = []
    for byte in text.encode():
        ch = chr(byte)
        if ch in '"\\?':
            out.append("\\" + ch)
        elif 0x20 <= byte < 0x7F:
            out.append(ch)
        else:
            out.append(f"\\{byte:03o}")
    return '"' + "".join(out) + '"'


def depfile_path(path):
    return os.path.abspath(path).replace("\\", "\\\\").replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


def write_atomically(path, data):
    # Through a temporary file, so a failed run leaves no half-written output behind.
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--set", required=True, choices=sorted(SETS))
    parser.add_argument("--root", required=True)
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--package-json", help="npm package the set comes from (names its version)")
    args = parser.parse_args()

    layout = SETS[args.set]
    found, folders = collect(layout, args.root)
    if not found:
        fail(f"no files for {args.set} under {args.root}")

    # Byte order of the keys (the paths without the dropped prefix), as the lookup compares them.
    skip = layout["key_skip"]
    found.sort(key=lambda item: item[0].encode()[skip:])
    for (a, _), (b, _) in zip(found, found[1:]):
        if a == b:
            fail(f"two files for {a}")

    source = args.set
    inputs = [os.path.abspath(__file__)]
    if args.package_json:
        with open(args.package_json, encoding="utf-8") as f:
            package = json.load(f)
        source = f"{package['name']} {package['version']}"
        inputs.append(args.package_json)

    blob = bytearray()
    paths = []
    entries = []
    path_offset = 0
    for asset, file in found:
        encoded = asset.encode()
        if len(encoded) > MAX_PATH_BYTES:
            fail(f"path too long: {asset}")
        with open(file, "rb") as f:
            data = f.read()
        entries.append((path_offset, len(encoded), len(blob), len(data)))
        paths.append(asset)
        path_offset += len(encoded)
        blob += data
        if len(blob) > MAX_SET_BYTES:
            fail(f"{args.set} exceeds {MAX_SET_BYTES} bytes")
        inputs.append(file)
    digest = hashlib.sha256(blob).hexdigest()

    os.makedirs(args.out_dir, exist_ok=True)
    stem = os.path.join(args.out_dir, args.set)
    bin_path = os.path.abspath(stem + ".bin")
    blob_symbol = "vantry_hn_asset_data_" + args.set.replace("-", "_")
    incbin_path = bin_path.replace("\\", "\\\\").replace('"', '\\"')

    lines = [
        f"// Generated by scripts/gen/embed_assets.py --set {args.set}: do not edit. The build",
        "// regenerates it whenever a file of the set changes (apps/vantry-hn/cmake/assets.cmake).",
        f"// {len(found)} files from {source}, {len(blob)} bytes.",
        '#include "app/embedded_assets.h"',
        "",
        "// The contents, straight from the blob file into read-only data. The digest in the text",
        "// ties this source to the blob's bytes, so a compiler cache never serves stale contents.",
        "__asm__(",
        "#if defined(__ELF__)",
        '    ".pushsection .rodata,\\"a\\",@progbits\\n"',
        f'    ".hidden {blob_symbol}\\n"',
        f'    ".type {blob_symbol}, @object\\n"',
        "#else",
        '    ".section .rdata,\\"dr\\"\\n"',
        "#endif",
        f'    ".globl {blob_symbol}\\n"',
        '    ".balign 16\\n"',
        f'    "{blob_symbol}:\\n"',
        f'    "# sha256 {digest}\\n"',
        f'    ".incbin \\"{incbin_path}\\"\\n"',
        '    ".byte 0\\n"  // an empty set still gets an address of its own',
        "#if defined(__ELF__)",
        f'    ".size {blob_symbol}, . - {blob_symbol}\\n"',
        '    ".popsection\\n"',
        "#else",
        '    ".text\\n"',
        "#endif",
        ");",
        f'extern "C" const unsigned char {blob_symbol}[];',
        "",
        "namespace vantry_hn::app::embedded_assets {",
        "namespace {",
        "",
        "constexpr char kPaths[] =",
    ]
    lines += [f"    {c_string(p)}" for p in paths]
    lines[-1] += ";"
    lines += ["", "constexpr EmbeddedAsset kAssets[] = {"]
    lines += [f"    {{{a}, {b}, {c}, {d}}}," for a, b, c, d in entries]
    lines += [
        "};",
        "",
        "}  // namespace",
        "",
        f"constinit const EmbeddedAssetTable {layout['symbol']}{{",
        f"    {c_string(args.set)}, {c_string(layout['folder'])}, {c_string(source)}, {skip},",
        f"    kPaths, kAssets, {blob_symbol}}};",
        "",
        "}  // namespace vantry_hn::app::embedded_assets",
        "",
    ]

    write_atomically(bin_path, bytes(blob))
    write_atomically(stem + ".cpp", "\n".join(lines).encode())
    deps = " \\\n  ".join(depfile_path(p) for p in inputs + folders)
    write_atomically(stem + ".d", f"{depfile_path(stem + '.cpp')}: \\\n  {deps}\n".encode())


if __name__ == "__main__":
    main()

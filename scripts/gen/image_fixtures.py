#!/usr/bin/python3
"""Writes the decoder tests' small images into libs/davi/tests/fixtures/image/.

Run with Debian's python3 and python3-pil (Pillow with WebP):
    /usr/bin/python3 scripts/gen/image_fixtures.py
The tests know the pixels drawn here; change both together.
"""
import pathlib
import struct

from PIL import Image

OUT = pathlib.Path(__file__).resolve().parents[2] / "libs/davi/tests/fixtures/image"

RED = (255, 0, 0, 255)
GREEN = (0, 255, 0, 255)
BLUE = (0, 0, 255, 255)
HALF = (200, 100, 50, 128)
CLEAR = (0, 0, 0, 0)


def quadrants(size, colours):
    """Four flat quadrants: top-left, top-right, bottom-left, bottom-right."""
    w, h = size
    img = Image.new("RGBA", size)
    for y in range(h):
        for x in range(w):
            img.putpixel((x, y), colours[(y >= h // 2) * 2 + (x >= w // 2)])
    return img


def exr(size, colours):
    """An uncompressed scanline OpenEXR of 32-bit float A, B, G, R channels, one line per block,
    written field by field (Pillow cannot write the format)."""
    w, h = size

    def attr(name, kind, data):
        return name.encode() + b"\0" + kind.encode() + b"\0" + struct.pack("<i", len(data)) + data

    channels = b"".join(c.encode() + b"\0" + struct.pack("<iB3xii", 2, 0, 1, 1) for c in "ABGR") + b"\0"
    box = struct.pack("<iiii", 0, 0, w - 1, h - 1)
    header = (attr("channels", "chlist", channels) + attr("compression", "compression", b"\0") +
              attr("dataWindow", "box2i", box) + attr("displayWindow", "box2i", box) +
              attr("lineOrder", "lineOrder", b"\0") + attr("pixelAspectRatio", "float", struct.pack("<f", 1)) +
              attr("screenWindowCenter", "v2f", struct.pack("<ff", 0, 0)) +
              attr("screenWindowWidth", "float", struct.pack("<f", 1)) + b"\0")
    start = 8 + len(header) + 8 * h
    img = quadrants(size, colours)
    blocks = []
    for y in range(h):
        row = [img.getpixel((x, y)) for x in range(w)]
        data = b"".join(struct.pack("<%df" % w, *[p[c] / 255 for p in row]) for c in (3, 2, 1, 0))
        blocks.append(struct.pack("<ii", y, len(data)) + data)
    offsets, at = [], start
    for block in blocks:
        offsets.append(at)
        at += len(block)
    return (b"\x76\x2f\x31\x01" + struct.pack("<I", 2) + header +
            b"".join(struct.pack("<Q", o) for o in offsets) + b"".join(blocks))


def dds_bc3(size):
    """A DXT5 (BC3) surface of `size` (multiples of 4): every block red to blue with an alpha
    ramp, so that every palette entry and alpha index is used."""
    w, h = size
    header = bytearray(128)
    header[0:4] = b"DDS "
    struct.pack_into("<IIII", header, 4, 124, 0x1007, h, w)
    struct.pack_into("<II4s", header, 76, 32, 0x4, b"DXT5")
    block = bytes([255, 0]) + int("".join(format(i % 8, "03b") for i in reversed(range(16))), 2).to_bytes(6, "little")
    block += struct.pack("<HHI", 0xF800, 0x001F, 0xE4E4E4E4)
    return bytes(header) + block * ((w // 4) * (h // 4))


def ico(entries):
    """An icon directory over (width, height, bit depth, payload) entries."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    for w, h, bpp, payload in entries:
        out += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, bpp, len(payload), offset)
        offset += len(payload)
    return out + b"".join(p for *_, p in entries)


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    still = quadrants((6, 4), [RED, GREEN, BLUE, HALF])
    still.save(OUT / "still.png")
    still.save(OUT / "still.webp", lossless=True)
    still.save(OUT / "still.tiff", compression="tiff_adobe_deflate")
    still.save(OUT / "still.tga", compression="tga_rle")
    (OUT / "still.exr").write_bytes(exr((6, 4), [RED, GREEN, BLUE, HALF]))
    (OUT / "still.dds").write_bytes(dds_bc3((8, 4)))
    # A 2 x 2 24-bit bitmap (rows bottom up, then its mask) and the PNG above, largest first.
    bitmap = struct.pack("<IiiHHIIiiII", 40, 2, 4, 1, 24, 0, 0, 0, 0, 0, 0)
    bitmap += bytes([255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0])
    bitmap += bytes([0, 0, 0, 0, 0x40, 0, 0, 0])
    (OUT / "still.ico").write_bytes(ico([(6, 4, 32, (OUT / "still.png").read_bytes()), (2, 2, 24, bitmap)]))
    quadrants((16, 16), [RED, GREEN, BLUE, (255, 255, 255, 255)]).convert("RGB").save(
        OUT / "still.jpg", quality=95, subsampling=0)
    # A palette image with a transparent index.
    gif = quadrants((4, 4), [RED, GREEN, BLUE, CLEAR]).convert("RGB").convert("P")
    gif.save(OUT / "still.gif", transparency=gif.getpixel((3, 3)))

    # Three frames: red, then green over the left half only (offset frame composed onto the
    # canvas), then blue; delays 100, 200, 50 ms.
    frames = [quadrants((4, 4), [c, c, c, c]).convert("RGB") for c in (RED, GREEN, BLUE)]
    frames[1] = Image.new("RGB", (4, 4), RED[:3])
    for y in range(4):
        for x in range(2):
            frames[1].putpixel((x, y), GREEN[:3])
    frames[0].save(OUT / "anim.gif", save_all=True, append_images=frames[1:],
                   duration=[100, 200, 50], loop=0, optimize=False)
    webp_frames = [quadrants((4, 4), [c, c, c, c]) for c in (RED, GREEN)]
    webp_frames[0].save(OUT / "anim.webp", save_all=True, append_images=webp_frames[1:],
                        duration=[80, 120], loop=0, lossless=True)


if __name__ == "__main__":
    main()

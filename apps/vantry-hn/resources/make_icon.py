#!/usr/bin/env python3
"""Draws the program's icon, vantry-hn.ico: a white V on an orange rounded square, at the sizes
the shell asks for (16 to 48 pixels as 32-bit bitmaps, 256 as PNG).

    apps/vantry-hn/resources/make_icon.py > apps/vantry-hn/resources/vantry-hn.ico
"""
import math
import struct
import sys
import zlib

ORANGE = (0xFF, 0x66, 0x00)
WHITE = (0xFF, 0xFF, 0xFF)
SAMPLES = 4  # per axis and pixel


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def in_rounded_square(x, y):
    inset, radius = 0.04, 0.2
    cx = min(max(x, inset + radius), 1 - inset - radius)
    cy = min(max(y, inset + radius), 1 - inset - radius)
    return math.hypot(x - cx, y - cy) <= radius


def in_v(x, y):
    half_width = 0.075
    return (segment_distance(x, y, 0.29, 0.27, 0.5, 0.74) <= half_width
            or segment_distance(x, y, 0.71, 0.27, 0.5, 0.74) <= half_width)


def render(size):
    """Rows of straight RGBA pixels, top row first."""
    rows = []
    for row in range(size):
        pixels = []
        for column in range(size):
            square = v = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    if in_rounded_square(x, y):
                        square += 1
                        v += in_v(x, y)
            alpha = square / SAMPLES**2
            share = v / square if square else 0
            rgb = [round(o + (w - o) * share) for o, w in zip(ORANGE, WHITE)]
            pixels.append((*rgb, round(alpha * 255)))
        rows.append(pixels)
    return rows


def png(size, rows):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(size, rows):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colours = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for r, g, b, a in row)
    mask = b"\0" * (((size + 31) // 32) * 4 * size)  # transparency comes from alpha
    return header + colours + mask


def main():
    images = [(size, dib(size, render(size))) for size in (16, 24, 32, 48)]
    images.append((256, png(256, render(256))))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    sys.stdout.buffer.write(out)


if __name__ == "__main__":
    main()

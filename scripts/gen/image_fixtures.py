#!/usr/bin/python3
"""Writes the decoder tests' small images into libs/davi/tests/fixtures/image/.

Run with Debian's python3 and python3-pil (Pillow with WebP):
    /usr/bin/python3 scripts/gen/image_fixtures.py
The tests know the pixels drawn here; change both together.
"""
import pathlib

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


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    still = quadrants((6, 4), [RED, GREEN, BLUE, HALF])
    still.save(OUT / "still.png")
    still.save(OUT / "still.webp", lossless=True)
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

#!/usr/bin/env python3
"""Writes the three pictures of the main window's page switch button
(app/pictures/switch_1.ico, switch_2.ico, switch_3.ico): a magnifier for the
search page, a heart for the favourites and a clock for the reading history.

Each file is a Windows icon holding one 22 x 23 image at 24 bits per pixel
with its 1-bit mask; the background is masked out so the title bar's theme
colour shows through. A pixel is drawn when more than half of it lies inside
a shape (4 x 4 samples per pixel), so the strokes stay crisp without an alpha
channel.

Standard library only; run it again after changing a shape and commit the
icons.
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 22, 23
INK = (0x0E, 0x8C, 0x3C)  # dark green (blue, green, red as the bitmap stores it)
SAMPLES = 4


def ring(cx, cy, radius, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - radius) <= width / 2


def segment(x0, y0, x1, y1, width):
    def inside(x, y):
        dx, dy = x1 - x0, y1 - y0
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy)))
        return math.hypot(x - (x0 + t * dx), y - (y0 + t * dy)) <= width / 2
    return inside


def heart(cx, cy, size):
    # The classic implicit heart (x^2 + y^2 - 1)^3 - x^2 y^3 <= 0, y upwards.
    def inside(x, y):
        u = (x - cx) / size
        v = -(y - cy) / size
        return (u * u + v * v - 1) ** 3 - u * u * v ** 3 <= 0
    return inside


SHAPES = {
    "switch_1.ico": [ring(9.0, 9.0, 5.5, 2.2), segment(13.0, 13.0, 19.0, 19.5, 3.0)],
    "switch_2.ico": [heart(11.0, 12.0, 8.0)],
    "switch_3.ico": [ring(11.0, 11.5, 8.0, 2.0), segment(11.0, 11.5, 11.0, 6.0, 2.0),
                     segment(11.0, 11.5, 15.0, 13.5, 2.0)],
}


def covered(shapes, px, py):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            x = px + (sx + 0.5) / SAMPLES
            y = py + (sy + 0.5) / SAMPLES
            if any(shape(x, y) for shape in shapes):
                hits += 1
    return hits * 2 > SAMPLES * SAMPLES


def icon_bytes(shapes):
    # Rows bottom-up; colour rows padded to 4 bytes, mask rows too (1 = clear).
    colour_stride = (WIDTH * 3 + 3) // 4 * 4
    mask_stride = (WIDTH + 31) // 32 * 4
    colour = bytearray()
    mask = bytearray()
    for py in reversed(range(HEIGHT)):
        row = bytearray()
        bits = bytearray(mask_stride)
        for px in range(WIDTH):
            if covered(shapes, px, py):
                row += bytes(INK)
            else:
                row += b"\0\0\0"
                bits[px // 8] |= 0x80 >> (px % 8)
        colour += row + b"\0" * (colour_stride - len(row))
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT * 2, 1, 24, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    image = header + bytes(colour) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", WIDTH, HEIGHT, 0, 0, 1, 24, len(image), 6 + 16)
    return directory + entry + image


def main():
    out_dir = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app", "pictures")
    os.makedirs(out_dir, exist_ok=True)
    for name, shapes in SHAPES.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(icon_bytes(shapes))
    return 0


if __name__ == "__main__":
    sys.exit(main())

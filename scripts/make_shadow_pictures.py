#!/usr/bin/env python3
"""Writes the two built-in drop-shadow pictures (kit/pictures/shadow_5.png and
shadow_10.png): 100 x 100 RGBA, every visible pixel black, a band along all
four edges whose alpha rises from the outer edge inwards, rounded corners, and
a fully transparent centre. The window shadow nine-slices them with 20-pixel
corners, so the rounding has to stay inside 20 x 20.

Standard library only; run it again after changing a profile and commit the
pictures.
"""
import math
import os
import struct
import sys
import zlib

SIDE = 100
# (file name, alphas from the outer edge inwards, outer corner radius)
PICTURES = [
    ("shadow_5.png", [15, 31, 53, 79, 111], 8),
    ("shadow_10.png", [11, 19, 28, 40, 53, 68, 85, 105, 122, 137], 14),
]


def depth(x, y, radius):
    """How far the pixel centre lies inside the outer rounded edge, in pixels
    (0.5 for the outermost row of a straight edge; negative outside)."""
    cx, cy = x + 0.5, y + 0.5
    nx = min(max(cx, radius), SIDE - radius)
    ny = min(max(cy, radius), SIDE - radius)
    if nx != cx and ny != cy:  # in a corner square: distance to the arc
        return radius - math.hypot(cx - nx, cy - ny)
    return min(cx, cy, SIDE - cx, SIDE - cy)


def alpha_at(x, y, profile, radius):
    n = len(profile)
    if n <= x < SIDE - n and n <= y < SIDE - n:
        return 0  # over the window itself, square corners included
    d = depth(x, y, radius)
    if d <= -0.5:
        return 0
    # Straight edges sit on whole pixels (d = k + 0.5) and get the profile
    # exactly; along the curved corners the alpha runs smoothly between rings
    # and fades out over the outermost pixel.
    t = d - 0.5
    if t < 0:
        value = profile[0] * (1.0 + t)
    elif t >= n - 1:
        value = profile[-1]
    else:
        k = int(math.floor(t))
        value = profile[k] + (profile[k + 1] - profile[k]) * (t - k)
    return int(round(value))


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "kit", "pictures")
    os.makedirs(out_dir, exist_ok=True)
    for name, profile, radius in PICTURES:
        rows = []
        for y in range(SIDE):
            row = []
            for x in range(SIDE):
                row += [0, 0, 0, alpha_at(x, y, profile, radius)]
            rows.append(row)
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(png(SIDE, SIDE, rows))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the application icons: a navy rounded square with a white "M" and a cyan spark.

Writes icons/<n>x<n>.png for the listed sizes, icons/icon.ico holding the PNG images, and the
same drawing as vector icons: icons/scalable.svg and icons/symbolic.svg (the "M" and the spark
alone, in the one colour symbolic icons are recoloured from).
Run from the repository root: python3 tools/make_icons.py
"""
import math
import os
import struct
import zlib

SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256, 512]
ICO_SIZES = [16, 20, 24, 32, 40, 48, 64, 96, 128, 256]
NAVY = (0x0A, 0x16, 0x28)
WHITE = (0xFF, 0xFF, 0xFF)
CYAN = (0x38, 0xD9, 0xF5)


def inside_rounded_square(x, y, radius):
    # Unit square [0,1]^2 with rounded corners.
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


M_STROKES = [
    (0.26, 0.72, 0.26, 0.30),
    (0.26, 0.30, 0.50, 0.56),
    (0.50, 0.56, 0.74, 0.30),
    (0.74, 0.30, 0.74, 0.72),
]


def shade(x, y):
    """Colour and coverage of one sample point, or None outside the icon."""
    if not inside_rounded_square(x, y, 0.22):
        return None
    if math.hypot(x - 0.78, y - 0.22) <= 0.075:
        return CYAN
    if min(dist_to_segment(x, y, *s) for s in M_STROKES) <= 0.065:
        return WHITE
    return NAVY


def render(size):
    samples = 4 if size <= 128 else 2
    rows = []
    for j in range(size):
        row = bytearray()
        for i in range(size):
            r = g = b = a = 0
            for sj in range(samples):
                for si in range(samples):
                    x = (i + (si + 0.5) / samples) / size
                    y = (j + (sj + 0.5) / samples) / size
                    c = shade(x, y)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 255
            n = samples * samples
            covered = a // 255
            if covered:
                row += bytes((r // covered, g // covered, b // covered, a // n))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\0" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    blobs = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        blobs += data
    return header + entries + blobs


def svg(size, body):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{size}" height="{size}" '
            f'viewBox="0 0 {size} {size}">\n{body}</svg>\n')


def hex_colour(c):
    return "#%02x%02x%02x" % c


def marks(size, colour):
    """The "M" strokes and the spark, in units of `size`."""
    def u(v):
        return f"{v * size:g}"
    path = " ".join(
        (f"M{u(s[0])} {u(s[1])}" if i == 0 else "") + f" L{u(s[2])} {u(s[3])}"
        for i, s in enumerate(M_STROKES)).strip()
    return (f'  <path d="{path}" fill="none" stroke="{colour}" stroke-width="{u(0.13)}" '
            'stroke-linecap="round" stroke-linejoin="round"/>\n'
            f'  <circle cx="{u(0.78)}" cy="{u(0.22)}" r="{u(0.075)}" fill="{colour}"/>\n')


def scalable_svg():
    size = 128
    square = (f'  <rect width="{size}" height="{size}" rx="{0.22 * size:g}" '
              f'fill="{hex_colour(NAVY)}"/>\n')
    return svg(size, square + marks(size, hex_colour(WHITE)).replace(
        f'fill="{hex_colour(WHITE)}"', f'fill="{hex_colour(CYAN)}"'))


def symbolic_svg():
    return svg(16, marks(16, "#bebebe"))


def main():
    os.makedirs("icons", exist_ok=True)
    made = {}
    for size in SIZES:
        made[size] = png(size, render(size))
        if size in (16, 32, 48, 64, 128, 256, 512):
            with open(f"icons/{size}x{size}.png", "wb") as f:
                f.write(made[size])
    with open("icons/icon.ico", "wb") as f:
        f.write(ico([(s, made[s]) for s in ICO_SIZES]))
    with open("icons/scalable.svg", "w") as f:
        f.write(scalable_svg())
    with open("icons/symbolic.svg", "w") as f:
        f.write(symbolic_svg())


if __name__ == "__main__":
    main()

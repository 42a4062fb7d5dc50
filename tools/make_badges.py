#!/usr/bin/env python3
"""Draws the ten unread badges: a red disc with a darker rim carrying a white count, 1 to 9 and "9+".

Each badge is a 32 x 32 RGBA PNG on a transparent background, anti-aliased by supersampling.
Writes icons/badges/badge_<count>.png (badge_9_plus.png above nine); the build embeds them.
Run from the repository root: python3 tools/make_badges.py
"""
import math
import os
import struct
import zlib

SIZE = 32
SAMPLES = 6
RED = (0xFA, 0x3E, 0x3E)
RIM = (0xD2, 0x2E, 0x2E)
WHITE = (0xFF, 0xFF, 0xFF)
RADIUS = 15.6
RIM_WIDTH = 1.4


def arc(cx, cy, rx, ry, start, end, steps=24):
    """Points of an elliptic arc; angles in degrees, 0 to the right, counted clockwise (y down)."""
    out = []
    for k in range(steps + 1):
        a = math.radians(start + (end - start) * k / steps)
        out.append((cx + rx * math.cos(a), cy + ry * math.sin(a)))
    return out


# Glyphs as polylines in a box 0..1 wide and 0..1 high (y down).
GLYPHS = {
    "1": [[(0.28, 0.24), (0.56, 0.04), (0.56, 0.96)]],
    "2": [arc(0.5, 0.3, 0.36, 0.27, 185, 360 + 25) + [(0.12, 0.96), (0.9, 0.96)]],
    "3": [arc(0.48, 0.27, 0.34, 0.23, 200, 450), arc(0.48, 0.72, 0.38, 0.25, 270, 520)],
    "4": [[(0.7, 0.96), (0.7, 0.04), (0.08, 0.7), (0.92, 0.7)]],
    "5": [[(0.86, 0.05), (0.22, 0.05), (0.16, 0.47)] + arc(0.5, 0.66, 0.38, 0.3, 215, 505)],
    "6": [arc(0.5, 0.68, 0.36, 0.28, 0, 360), arc(0.86, 0.68, 0.72, 0.64, 270, 180)],
    "7": [[(0.1, 0.05), (0.9, 0.05), (0.38, 0.96)]],
    "8": [arc(0.5, 0.27, 0.3, 0.23, 0, 360), arc(0.5, 0.72, 0.36, 0.25, 0, 360)],
    "9": [arc(0.5, 0.32, 0.36, 0.28, 0, 360), arc(0.14, 0.32, 0.72, 0.64, 0, 90)],
    "+": [[(0.1, 0.5), (0.9, 0.5)], [(0.5, 0.1), (0.5, 0.9)]],
}


def dist_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def layout(text):
    """Segments in pixels and the stroke's half width for the badge text."""
    if len(text) == 1:
        boxes = [(text, 10.2, 7.0, 11.6, 18.0)]
        half = 1.55
    else:
        boxes = [("9", 5.2, 9.0, 9.0, 14.0), ("+", 16.4, 11.4, 10.0, 9.4)]
        half = 1.3
    segments = []
    for glyph, x0, y0, w, h in boxes:
        for line in GLYPHS[glyph]:
            points = [(x0 + x * w, y0 + y * h) for x, y in line]
            segments += list(zip(points, points[1:]))
    return segments, half


def render(text):
    segments, half = layout(text)
    centre = SIZE / 2
    rows = []
    for j in range(SIZE):
        row = bytearray()
        for i in range(SIZE):
            r = g = b = a = 0.0
            for sj in range(SAMPLES):
                for si in range(SAMPLES):
                    x = i + (si + 0.5) / SAMPLES
                    y = j + (sj + 0.5) / SAMPLES
                    d = math.hypot(x - centre, y - centre)
                    if d > RADIUS:
                        continue
                    colour = RIM if d > RADIUS - RIM_WIDTH else RED
                    if any(dist_to_segment(x, y, *p, *q) <= half for p, q in segments):
                        colour = WHITE
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
                    a += 1
            if a == 0:
                row += bytes(4)
            else:
                n = SAMPLES * SAMPLES
                row += bytes((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    os.makedirs("icons/badges", exist_ok=True)
    for text in [str(n) for n in range(1, 10)] + ["9+"]:
        with open("icons/badges/badge_%s.png" % text.replace("+", "_plus"), "wb") as f:
            f.write(png(render(text)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the images of the local pages and makes the start page's intro video.

Writes into offline/:
  assets/mirval_logo.png       1536 x 568 RGBA, the logo for the light theme (navy wordmark)
  assets/mirval_logo_new.png   520 x 192 RGBA, the logo for the dark theme (light wordmark)
  assets/mirval_hero.mp4       864 x 496 H.264 with a 44.1 kHz AAC track, 6 s, +faststart
  assets/mirval_hero_first.jpg 864 x 496, the video's first frame (its poster)
  assets/mirval_hero_last.jpg  864 x 496, the video's last frame (the reduced-motion still)
  avatar.png                   1024 x 1024 RGBA

Everything is drawn here from shapes (signed distances, one sample per pixel with analytic
anti-aliasing); no font or outside picture is used. The video is encoded by Debian's ffmpeg
(libx264 and its native AAC encoder). This is an authoring-time tool: its output is committed,
and neither the build nor the tests run it, so ffmpeg is not in scripts/setup.sh.

Run from the repository root: python3 tools/make_page_assets.py
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

OUT = "offline"

NAVY = (0x0A, 0x16, 0x28)
LIGHT_INK = (0xE8, 0xEE, 0xF7)
WHITE = (0xFF, 0xFF, 0xFF)
CYAN = (0x38, 0xD9, 0xF5)
# The start button's gradient: teal, blue, violet.
TEAL = (0x11, 0xA3, 0xA3)
BLUE = (0x2F, 0x6B, 0xFF)
VIOLET = (0x7B, 0x3B, 0xF5)

VIDEO_W, VIDEO_H, VIDEO_SECONDS = 864, 496, 6


# ---- Shapes, in design units --------------------------------------------------------------

def sd_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def sd_rounded_square(px, py, x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    qx = abs(px - cx) - ((x1 - x0) / 2 - radius)
    qy = abs(py - cy) - ((y1 - y0) / 2 - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


class Strokes:
    """Round-capped strokes of one width, with a bounding box for a quick rejection."""

    def __init__(self, segments, half_width):
        self.segments = segments
        self.half = half_width
        xs = [v for s in segments for v in (s[0], s[2])]
        ys = [v for s in segments for v in (s[1], s[3])]
        self.box = (min(xs) - half_width, min(ys) - half_width,
                    max(xs) + half_width, max(ys) + half_width)

    def sd(self, px, py):
        x0, y0, x1, y1 = self.box
        if px < x0 - 2 or px > x1 + 2 or py < y0 - 2 or py > y1 + 2:
            return 1e9
        return min(sd_segment(px, py, *s) for s in self.segments) - self.half


def polyline(points):
    return [(*points[i], *points[i + 1]) for i in range(len(points) - 1)]


def arc(cx, cy, r, start, end, steps=14):
    return [(cx + r * math.cos(start + (end - start) * i / steps),
             cy + r * math.sin(start + (end - start) * i / steps)) for i in range(steps + 1)]


# The wordmark's letters in a box of the given width and cap height, top-left at (x, y).
def letter(name, x, y, w, h):
    def p(u, v):
        return (x + u * w, y + v * h)

    if name == "M":
        return polyline([p(0, 1), p(0, 0), p(0.5, 0.62), p(1, 0), p(1, 1)])
    if name == "I":
        return polyline([p(0, 0), p(0, 1)])
    if name == "R":
        bowl = arc(x + w * 0.58, y + h * 0.26, h * 0.26, -math.pi / 2, math.pi / 2)
        return (polyline([p(0, 1), p(0, 0), (x + w * 0.58, y)]) + polyline(bowl) +
                polyline([(x + w * 0.58, y + h * 0.52), p(0, 0.52)]) +
                polyline([p(0.5, 0.52), p(1, 1)]))
    if name == "V":
        return polyline([p(0, 0), p(0.5, 1), p(1, 0)])
    if name == "A":
        return polyline([p(0, 1), p(0.5, 0), p(1, 1)]) + polyline([p(0.2, 0.66), p(0.8, 0.66)])
    if name == "L":
        return polyline([p(0, 0), p(0, 1), p(1, 1)])
    raise ValueError(name)


def wordmark(x, y, cap, half_width):
    widths = {"M": 0.88, "I": 0.0, "R": 0.66, "V": 0.81, "A": 0.84, "L": 0.55}
    gap = cap * 0.3
    shapes = []
    for name in "MIRVAL":
        w = widths[name] * cap
        shapes.append(Strokes(letter(name, x, y, w, cap), half_width))
        x += w + gap
    return shapes


# The mark of the application icon: a rounded square, an "M" and a spark, in a unit square.
M_STROKES = [(0.26, 0.72, 0.26, 0.30), (0.26, 0.30, 0.50, 0.56),
             (0.50, 0.56, 0.74, 0.30), (0.74, 0.30, 0.74, 0.72)]


def mark_layers(x0, y0, size, square=True, ink=WHITE):
    def scaled(seg):
        return tuple(v * size + (x0 if i % 2 == 0 else y0) for i, v in enumerate(seg))

    layers = []
    if square:
        layers.append((NAVY, lambda px, py: sd_rounded_square(px, py, x0, y0, x0 + size, y0 + size,
                                                              0.22 * size)))
    m = Strokes([scaled(s) for s in M_STROKES], 0.065 * size)
    layers.append((ink, m.sd))
    cx, cy, r = x0 + 0.78 * size, y0 + 0.22 * size, 0.075 * size
    layers.append((CYAN, lambda px, py: math.hypot(px - cx, py - cy) - r))
    return layers


# ---- Rendering ----------------------------------------------------------------------------

def render(width, height, units_per_pixel, layers, background=None):
    """Rows of RGBA bytes. Each layer is (colour or colour function, signed distance in units);
    coverage comes from the distance in pixels, so edges are smooth without supersampling."""
    rows = []
    for j in range(height):
        row = bytearray()
        for i in range(width):
            px, py = (i + 0.5) * units_per_pixel, (j + 0.5) * units_per_pixel
            if background:
                r, g, b, a = background(i, j)
            else:
                r = g = b = a = 0.0
            for colour, sd in layers:
                cover = 0.5 - sd(px, py) / units_per_pixel
                if cover <= 0:
                    continue
                cover = min(cover, 1.0)
                c = colour(i, j) if callable(colour) else colour
                # Porter-Duff "over" on straight alpha.
                out_a = cover + a * (1 - cover)
                r = (c[0] * cover + r * a * (1 - cover)) / out_a
                g = (c[1] * cover + g * a * (1 - cover)) / out_a
                b = (c[2] * cover + b * a * (1 - cover)) / out_a
                a = out_a
            row += bytes((int(r + 0.5), int(g + 0.5), int(b + 0.5), int(a * 255 + 0.5)))
        rows.append(bytes(row))
    return rows


def png(width, height, rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def logo(width, height, ink):
    """The mark and the wordmark, designed on a 520 x 192 grid and drawn `width` pixels wide.
    The height is given, not derived from the width: 1536 pixels wide is 567.1 rows of the grid
    and the light logo is 1536 x 568, so its last row stays clear."""
    units = 520 / width
    layers = mark_layers(10, 26, 140)
    for shape in wordmark(176, 64, 64, 6.5):
        layers.append((ink, shape.sd))
    return png(width, height, render(width, height, units, layers))


def mix(a, b, t):
    return tuple(a[k] + (b[k] - a[k]) * t for k in range(3))


def brand_gradient(t):
    t = max(0.0, min(1.0, t))
    return mix(TEAL, BLUE, t * 2) if t < 0.5 else mix(BLUE, VIOLET, (t - 0.5) * 2)


def avatar(size):
    """A round badge: the brand gradient, a soft light from the top left, and the mark in white."""
    def fill(i, j):
        t = (i + j) / (2 * size)
        c = brand_gradient(t)
        glow = max(0.0, 1 - math.hypot(i - size * 0.3, j - size * 0.25) / (size * 0.75)) * 38
        return tuple(min(255.0, v + glow) for v in c)

    half = size / 2
    layers = [(fill, lambda px, py: math.hypot(px - half, py - half) - half + 1)]
    layers += mark_layers(size * 0.2, size * 0.2, size * 0.6, square=False)
    return png(size, size, render(size, size, 1.0, layers))


def white_mark(size):
    return png(size, size, render(size, size, 1.0, mark_layers(0, 0, size, square=False)))


# ---- Files --------------------------------------------------------------------------------

def write(path, data):
    full = os.path.join(OUT, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    print("wrote", full, len(data), "bytes")


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", *args], check=True)


def video():
    if not shutil.which("ffmpeg"):
        sys.exit("ffmpeg (Debian's package) is needed to encode the video")
    hexes = ["0x%02x%02x%02x" % c for c in (TEAL, BLUE, VIOLET, NAVY)]
    seconds = VIDEO_SECONDS
    # A soft major chord that swells in and fades out with the picture.
    envelope = f"min(1,t/0.8)*max(0,min(1,({seconds}-t)/1.5))"
    tone = "+".join(f"sin(2*PI*{f}*t)" for f in (220, 277.18, 329.63, 440))
    left = f"0.05*({tone})*{envelope}"
    right = f"0.05*({tone.replace('sin(', 'sin(0.3+')})*{envelope}"
    with tempfile.TemporaryDirectory() as tmp:
        mark = os.path.join(tmp, "mark.png")
        with open(mark, "wb") as f:
            f.write(white_mark(220))
        mp4 = os.path.join(tmp, "hero.mp4")
        ffmpeg(
            "-f", "lavfi", "-i",
            f"gradients=s={VIDEO_W}x{VIDEO_H}:r=30:d={seconds}:speed=0.015:type=linear:"
            f"c0={hexes[0]}:c1={hexes[1]}:c2={hexes[2]}:c3={hexes[3]}:nb_colors=4:seed=7",
            "-loop", "1", "-framerate", "30", "-t", str(seconds), "-i", mark,
            "-f", "lavfi", "-i",
            f"aevalsrc=exprs='{left}|{right}':s=44100:d={seconds}:c=stereo",
            "-filter_complex",
            "[1:v]format=rgba,fade=t=in:st=0.6:d=1.4:alpha=1,"
            "scale=w='220':h='220'[m];"
            "[0:v][m]overlay=x=(W-w)/2:y=(H-h)/2-20:format=auto,"
            "vignette=angle=PI/5,format=yuv420p[v]",
            "-map", "[v]", "-map", "2:a",
            "-c:v", "libx264", "-profile:v", "main", "-preset", "slow", "-crf", "24",
            "-g", "60", "-threads", "1",
            "-c:a", "aac", "-b:a", "96k", "-ar", "44100",
            "-t", str(seconds), "-movflags", "+faststart", mp4)
        first = os.path.join(tmp, "first.jpg")
        last = os.path.join(tmp, "last.jpg")
        ffmpeg("-i", mp4, "-frames:v", "1", "-q:v", "3", first)
        ffmpeg("-sseof", "-0.1", "-i", mp4, "-update", "1", "-q:v", "3", last)
        for src, dst in ((mp4, "assets/mirval_hero.mp4"), (first, "assets/mirval_hero_first.jpg"),
                         (last, "assets/mirval_hero_last.jpg")):
            with open(src, "rb") as f:
                write(dst, f.read())


def main():
    if not os.path.isdir(OUT):
        sys.exit("run from the repository root")
    write("assets/mirval_logo.png", logo(1536, 568, NAVY))
    write("assets/mirval_logo_new.png", logo(520, 192, LIGHT_INK))
    write("avatar.png", avatar(1024))
    video()


if __name__ == "__main__":
    main()

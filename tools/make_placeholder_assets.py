#!/usr/bin/env python3
"""Writes placeholder files for the page store in offline/, so that the store builds and serves
real files of the right kinds until the real pages and artwork replace them.

Pages: six small HTML pages with inline style. Images: PNGs drawn here (zlib only); the intro
video (H.264 864x496 with an AAC track, +faststart) and its two JPEG stills are made with ffmpeg.
Existing files are kept unless --force is given, so real pages are never overwritten.
Run from the repository root: python3 tools/make_placeholder_assets.py [--force]
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

OUT = "offline"
NAVY = (0x0A, 0x16, 0x28)
CYAN = (0x38, 0xD9, 0xF5)

PAGES = {
    "index.html": "Start",
    "offline.html": "Offline",
    "approval.html": "Approval",
    "update.html": "Update",
    "limit.html": "Device limit",
    "settings.html": "Settings",
}

PAGE = """<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>MIRVAL</title>
<style>
  html, body {{ margin: 0; height: 100%; overflow: hidden; user-select: none;
    font-family: system-ui, sans-serif; background: #0a1628; color: #ffffff; }}
  main {{ display: flex; flex-direction: column; align-items: center; justify-content: center;
    height: 100%; gap: 16px; }}
  img {{ max-width: 40%; }}
</style>
</head>
<body>
<main>
{extra}<h1>MIRVAL</h1>
<p>{name} page (placeholder)</p>
</main>
</body>
</html>
"""

INDEX_EXTRA = (
    '<video src="assets/mirval_hero.mp4" poster="assets/mirval_hero_first.jpg" muted '
    'playsinline></video>\n<img src="assets/mirval_logo.png" alt="MIRVAL">\n'
)


def png(width, height, pixel):
    """RGBA PNG; pixel(x, y) gives (r, g, b, a)."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def banner(width, height, light):
    """A rounded bar with a cyan stripe, on a transparent ground."""
    ink = NAVY if light else (0xFF, 0xFF, 0xFF)
    radius = height * 0.3

    def pixel(x, y):
        cx = min(max(x, radius), width - radius)
        cy = min(max(y, radius), height - radius)
        if (x - cx) ** 2 + (y - cy) ** 2 > radius ** 2:
            return (0, 0, 0, 0)
        if abs(y - height / 2) < height * 0.06:
            return (*CYAN, 255)
        return (*ink, 255)

    return png(width, height, pixel)


def avatar(size):
    """A round gradient with a little grain, so that it weighs like a photo (well over 64 KiB)."""
    seed = [12345]

    def grain():
        seed[0] = (seed[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return (seed[0] >> 16) & 1

    def pixel(x, y):
        dx, dy = x - size / 2, y - size / 2
        if dx * dx + dy * dy > (size / 2) ** 2:
            return (0, 0, 0, 0)
        t = y / size
        return (int(NAVY[0] + (CYAN[0] - NAVY[0]) * t),
                int(NAVY[1] + (CYAN[1] - NAVY[1]) * t),
                min(255, int(NAVY[2] + (CYAN[2] - NAVY[2]) * t) + grain()), 255)

    return png(size, size, pixel)


def write(path, data, force):
    full = os.path.join(OUT, path)
    if os.path.exists(full) and not force:
        print("kept", full)
        return
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
    print("wrote", full)


def ffmpeg(*args):
    subprocess.run(["ffmpeg", "-loglevel", "error", "-y", *args], check=True)


def video_files(force):
    targets = ["assets/mirval_hero.mp4", "assets/mirval_hero_first.jpg",
               "assets/mirval_hero_last.jpg"]
    if not force and all(os.path.exists(os.path.join(OUT, t)) for t in targets):
        print("kept the video and its stills")
        return
    if not shutil.which("ffmpeg"):
        sys.exit("ffmpeg is needed for the video and its stills")
    with tempfile.TemporaryDirectory() as tmp:
        mp4 = os.path.join(tmp, "hero.mp4")
        ffmpeg("-f", "lavfi", "-i", "gradients=s=864x496:d=6:r=25:c0=0x0a1628:c1=0x38d9f5:speed=0.02",
               "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=6",
               "-filter:a", "volume=0.05", "-c:v", "libx264", "-preset", "veryslow", "-crf", "38",
               "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "32k", "-shortest",
               "-movflags", "+faststart", mp4)
        first = os.path.join(tmp, "first.jpg")
        last = os.path.join(tmp, "last.jpg")
        ffmpeg("-i", mp4, "-frames:v", "1", "-q:v", "5", first)
        ffmpeg("-sseof", "-0.2", "-i", mp4, "-frames:v", "1", "-q:v", "5", last)
        for src, dst in ((mp4, targets[0]), (first, targets[1]), (last, targets[2])):
            with open(src, "rb") as f:
                write(dst, f.read(), True)


def main():
    force = "--force" in sys.argv[1:]
    for name, title in PAGES.items():
        extra = INDEX_EXTRA if name == "index.html" else ""
        write(name, PAGE.format(name=title, extra=extra).encode("utf-8"), force)
    write("assets/mirval_logo.png", banner(1536, 568, light=True), force)
    write("assets/mirval_logo_new.png", banner(520, 192, light=False), force)
    write("avatar.png", avatar(1024), force)
    video_files(force)


if __name__ == "__main__":
    main()

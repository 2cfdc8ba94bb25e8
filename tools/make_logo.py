#!/usr/bin/env python3
"""Draws Orrindal's logo, assets/logo.png (1024 x 1024 RGBA): a dark rounded tile carrying a
row of level-meter bars that shade from sky blue to violet, the look of the recording window.
Run once and commit the PNG: python3 tools/make_logo.py assets/logo.png"""
import math
import struct
import sys
import zlib

SIZE = 1024
TILE_RADIUS = 220
BACKGROUND_TOP = (38, 38, 56)
BACKGROUND_BOTTOM = (18, 18, 28)
OUTLINE = (240, 240, 240)
OUTLINE_WIDTH = 18
LEFT = (77, 204, 255)
RIGHT = (126, 104, 255)
BARS = 9
BAR_WIDTH = 58
BAR_GAP = 34
DOT = (255, 77, 77)


def rounded_box_distance(x, y, cx, cy, half_w, half_h, r):
    """Signed distance from (x, y) to a rounded box (negative inside)."""
    qx = abs(x - cx) - (half_w - r)
    qy = abs(y - cy) - (half_h - r)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    inside = min(max(qx, qy), 0.0)
    return outside + inside - r


def coverage(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def blend(dst, src, alpha):
    return tuple(d + (s - d) * alpha for d, s in zip(dst, src))


def main(out_path):
    centre = SIZE / 2
    total = BARS * BAR_WIDTH + (BARS - 1) * BAR_GAP
    bars = []
    for i in range(BARS):
        g = i / (BARS - 1)
        # A bell of heights, like a voice peaking in the middle of the meter.
        h = 150 + 430 * math.exp(-((i - (BARS - 1) / 2) ** 2) / 6.0) * (0.8 + 0.2 * math.cos(i * 1.7))
        x = centre - total / 2 + i * (BAR_WIDTH + BAR_GAP) + BAR_WIDTH / 2
        colour = tuple(l + (r - l) * g for l, r in zip(LEFT, RIGHT))
        bars.append((x, centre + 40, h, colour))
    rows = []
    for py in range(SIZE):
        row = bytearray([0])
        y = py + 0.5
        shade = py / (SIZE - 1)
        background = tuple(t + (b - t) * shade for t, b in zip(BACKGROUND_TOP, BACKGROUND_BOTTOM))
        for px in range(SIZE):
            x = px + 0.5
            d = rounded_box_distance(x, y, centre, centre, 470, 470, TILE_RADIUS)
            a = coverage(d)
            if a <= 0.0:
                row += b"\0\0\0\0"
                continue
            colour = background
            ring = abs(d + 40) - OUTLINE_WIDTH / 2
            if ring < 1.0:
                colour = blend(colour, OUTLINE, coverage(ring) * 0.85)
            for bx, by, bh, bc in bars:
                if abs(x - bx) < BAR_WIDTH and abs(y - by) < bh / 2 + 2:
                    bd = rounded_box_distance(x, y, bx, by, BAR_WIDTH / 2, bh / 2, BAR_WIDTH / 2)
                    if bd < 1.0:
                        colour = blend(colour, bc, coverage(bd))
            dd = math.hypot(x - 252, y - 248) - 34
            if dd < 1.0:
                colour = blend(colour, DOT, coverage(dd))
            row += bytes(int(round(c)) for c in colour) + bytes([int(round(a * 255))])
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(out_path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "assets/logo.png")

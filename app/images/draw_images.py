#!/usr/bin/env python3
"""Draws the program's two pictures (a golden key, a globe) as PNG files.

Plain Python, no imaging library: each shape is a test "is this point inside",
sampled 4x4 per pixel for smooth edges. Run it from this folder to redraw.
"""
import math
import struct
import zlib

SAMPLES = 4


def write_png(path, size, pixel):
    rows = []
    for y in range(size):
        row = bytearray([0])
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = pixel(x + (sx + 0.5) / SAMPLES, y + (sy + 0.5) / SAMPLES)
                    if c:
                        for i in range(3):
                            acc[i] += c[i]
                        acc[3] += 1
            n = SAMPLES * SAMPLES
            if acc[3]:
                row += bytes(int(acc[i] / acc[3]) for i in range(3)) + bytes([int(255 * acc[3] / n)])
            else:
                row += bytes(4)
        rows.append(bytes(row))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


GOLD = (212, 160, 23)
GOLD_DARK = (150, 105, 10)
GOLD_LIGHT = (250, 215, 90)


def key(x, y):
    # The key lies on a diagonal: rotate into key space, bow on the left.
    a = math.radians(-35)
    cx, cy = 25, 25
    u = (x - cx) * math.cos(a) - (y - cy) * math.sin(a)
    v = (x - cx) * math.sin(a) + (y - cy) * math.cos(a)
    bow = math.hypot(u + 11, v)
    if bow <= 10:
        if bow <= 4.5:
            return None  # the hole
        return GOLD_LIGHT if (u + 11) + v < -6 else GOLD
    if -2 <= u <= 22 and -2.5 <= v <= 2.5:
        return GOLD_DARK if v > 1.5 else GOLD
    for start in (12, 18):  # two teeth below the shaft
        if start <= u <= start + 3.5 and 2.5 <= v <= 8:
            return GOLD_DARK
    return None


SEA = (40, 110, 200)
LAND = (70, 160, 70)
GRID = (225, 235, 250)


def globe(x, y):
    cx, cy, r = 32, 32, 29
    dx, dy = x - cx, y - cy
    d = math.hypot(dx, dy)
    if d > r:
        return None
    if d > r - 1.6:
        return (25, 70, 140)
    # Meridians and parallels of a sphere seen from the front.
    nx, ny = dx / r, dy / r
    nz = math.sqrt(max(0.0, 1 - nx * nx - ny * ny))
    lon = math.degrees(math.atan2(nx, nz))
    lat = math.degrees(math.asin(max(-1.0, min(1.0, -ny))))
    on_grid = abs(lon % 30 - 15) > 13.6 or abs(lat % 30 - 15) > 14.0
    land = (
        ((lon + 35) / 28) ** 2 + ((lat - 25) / 30) ** 2 < 1
        or ((lon + 15) / 18) ** 2 + ((lat + 25) / 28) ** 2 < 1
        or ((lon - 40) / 30) ** 2 + ((lat - 30) / 22) ** 2 < 1
        or ((lon - 55) / 14) ** 2 + ((lat + 30) / 12) ** 2 < 1
    )
    base = LAND if land else SEA
    shade = 0.75 + 0.25 * nz - 0.1 * ny
    colour = tuple(min(255, int(c * shade)) for c in base)
    return GRID if on_grid else colour


if __name__ == "__main__":
    write_png("key.png", 50, key)
    write_png("globe.png", 64, globe)

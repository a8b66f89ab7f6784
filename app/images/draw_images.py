#!/usr/bin/env python3
"""Draws the program's two pictures (a golden key, a globe) as PNG files, and
the globe again in the icon sizes the desktop uses.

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


def globe(x, y, scale=1.0):
    x, y = x / scale, y / scale
    cx, cy, r = 32, 32, 29
    dx, dy = x - cx, y - cy
    d = math.hypot(dx, dy)
    if d > r:
        return None
    if d > r - max(1.6, 1.6 / scale):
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


LANDS = ((-35, 25, 28, 30), (-15, -25, 18, 28), (40, 30, 30, 22), (55, -30, 14, 12))  # lon, lat, half-axes


def project(lon, lat, cx=32, cy=32, r=29):
    """Orthographic view from the front, as globe() sees the sphere."""
    lon, lat = math.radians(lon), math.radians(lat)
    return cx + r * math.sin(lon) * math.cos(lat), cy - r * math.sin(lat)


def write_svg(path):
    """The globe as a scalable icon: the same sea, land and grid as globe()."""
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">',
           '<defs><clipPath id="disc"><circle cx="32" cy="32" r="29"/></clipPath>',
           '<radialGradient id="shade" cx="0.5" cy="0.4" r="0.6">'
           '<stop offset="0" stop-color="#fff" stop-opacity="0.18"/>'
           '<stop offset="1" stop-color="#000" stop-opacity="0.18"/></radialGradient></defs>',
           '<circle cx="32" cy="32" r="29" fill="#%02x%02x%02x"/>' % SEA,
           '<g clip-path="url(#disc)">']
    for lon0, lat0, a, b in LANDS:
        points = []
        for i in range(72):
            t = 2 * math.pi * i / 72
            x, y = project(max(-89.0, min(89.0, lon0 + a * math.cos(t))), lat0 + b * math.sin(t))
            points.append("%.2f,%.2f" % (x, y))
        out.append('<polygon fill="#%02x%02x%02x" points="%s"/>' % (LAND + (" ".join(points),)))
    grid = "#%02x%02x%02x" % GRID
    for lat in (-60, -30, 0, 30, 60):
        x0, y = project(-90, lat)
        x1, _ = project(90, lat)
        out.append('<line x1="%.2f" y1="%.2f" x2="%.2f" y2="%.2f" stroke="%s" stroke-width="0.9"/>' % (x0, y, x1, y, grid))
    for lon in (-60, -30, 0, 30, 60):
        rx = abs(29 * math.sin(math.radians(lon)))
        if rx < 0.01:
            out.append('<line x1="32" y1="3" x2="32" y2="61" stroke="%s" stroke-width="0.9"/>' % grid)
        else:
            side = 1 if lon > 0 else 0
            out.append('<path d="M32,3 A%.2f,29 0 0,%d 32,61" fill="none" stroke="%s" stroke-width="0.9"/>' % (rx, side, grid))
    out.append('<circle cx="32" cy="32" r="29" fill="url(#shade)"/></g>')
    out.append('<circle cx="32" cy="32" r="28.2" fill="none" stroke="#19468c" stroke-width="1.6"/>')
    out.append('</svg>')
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    write_png("key.png", 50, key)
    write_png("globe.png", 64, globe)
    # The program's icon for the desktop's menus, in the sizes installed.
    for size in (48, 256):
        write_png(f"halvorn-{size}.png", size, lambda x, y, s=size / 64: globe(x, y, s))
    write_svg("../share/halvorn.svg")

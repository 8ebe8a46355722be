#!/usr/bin/python3
"""Draws the launcher's application icon and writes it as a Windows .ico.

The picture: a rounded square with a blue-to-teal gradient, a pale ring and a
white "go" triangle inside it. Drawn from code (signed distances, 4x4
supersampling), at 16, 32 and 48 pixels as 32-bit bitmaps and at 256 pixels
as PNG, the way icon groups usually carry a large image. Output is the same
on every run.

Usage: make_icon.py OUTPUT.ico
"""
import math
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
SAMPLES = 4  # per axis


def rounded_square(x, y, half, radius):
    """Signed distance to a square of half-size `half` centred at 0."""
    qx = abs(x) - half + radius
    qy = abs(y) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def triangle(x, y):
    """Signed distance to the right-pointing triangle (roughly)."""
    # Vertices of the triangle in unit coordinates, centred slightly right.
    ax, ay = -0.20, -0.30
    bx, by = -0.20, 0.30
    cx, cy = 0.32, 0.0
    d = []
    for (px, py), (qx, qy) in (((ax, ay), (bx, by)), ((bx, by), (cx, cy)), ((cx, cy), (ax, ay))):
        ex, ey = qx - px, qy - py
        length = math.hypot(ex, ey)
        # Distance to the edge's line, positive on the inner side.
        d.append(((x - px) * ey - (y - py) * ex) / length)
    return -min(d)


def shade(x, y):
    """Colour (r, g, b, a) in 0..1 of the point (x, y), both in -1..1."""
    if rounded_square(x, y, 0.94, 0.30) > 0:
        return (0.0, 0.0, 0.0, 0.0)
    t = (y + 1) / 2  # 0 at the top
    r = 0.11 + (0.09 - 0.11) * t
    g = 0.23 + (0.63 - 0.23) * t
    b = 0.55 + (0.78 - 0.55) * t
    ring = abs(math.hypot(x, y) - 0.66)
    if ring < 0.07:
        r, g, b = (r + 0.55 * (1 - r), g + 0.55 * (1 - g), b + 0.55 * (1 - b))
    if triangle(x, y) < 0:
        r, g, b = 1.0, 1.0, 1.0
    return (r, g, b, 1.0)


def render(size):
    """Rows of (r, g, b, a) bytes, top row first, premultiplication-free."""
    rows = []
    for row in range(size):
        line = []
        for col in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = ((col + (sx + 0.5) / SAMPLES) / size) * 2 - 1
                    y = ((row + (sy + 0.5) / SAMPLES) / size) * 2 - 1
                    r, g, b, a = shade(x, y)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SAMPLES * SAMPLES
            alpha = acc[3] / n
            if alpha > 0:
                colour = [acc[i] / acc[3] for i in range(3)]
            else:
                colour = [0.0, 0.0, 0.0]
            line.append(tuple(int(round(c * 255)) for c in colour) + (int(round(alpha * 255)),))
        rows.append(line)
    return rows


def bitmap_image(size, rows):
    """A 32-bit DIB with its AND mask, as icon resources hold them."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for line in reversed(rows):  # bottom-up
        for r, g, b, a in line:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for line in reversed(rows):
        bits = bytearray(mask_stride)
        for col, (_, _, _, a) in enumerate(line):
            if a == 0:
                bits[col // 8] |= 0x80 >> (col % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def png_image(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = bytearray()
    for line in rows:
        raw.append(0)  # filter: none
        for pixel in line:
            raw += bytes(pixel)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + chunk(b"IEND", b""))


def icon_file():
    images = []
    for size in SIZES:
        rows = render(size)
        images.append((size, png_image(size, rows) if size >= 256 else bitmap_image(size, rows)))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    for _, data in images:
        out += data
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(icon_file())


if __name__ == "__main__":
    main()

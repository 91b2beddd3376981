#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a Windows .ico file.

The glyph is a blue rounded square with a white "start" triangle. Every image is drawn from
signed distances, so each size is anti-aliased on its own pixel grid, and stored as a 32-bit
uncompressed bitmap (alpha channel) with its 1-bit mask; the 256-pixel image too, since older
shells cannot read PNG entries.

Usage: gen_icon.py OUTPUT.ico
"""

import math
import struct
import sys

SIZES = (16, 32, 48, 64, 128, 256)

TOP = (0x4A, 0x90, 0xE8)  # gradient colours of the square, top and bottom
BOTTOM = (0x1F, 0x4F, 0xB8)
GLYPH = (0xFF, 0xFF, 0xFF)

BOX_HALF = 0.4375  # the square spans 1/16 .. 15/16 of the image
BOX_RADIUS = 0.19
TRIANGLE = ((0.39, 0.27), (0.39, 0.73), (0.77, 0.50))
TRIANGLE_RADIUS = 0.035


def box_distance(x, y):
    qx = abs(x - 0.5) - BOX_HALF + BOX_RADIUS
    qy = abs(y - 0.5) - BOX_HALF + BOX_RADIUS
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - BOX_RADIUS


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def triangle_distance(x, y):
    # Shrunk by the corner radius first, so the rounded triangle keeps the drawn outline.
    cx = sum(p[0] for p in TRIANGLE) / 3
    cy = sum(p[1] for p in TRIANGLE) / 3
    inset = TRIANGLE_RADIUS * 2.0  # an equilateral-ish triangle's corner moves ~2r inwards
    pts = [(px + (cx - px) * inset / math.hypot(cx - px, cy - py),
            py + (cy - py) * inset / math.hypot(cx - px, cy - py)) for px, py in TRIANGLE]
    d = min(segment_distance(x, y, *pts[i], *pts[(i + 1) % 3]) for i in range(3))
    crosses = [(pts[(i + 1) % 3][0] - pts[i][0]) * (y - pts[i][1]) -
               (pts[(i + 1) % 3][1] - pts[i][1]) * (x - pts[i][0]) for i in range(3)]
    inside = all(c <= 0 for c in crosses) or all(c >= 0 for c in crosses)
    return (-d if inside else d) - TRIANGLE_RADIUS


def coverage(distance, size):
    return max(0.0, min(1.0, 0.5 - distance * size))


def render(size):
    """Rows top to bottom of (b, g, r, a) pixels, straight (not premultiplied) alpha."""
    rows = []
    for j in range(size):
        y = (j + 0.5) / size
        t = j / (size - 1)
        base = tuple(TOP[k] + (BOTTOM[k] - TOP[k]) * t for k in range(3))
        row = []
        for i in range(size):
            x = (i + 0.5) / size
            alpha = coverage(box_distance(x, y), size)
            glyph = coverage(triangle_distance(x, y), size)
            r, g, b = (base[k] + (GLYPH[k] - base[k]) * glyph for k in range(3))
            row.append((round(b), round(g), round(r), round(alpha * 255)))
        rows.append(row)
    return rows


def bitmap(size):
    rows = render(size)
    colour = bytearray()
    for row in reversed(rows):  # DIBs are stored bottom-up
        for px in row:
            colour += bytes(px)
    mask_stride = (size + 31) // 32 * 4
    mask = bytearray()
    for row in reversed(rows):
        line = bytearray(mask_stride)
        for i, px in enumerate(row):
            if px[3] < 128:  # transparent where a shell ignores the alpha channel
                line[i // 8] |= 0x80 >> (i % 8)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def icon():
    images = [bitmap(s) for s in SIZES]
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        dim = 0 if size == 256 else size  # the format writes 256 as 0
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    return bytes(out)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], "wb") as f:
        f.write(icon())


if __name__ == "__main__":
    main()

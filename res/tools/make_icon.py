#!/usr/bin/env python3
"""Draws the program icon and writes it as a Windows .ico file.

The icon is a log sheet with a few lines of text and a compass needle over its
lower right corner. It holds twelve images: 48, 32, 24 and 16 pixels, each in
16 colours, 256 colours and 32-bit colour with alpha, stored in that order (all
16-colour images first, largest first, then the 256-colour ones, then the
32-bit ones), which is the order the resource script's icon group keeps.

The same drawing, at the sizes a desktop's menus and docks ask for beyond the
icon's own, becomes PNG files in the hicolor theme's layout, and the design
grid itself (48 units) a scalable SVG.

Standard library only, and deterministic: the same script always writes the
same bytes, so the committed velloc.ico can be checked against a fresh run.

  make_icon.py OUTPUT.ico           write the icon
  make_icon.py --check EXISTING.ico exit 1 if the file differs from a fresh run
  make_icon.py --png 22,64,128,256 --out-dir DIR [--name NAME]
                                    DIR/<N>x<N>/NAME.png for each size
  make_icon.py --svg OUTPUT.svg     the design as a scalable icon
"""

import math
import os
import struct
import sys

SIZES = (48, 32, 24, 16)
DEPTHS = (4, 8, 32)
SAMPLES = 8  # supersampling grid per pixel edge

# The 16 colours of the standard VGA palette, in palette order.
VGA = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]


def palette256():
    """VGA colours, a 6x6x6 colour cube, the design's own colours, then greys: 256 entries."""
    pal = list(VGA)
    levels = (0, 51, 102, 153, 204, 255)
    for r in levels:
        for g in levels:
            for b in levels:
                pal.append((r, g, b))
    for rgb, _ in DESIGN:
        if rgb not in pal:
            pal.append(rgb)
    greys = 256 - len(pal)
    for i in range(greys):
        v = 8 + i * 240 // max(1, greys - 1)
        pal.append((v, v, v))
    assert len(pal) == 256
    return pal


# Each colour of the design with the VGA entry it takes in the 16-colour images.
PAPER = ((0xFF, 0xFF, 0xFF), 15)
EDGE = ((0x5F, 0x63, 0x68), 8)
FOLD = ((0xCF, 0xD4, 0xDA), 7)
INK = ((0x2B, 0x57, 0x9A), 4)
RING = ((0xFF, 0xFF, 0xFF), 15)
DIAL = ((0x1E, 0x88, 0xE5), 12)
NEEDLE_N = ((0xE5, 0x39, 0x35), 9)
NEEDLE_S = ((0xF5, 0xF5, 0xF5), 15)
HUB = ((0x20, 0x20, 0x20), 0)
DESIGN = (PAPER, EDGE, FOLD, INK, RING, DIAL, NEEDLE_N, NEEDLE_S, HUB)


class Convex:
    """A convex polygon, optionally shrunk inwards by a margin (in pixels)."""

    def __init__(self, points, margin=0.0):
        self.edges = []
        n = len(points)
        xs, ys = [p[0] for p in points], [p[1] for p in points]
        self.bbox = (min(xs), min(ys), max(xs), max(ys))  # the margin only shrinks it
        # Orientation-independent: make every edge normal point inwards.
        area = sum(points[i][0] * points[(i + 1) % n][1] - points[(i + 1) % n][0] * points[i][1]
                   for i in range(n))
        sign = 1.0 if area > 0 else -1.0
        for i in range(n):
            (x0, y0), (x1, y1) = points[i], points[(i + 1) % n]
            nx, ny = -(y1 - y0) * sign, (x1 - x0) * sign
            length = math.hypot(nx, ny)
            nx, ny = nx / length, ny / length
            self.edges.append((nx, ny, -(nx * x0 + ny * y0) - margin))

    def contains(self, x, y):
        return all(nx * x + ny * y + c >= 0.0 for nx, ny, c in self.edges)

    def vertices(self):
        """The corners of the (shrunk) polygon: where each edge's line meets the next's."""
        out = []
        n = len(self.edges)
        for i in range(n):
            a1, b1, c1 = self.edges[i - 1]
            a2, b2, c2 = self.edges[i]
            det = a1 * b2 - a2 * b1
            out.append(((b1 * c2 - b2 * c1) / det, (a2 * c1 - a1 * c2) / det))
        return out


class Circle:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r, self.r2 = cx, cy, r, r * r
        self.bbox = (cx - r, cy - r, cx + r, cy + r)

    def contains(self, x, y):
        return (x - self.cx) ** 2 + (y - self.cy) ** 2 <= self.r2


def rect(x0, y0, x1, y1):
    return Convex([(x0, y0), (x1, y0), (x1, y1), (x0, y1)])


def layout(size):
    """The shapes of the icon at one size, bottom first, in pixel coordinates.

    Positions come from a 48-unit design grid, snapped to whole pixels where an
    edge should stay sharp; line pitch and thickness are chosen per size so the
    lines stay apart at 16 pixels.
    """
    s = size / 48.0
    snap = lambda v: float(round(v * s))
    left, top, right, bottom = snap(7), snap(2), snap(37), snap(46)
    if size <= 16:
        left, top, right, bottom = 2.0, 1.0, 12.0, 15.0
    fold = max(3.0, snap(9))
    edge = max(1.0, snap(1))
    sheet = [(left, top), (right - fold, top), (right, top + fold), (right, bottom), (left, bottom)]
    shapes = [(Convex(sheet), EDGE), (Convex(sheet, edge), PAPER)]
    shapes.append((Convex([(right - fold, top), (right - fold, top + fold), (right, top + fold)]), EDGE))
    shapes.append((Convex([(right - fold, top), (right - fold, top + fold), (right, top + fold)], edge), FOLD))

    # Text lines: records of four lines, a gap between records.
    # Whole pixels keep the lines crisp up to 64 pixels; above, the grid's own spacing keeps
    # the lines where the scalable icon has them.
    if size > 64:
        thick, pitch = 2.0 * s, 4.0 * s
    else:
        thick = max(2.0, snap(2)) if size >= 48 else 1.0
        pitch = snap(4) if size >= 40 else (2.0 if size <= 16 else 3.0)
    x0 = left + max(2.0, snap(4))
    usable = right - edge - max(2.0, snap(3)) - x0
    lengths = (0.62, 1.0, 0.8, 0.55)
    y = top + fold + (1.0 if size <= 16 else snap(2)) - thick
    if size <= 16:
        y = top + 2.0
    row = 0
    while y + thick <= bottom - edge - max(1.0, snap(1)):
        width = usable * lengths[row % 4]
        x1 = x0 + max(2.0, round(width))
        if y < top + fold + 1.0:
            x1 = min(x1, right - fold - 2.0)  # stay clear of the folded corner
        if x1 > x0:
            shapes.append((rect(x0, y, x1, y + thick), INK))
        row += 1
        y += pitch
        if row % 4 == 0:
            y += pitch  # blank line after each record

    # Compass over the lower right corner.
    r = 11.0 * s if size > 16 else 4.0
    cx = right - 4.0 * s if size > 16 else 11.0
    cy = bottom - 11.0 * s if size > 16 else 11.0
    ring = max(1.0, 1.5 * s)
    shapes.append((Circle(cx, cy, r + ring), RING))
    shapes.append((Circle(cx, cy, r), DIAL))
    d = r * 0.78
    w = r * 0.30
    ux, uy = math.cos(math.pi / 4), -math.sin(math.pi / 4)  # north-east
    px, py = -uy, ux
    tip = (cx + ux * d, cy + uy * d)
    tail = (cx - ux * d, cy - uy * d)
    side_a = (cx + px * w, cy + py * w)
    side_b = (cx - px * w, cy - py * w)
    shapes.append((Convex([tip, side_a, side_b]), NEEDLE_N))
    shapes.append((Convex([tail, side_b, side_a]), NEEDLE_S))
    if size >= 24:
        shapes.append((Circle(cx, cy, max(0.9, r * 0.12)), HUB))
    return shapes


def render(size):
    """Per pixel: (coverage 0..1, average colour of the covered samples, majority shape).

    Only the shapes whose bounding box meets a pixel can hold its samples; a pixel whose four
    corners all lie in the topmost of them lies wholly in it (the shapes are convex), so it
    takes that shape's colour without sampling: the result is the same as sampling it.
    """
    shapes = layout(size)
    pixels = []
    for py in range(size):
        in_row = [i for i, (shape, _) in enumerate(shapes) if shape.bbox[1] <= py + 1 and shape.bbox[3] >= py]
        row = []
        for px in range(size):
            near = [i for i in in_row if shapes[i][0].bbox[0] <= px + 1 and shapes[i][0].bbox[2] >= px]
            if near:
                shape, (rgb, vga) = shapes[near[-1]]
                if all(shape.contains(x, y) for x, y in ((px, py), (px + 1, py), (px, py + 1), (px + 1, py + 1))):
                    row.append((1.0, rgb, vga))
                    continue
            covered = 0
            acc = [0, 0, 0]
            votes = {}
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) / SAMPLES
                    y = py + (sy + 0.5) / SAMPLES
                    top = None
                    for index in reversed(near):
                        if shapes[index][0].contains(x, y):
                            top = index
                            break
                    if top is None:
                        continue
                    covered += 1
                    rgb = shapes[top][1][0]
                    acc[0] += rgb[0]
                    acc[1] += rgb[1]
                    acc[2] += rgb[2]
                    votes[top] = votes.get(top, 0) + 1
            total = SAMPLES * SAMPLES
            if covered:
                colour = tuple((c + covered // 2) // covered for c in acc)
                major = max(sorted(votes), key=lambda k: votes[k])
                vga = shapes[major][1][1]
            else:
                colour, vga = (0, 0, 0), None
            row.append((covered / total, colour, vga))
        pixels.append(row)
    return pixels


def nearest(pal, rgb):
    best, best_d = 0, None
    for i, (r, g, b) in enumerate(pal):
        d = (r - rgb[0]) ** 2 + (g - rgb[1]) ** 2 + (b - rgb[2]) ** 2
        if best_d is None or d < best_d:
            best, best_d = i, d
    return best


def pack_rows(size, bits, values):
    """Bottom-up rows of `bits` per pixel, each padded to 32 bits."""
    out = bytearray()
    for y in range(size - 1, -1, -1):
        row = bytearray()
        acc, nbits = 0, 0
        for x in range(size):
            acc = (acc << bits) | values[y][x]
            nbits += bits
            while nbits >= 8:
                nbits -= 8
                row.append((acc >> nbits) & 0xFF)
        if nbits:
            row.append((acc << (8 - nbits)) & 0xFF)
        while len(row) % 4:
            row.append(0)
        out += row
    return bytes(out)


def dib(size, depth, pixels):
    """The image as an icon DIB: header, palette, colour bits, then the AND mask."""
    opaque = [[(p[0] >= 0.5) for p in row] for row in pixels]
    mask = pack_rows(size, 1, [[0 if o else 1 for o in row] for row in opaque])
    if depth == 32:
        body = bytearray()
        for y in range(size - 1, -1, -1):
            for x in range(size):
                cover, (r, g, b), _ = pixels[y][x]
                a = int(round(cover * 255))
                if a == 0:
                    r = g = b = 0
                body += bytes((b, g, r, a))
        palette = b""
        colours = bytes(body)
    else:
        pal = VGA if depth == 4 else palette256()
        index = {}
        values = []
        for y in range(size):
            row = []
            for x in range(size):
                cover, rgb, vga = pixels[y][x]
                if not opaque[y][x]:
                    row.append(0)  # black under a set mask bit: transparent
                elif depth == 4:
                    row.append(vga)
                else:
                    if rgb not in index:
                        index[rgb] = nearest(pal, rgb)
                    row.append(index[rgb])
            values.append(row)
        palette = b"".join(bytes((b, g, r, 0)) for (r, g, b) in pal)
        colours = pack_rows(size, depth, values)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, depth, 0,
                         len(colours) + len(mask), 0, 0, 0, 0)
    return header + palette + colours + mask


def build():
    rendered = {size: render(size) for size in SIZES}
    images = []
    for depth in DEPTHS:
        for size in SIZES:
            images.append((size, depth, dib(size, depth, rendered[size])))
    out = bytearray(struct.pack("<HHH", 0, 1, len(images)))
    offset = 6 + 16 * len(images)
    for size, depth, data in images:
        colour_count = 16 if depth == 4 else 0
        out += struct.pack("<BBBBHHII", size, size, colour_count, 0, 1, depth, len(data), offset)
        offset += len(data)
    for _, _, data in images:
        out += data
    return bytes(out)


def rgba_rows(size):
    """The 32-bit image's pixels, top row first, as RGBA bytes: what the icon's own holds."""
    rows = []
    for row in render(size):
        out = bytearray()
        for cover, (r, g, b), _ in row:
            a = int(round(cover * 255))
            out += bytes((r, g, b, a) if a else (0, 0, 0, 0))
        rows.append(bytes(out))
    return rows


def write_pngs(sizes, out_dir, name):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from ico_to_png import encode_png  # one PNG writer for every desktop icon
    for size in sizes:
        out = os.path.join(out_dir, "%dx%d" % (size, size), name + ".png")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        tmp = out + ".tmp"
        with open(tmp, "wb") as f:
            f.write(encode_png(size, size, rgba_rows(size)))
        os.replace(tmp, out)


def svg():
    """The design grid's shapes, bottom first, as SVG: the icon at any size."""
    def num(v):
        text = "%.3f" % v
        return text.rstrip("0").rstrip(".") if "." in text else text

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48" viewBox="0 0 48 48">',
             '  <title>Velloc</title>']
    for shape, ((r, g, b), _) in layout(48):
        fill = "#%02x%02x%02x" % (r, g, b)
        if isinstance(shape, Circle):
            lines.append('  <circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                         % (num(shape.cx), num(shape.cy), num(shape.r), fill))
        else:
            points = " ".join("%s,%s" % (num(x), num(y)) for x, y in shape.vertices())
            lines.append('  <polygon points="%s" fill="%s"/>' % (points, fill))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def parse_sizes(text):
    sizes = [int(v) for v in text.split(",")]
    if not sizes or any(v < 1 or v > 1024 for v in sizes):
        raise ValueError(text)
    return sizes


def main(argv):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2], "rb") as f:
            existing = f.read()
        if existing != build():
            sys.stderr.write("%s differs from what make_icon.py draws; regenerate it\n" % argv[2])
            return 1
        return 0
    if len(argv) in (5, 7) and argv[1] == "--png" and argv[3] == "--out-dir" and (len(argv) == 5 or argv[5] == "--name"):
        try:
            sizes = parse_sizes(argv[2])
        except ValueError:
            sys.stderr.write("make_icon.py: sizes are whole numbers from 1 to 1024, separated by commas\n")
            return 2
        write_pngs(sizes, argv[4], argv[6] if len(argv) == 7 else "velloc")
        return 0
    if len(argv) == 3 and argv[1] == "--svg":
        with open(argv[2], "w", encoding="utf-8") as f:
            f.write(svg())
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: make_icon.py OUTPUT.ico | --check EXISTING.ico | "
                         "--png SIZES --out-dir DIR [--name NAME] | --svg OUTPUT.svg\n")
        return 2
    data = build()
    with open(argv[1], "wb") as f:
        f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Draws the tray mark and writes it as a 128 x 128 8-bit RGBA PNG embedded
in a C source file (and, with --png, as a file to look at); with --theme DIR
it writes the application icon for the hicolor theme instead, from the same
shapes: DIR/scalable/CONTEXT/NAME.svg and DIR/NxN/CONTEXT/NAME.png at the
usual sizes (CONTEXT "apps" for the application icon, "status" for the
variants).

The mark: a teal disc with a dark rim (so it stands out on light panels),
carrying a bold white "V" whose three ends are round network nodes (so it
stands out on dark panels). --variant picks the state the tray shows:
"normal" is the mark itself; "offline" the mark muted to greys with a red
badge holding a white cross (a grey icon alone goes unnoticed); "attention"
the mark with an amber badge holding a dark exclamation mark. The badge sits
at the lower right with a white ring that parts it from the disc. Shapes are drawn from distance functions with
4 x 4 supersampling, so the edges stay smooth when the panel scales the
image down to 16-24 px."""

import argparse
import math
import os
import struct
import zlib

SIZE = 128
SAMPLES = 4

CENTER = (64.0, 64.0)
DISC_RADIUS = 61.0
RIM_WIDTH = 5.0
RIM = (14, 42, 71)
TOP = (46, 196, 182)
BOTTOM = (22, 112, 168)
MARK = (255, 255, 255)

LEFT = (35.0, 39.0)
RIGHT = (93.0, 39.0)
BASE = (64.0, 95.0)
STROKE = 8.5   # half the stroke width of the V's arms
NODE = 12.5    # radius of the end nodes

VARIANTS = ("normal", "offline", "attention")

# The badge is large and its sign bold: panels scale the 128 px image down
# to 16-24 px, where a smaller cross read as a red dot.
BADGE_CENTER = (88.0, 88.0)
BADGE_RADIUS = 40.0
BADGE_RING = 5.0
RING = (255, 255, 255)
OFFLINE_BADGE = (198, 40, 40)
ATTENTION_BADGE = (245, 158, 11)
ATTENTION_SIGN = (33, 33, 33)
CROSS_ARM = 16.0     # half the length of each bar of the cross
CROSS_STROKE = 7.0   # half the width of the cross's bars
BANG_TOP = (88.0, 68.0)
BANG_BOTTOM = (88.0, 92.0)
BANG_STROKE = 7.0
BANG_DOT = (88.0, 109.0)
BANG_DOT_RADIUS = 7.5


def segment_distance(p, a, b):
    ax, ay = p[0] - a[0], p[1] - a[1]
    bx, by = b[0] - a[0], b[1] - a[1]
    t = max(0.0, min(1.0, (ax * bx + ay * by) / (bx * bx + by * by)))
    return math.hypot(ax - t * bx, ay - t * by)


def in_mark(p):
    if segment_distance(p, LEFT, BASE) <= STROKE or segment_distance(p, RIGHT, BASE) <= STROKE:
        return True
    return any(math.hypot(p[0] - n[0], p[1] - n[1]) <= NODE for n in (LEFT, RIGHT, BASE))


def muted(rgb):
    """A grey of the colour's lightness, pulled towards the middle so the
    muted mark keeps its shape but loses its colour."""
    grey = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2]
    return (round(grey * 0.6 + 60),) * 3


def badge_sample(x, y, variant):
    """The badge's colour at one point, or None outside it."""
    r = math.hypot(x - BADGE_CENTER[0], y - BADGE_CENTER[1])
    if r > BADGE_RADIUS:
        return None
    if r > BADGE_RADIUS - BADGE_RING:
        return RING
    cx, cy = BADGE_CENTER
    if variant == "offline":
        d = CROSS_ARM / math.sqrt(2)
        cross = (segment_distance((x, y), (cx - d, cy - d), (cx + d, cy + d)) <= CROSS_STROKE or
                 segment_distance((x, y), (cx - d, cy + d), (cx + d, cy - d)) <= CROSS_STROKE)
        return RING if cross else OFFLINE_BADGE
    sign = (segment_distance((x, y), BANG_TOP, BANG_BOTTOM) <= BANG_STROKE or
            math.hypot(x - BANG_DOT[0], y - BANG_DOT[1]) <= BANG_DOT_RADIUS)
    return ATTENTION_SIGN if sign else ATTENTION_BADGE


def sample(x, y, variant="normal"):
    """Straight RGBA at one point, or None outside the disc and badge."""
    if variant != "normal":
        badge = badge_sample(x, y, variant)
        if badge is not None:
            return badge
    colour = disc_sample(x, y)
    if colour is not None and variant == "offline":
        return muted(colour)
    return colour


def disc_sample(x, y):
    """The mark's colour at one point, or None outside the disc."""
    r = math.hypot(x - CENTER[0], y - CENTER[1])
    if r > DISC_RADIUS:
        return None
    if r > DISC_RADIUS - RIM_WIDTH:
        return RIM
    if in_mark((x, y)):
        return MARK
    t = y / SIZE
    return tuple(round(TOP[i] + (BOTTOM[i] - TOP[i]) * t) for i in range(3))


THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def render(size=SIZE, variant="normal"):
    """The mark drawn on a size x size grid (the shapes are laid out on the
    128-unit grid and scaled)."""
    scale = SIZE / size
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = sample((px + (sx + 0.5) / SAMPLES) * scale,
                               (py + (sy + 0.5) / SAMPLES) * scale, variant)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered:
                row += bytes(round(acc[i] / covered) for i in range(3))
                row.append(round(255 * covered / (SAMPLES * SAMPLES)))
            else:
                row += b"\0\0\0\0"
        rows.append(bytes(row))
    return rows


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(rows):
    raw = b"".join(b"\0" + row for row in rows)  # filter type 0 on every row
    size = len(rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA, not interlaced
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def c_source(data, symbol):
    lines = ["// Generated by src/gui/tray/icon/make_icon.py at build time; do not edit.",
             "#include <stddef.h>", "",
             f"const unsigned char {symbol}[] = {{"]
    for i in range(0, len(data), 16):
        lines.append("  " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    lines += ["};", f"const size_t {symbol}_size = sizeof({symbol});", ""]
    return "\n".join(lines)


def hex_colour(rgb):
    return "#" + "".join(f"{c:02x}" for c in rgb)


def svg_badge(variant):
    """The badge as vectors: the ringed disc and its cross or exclamation mark."""
    cx, cy = BADGE_CENTER
    fill = OFFLINE_BADGE if variant == "offline" else ATTENTION_BADGE
    parts = [f'  <circle cx="{cx:g}" cy="{cy:g}" r="{BADGE_RADIUS - BADGE_RING / 2:g}" '
             f'fill="{hex_colour(fill)}" stroke="{hex_colour(RING)}" '
             f'stroke-width="{BADGE_RING:g}"/>\n']
    if variant == "offline":
        d = CROSS_ARM / math.sqrt(2)
        for (x1, y1, x2, y2) in ((cx - d, cy - d, cx + d, cy + d), (cx - d, cy + d, cx + d, cy - d)):
            parts.append(f'  <line x1="{x1:.3f}" y1="{y1:.3f}" x2="{x2:.3f}" y2="{y2:.3f}" '
                         f'stroke="{hex_colour(RING)}" stroke-width="{2 * CROSS_STROKE:g}" '
                         'stroke-linecap="round"/>\n')
    else:
        sign = hex_colour(ATTENTION_SIGN)
        parts.append(f'  <line x1="{BANG_TOP[0]:g}" y1="{BANG_TOP[1]:g}" x2="{BANG_BOTTOM[0]:g}" '
                     f'y2="{BANG_BOTTOM[1]:g}" stroke="{sign}" stroke-width="{2 * BANG_STROKE:g}" '
                     'stroke-linecap="round"/>\n')
        parts.append(f'  <circle cx="{BANG_DOT[0]:g}" cy="{BANG_DOT[1]:g}" '
                     f'r="{BANG_DOT_RADIUS:g}" fill="{sign}"/>\n')
    return "".join(parts)


def svg(variant="normal"):
    """The same shapes as vectors: the disc with its vertical gradient and
    rim, the V's two arms with round ends, and the three nodes; the badge
    over them for the offline and attention variants."""
    paint = muted if variant == "offline" else (lambda rgb: rgb)
    mark = hex_colour(paint(MARK))
    nodes = "".join(f'  <circle cx="{x:g}" cy="{y:g}" r="{NODE:g}" fill="{mark}"/>\n'
                    for x, y in (LEFT, RIGHT, BASE))
    arms = "".join(
        f'  <line x1="{a[0]:g}" y1="{a[1]:g}" x2="{BASE[0]:g}" y2="{BASE[1]:g}" stroke="{mark}" '
        f'stroke-width="{2 * STROKE:g}" stroke-linecap="round"/>\n' for a in (LEFT, RIGHT))
    return (
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{SIZE}" height="{SIZE}" '
        f'viewBox="0 0 {SIZE} {SIZE}">\n'
        '  <defs>\n'
        f'    <linearGradient id="face" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" '
        f'y2="{SIZE}">\n'
        f'      <stop offset="0" stop-color="{hex_colour(paint(TOP))}"/>\n'
        f'      <stop offset="1" stop-color="{hex_colour(paint(BOTTOM))}"/>\n'
        '    </linearGradient>\n'
        '  </defs>\n'
        f'  <circle cx="{CENTER[0]:g}" cy="{CENTER[1]:g}" r="{DISC_RADIUS - RIM_WIDTH / 2:g}" '
        f'fill="url(#face)" stroke="{hex_colour(paint(RIM))}" stroke-width="{RIM_WIDTH:g}"/>\n'
        f'{arms}{nodes}{svg_badge(variant) if variant != "normal" else ""}</svg>\n')


def write_theme(directory, name, variant="normal"):
    context = "apps" if variant == "normal" else "status"
    scalable = os.path.join(directory, "scalable", context)
    os.makedirs(scalable, exist_ok=True)
    with open(os.path.join(scalable, name + ".svg"), "w") as f:
        f.write(svg(variant))
    for size in THEME_SIZES:
        folder = os.path.join(directory, f"{size}x{size}", context)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, name + ".png"), "wb") as f:
            f.write(png(render(size, variant)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("output", nargs="?", help="C source file to write")
    parser.add_argument("--png", help="also write the image itself here")
    parser.add_argument("--theme", help="write the icon into this theme directory")
    parser.add_argument("--name", default="velmora-ui", help="the icon's name in the theme")
    parser.add_argument("--variant", choices=VARIANTS, default="normal",
                        help="the state the icon shows")
    parser.add_argument("--symbol", default="velmora_tray_icon_png",
                        help="the C array's name (its size is SYMBOL_size)")
    args = parser.parse_args()
    if args.theme:
        write_theme(args.theme, args.name, args.variant)
        return
    if not args.output:
        parser.error("the C source file to write is needed")
    data = png(render(variant=args.variant))
    with open(args.output, "w") as f:
        f.write(c_source(data, args.symbol))
    if args.png:
        with open(args.png, "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

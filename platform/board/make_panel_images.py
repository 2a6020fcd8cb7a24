#!/usr/bin/env python3
"""Draws the front panel's bitmaps: the board picture behind the window and the pictures of its
LEDs and push buttons.

Usage: make_panel_images.py <output directory>

Writes TQB2_panel.bmp (the window's 640 x 777), led_on.bmp and led_off.bmp (10 x 10) and
button0.bmp and button0_pushed.bmp (15 x 10), as uncompressed 24-bit bitmaps. A file whose bytes
would not change is left untouched.

The LED and button pictures are smaller than their widgets' rectangles: the panel blits them
opaque, and at full size an LED or a button would cover the caption below it ("LED 1", "PB1")
and each user LED the one to its left. Their lamp and cap sit in the top-left corner of the
rectangle, the rest of which belongs to the black read-out strip.
"""
import math
import os
import struct
import sys

WIDTH, HEIGHT = 640, 777
# The panel's render region lies 8 rows above the window's top.
PANEL_DY = -8


class Picture:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [[colour] * w for _ in range(h)]

    def rect(self, x, y, w, h, colour):
        for yy in range(max(0, y), min(self.h, y + h)):
            row = self.px[yy]
            for xx in range(max(0, x), min(self.w, x + w)):
                row[xx] = colour

    def frame(self, x, y, w, h, colour, thickness=1):
        t = thickness
        self.rect(x, y, w, t, colour)
        self.rect(x, y + h - t, w, t, colour)
        self.rect(x, y, t, h, colour)
        self.rect(x + w - t, y, t, h, colour)

    def disc(self, cx, cy, r, shade):
        """Fills a disc; shade(d) gives the colour at distance d from the centre, or None."""
        for yy in range(max(0, int(cy - r) - 1), min(self.h, int(cy + r) + 2)):
            for xx in range(max(0, int(cx - r) - 1), min(self.w, int(cx + r) + 2)):
                d = math.hypot(xx + 0.5 - cx, yy + 0.5 - cy)
                if d <= r:
                    c = shade(d)
                    if c is not None:
                        self.px[yy][xx] = c

    def bmp(self):
        stride = (self.w * 3 + 3) & ~3
        pad = b"\0" * (stride - self.w * 3)
        rows = []
        for row in reversed(self.px):  # bottom-up
            rows.append(b"".join(bytes((b, g, r)) for (r, g, b) in row) + pad)
        data = b"".join(rows)
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835,
                           0, 0)
        return header + info + data


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


BOARD = (18, 82, 50)
TRACE = (30, 112, 66)
COPPER = (196, 160, 72)
SILVER = (150, 150, 150)
BLACK = (0, 0, 0)


def panel_rect(p, x, y, w, h, colour):
    p.rect(x, y + PANEL_DY, w, h, colour)


def bezel(p, x, y, w, h, margin=3):
    """A dark frame around a black screen area (window coordinates)."""
    p.rect(x - margin, y - margin, w + 2 * margin, h + 2 * margin, (40, 40, 40))
    p.frame(x - margin, y - margin, w + 2 * margin, h + 2 * margin, SILVER)
    p.rect(x, y, w, h, BLACK)


def background():
    p = Picture(WIDTH, HEIGHT, BOARD)
    p.frame(0, 0, WIDTH, HEIGHT, TRACE, 4)
    # Traces running between the parts.
    for i in range(6):
        p.rect(8, 520 + 40 * i, 140, 2, TRACE)
        p.rect(492, 520 + 40 * i, 140, 2, TRACE)
    for i in range(4):
        p.rect(604 + 6 * i, 70, 2, 300, TRACE)
        p.rect(28 + 6 * i, 70, 2, 300, TRACE)
    # Mounting holes in the corners.
    for cx, cy in ((16, 16), (WIDTH - 16, 16), (16, HEIGHT - 16), (WIDTH - 16, HEIGHT - 16)):
        p.disc(cx, cy, 9, lambda d: COPPER if d > 5 else (8, 8, 8))
    # The read-out strip (the panel paints it black itself), the console, the image area and
    # the LCD, each behind a bezel.
    bezel(p, 40, 20 + PANEL_DY, 560, 49, 2)
    bezel(p, 40, 87 + PANEL_DY, 560, 280)
    bezel(p, 64, 386 + PANEL_DY, 512, 128)
    bezel(p, 160, 517, 320, 260, 6)
    # A row of pads along the LCD's sides.
    for i in range(10):
        p.rect(132, 530 + 24 * i, 10, 6, COPPER)
        p.rect(498, 530 + 24 * i, 10, 6, COPPER)
    return p


def led(lit):
    p = Picture(10, 10, BLACK)
    if lit:
        core, rim, glow = (255, 72, 56), (200, 16, 16), (255, 220, 200)
    else:
        core, rim, glow = (90, 20, 20), (56, 12, 12), (120, 44, 40)

    def shade(d):
        if d > 4.0:
            return rim
        return mix(glow, core, min(1.0, d / 2.5))

    p.disc(5, 5, 4.8, shade)
    return p


def button(pushed):
    p = Picture(15, 10, BLACK)
    light, dark = (230, 230, 230), (70, 70, 70)
    if pushed:
        light, dark = dark, light
    p.rect(0, 0, 15, 10, (150, 150, 150))
    p.rect(0, 0, 15, 1, light)
    p.rect(0, 0, 1, 10, light)
    p.rect(0, 9, 15, 1, dark)
    p.rect(14, 0, 1, 10, dark)
    # The cap: a round top that sinks one pixel and darkens when pushed.
    cap = (40, 40, 40) if pushed else (110, 110, 120)
    shift = 1 if pushed else 0
    p.disc(7.5 + shift, 5 + shift, 3.2, lambda d: cap)
    return p


def write(path, data):
    try:
        with open(path, "rb") as f:
            if f.read() == data:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, picture in (("TQB2_panel.bmp", background()), ("led_on.bmp", led(True)),
                          ("led_off.bmp", led(False)), ("button0.bmp", button(False)),
                          ("button0_pushed.bmp", button(True))):
        write(os.path.join(out, name), picture.bmp())


if __name__ == "__main__":
    main()

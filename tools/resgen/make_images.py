#!/usr/bin/python3
"""Draws the fifteen interface images into resources/ (simple flat icons). Shapes are drawn at
four times the size and scaled down for smooth edges. Needs python3-pil; the header logo uses
resources/tobrin_qo.ttf, so run make_fonts.py first.
Run with Debian's python3: /usr/bin/python3 tools/resgen/make_images.py
"""

import math
import os

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.normpath(os.path.join(HERE, "..", "..", "resources"))
SS = 4   # supersampling factor

INK = (236, 240, 245, 255)
DIM = (150, 158, 170, 255)
ACCENT = (64, 190, 200, 255)
CLEAR = (0, 0, 0, 0)


def canvas(w, h):
    img = Image.new("RGBA", (w * SS, h * SS), CLEAR)
    return img, ImageDraw.Draw(img)


def save(img, w, h, name):
    img.resize((w, h), Image.LANCZOS).save(os.path.join(OUT, name), optimize=True)


def s(*values):
    return [v * SS for v in values]


def arrow(name, up):
    img, d = canvas(36, 36)
    pts = [(9, 14), (18, 23), (27, 14)] if not up else [(9, 22), (18, 13), (27, 22)]
    d.line([tuple(s(*p)) for p in pts], fill=INK, width=3 * SS, joint="curve")
    for p in (pts[0], pts[2]):
        x, y = s(*p)
        r = 1.5 * SS
        d.ellipse([x - r, y - r, x + r, y + r], fill=INK)
    save(img, 36, 36, name)


def reload_icon():
    img, d = canvas(256, 256)
    box = s(48, 48, 208, 208)
    d.arc(box, start=40, end=330, fill=INK, width=22 * SS)
    # arrow head at the end of the arc (angle 330 degrees)
    a = math.radians(330)
    cx, cy, r = 128, 128, 80 - 11
    tip = (cx + r * math.cos(a), cy + r * math.sin(a))
    head = [(tip[0] - 30, tip[1] - 22), (tip[0] + 34, tip[1] - 30), (tip[0] + 6, tip[1] + 30)]
    d.polygon([tuple(s(*p)) for p in head], fill=INK)
    save(img, 256, 256, "reload.png")


def check(name, on):
    img, d = canvas(28, 28)
    if on:
        d.rounded_rectangle(s(3, 3, 25, 25), radius=4 * SS, fill=ACCENT)
        d.line([tuple(s(*p)) for p in [(8, 14.5), (12.5, 19), (20.5, 9.5)]], fill=INK, width=3 * SS, joint="curve")
    else:
        d.rounded_rectangle(s(3, 3, 25, 25), radius=4 * SS, outline=DIM, width=2 * SS)
    save(img, 28, 28, name)


def visibility(name, on):
    """The editor's visibility toggles: off is a dark grey square with a light border, on a light square
    inside a thick dark frame."""
    img, d = canvas(28, 28)
    if on:
        d.rectangle(s(2, 2, 26, 26), fill=(40, 40, 40, 255))
        d.rectangle(s(8, 8, 20, 20), fill=INK)
    else:
        d.rectangle(s(3, 3, 25, 25), fill=(70, 70, 72, 255), outline=INK, width=2 * SS)
    save(img, 28, 28, name)


def head_logo():
    img, d = canvas(500, 56)
    font = ImageFont.truetype(os.path.join(OUT, "tobrin_qo.ttf"), 40 * SS)
    d.rounded_rectangle(s(4, 8, 44, 48), radius=10 * SS, fill=ACCENT)
    d.ellipse(s(14, 18, 34, 38), outline=INK, width=4 * SS)
    d.line(s(29, 33, 37, 41), fill=INK, width=4 * SS)
    d.text((56 * SS, 28 * SS), "QO Beta", font=font, fill=INK, anchor="lm")
    save(img, 500, 56, "qo_head_logo.png")


def info(name, on):
    img, d = canvas(32, 32)
    colour = ACCENT if on else DIM
    d.ellipse(s(3, 3, 29, 29), outline=colour, width=2 * SS)
    d.ellipse(s(14.5, 8.5, 17.5, 11.5), fill=colour)
    d.rounded_rectangle(s(14.5, 14, 17.5, 23.5), radius=1 * SS, fill=colour)
    save(img, 32, 32, name)


def export_qof(name, on):
    img, d = canvas(20, 14)
    colour = ACCENT if on else DIM
    d.rounded_rectangle(s(1, 4, 13, 13), radius=1.5 * SS, outline=colour, width=int(1.5 * SS))
    d.line(s(7, 8.5, 17, 1.5), fill=colour, width=int(1.5 * SS))
    d.polygon([tuple(s(*p)) for p in [(12.5, 1), (18.5, 0.5), (18, 6.5)]], fill=colour)
    save(img, 20, 14, name)


def wave():
    img, d = canvas(128, 256)
    for k, alpha in enumerate((255, 150, 90)):
        pts = []
        for y in range(0, 256 * SS + 1, SS):
            t = y / (256 * SS)
            x = 64 + (40 - 12 * k) * math.sin(2 * math.pi * (3 + k) * t + k) * math.sin(math.pi * t)
            pts.append((x * SS, y))
        d.line(pts, fill=ACCENT[:3] + (alpha,), width=3 * SS, joint="curve")
    save(img, 128, 256, "qo_wave.png")


def pencil():
    img, d = canvas(48, 48)
    body = [(30, 8), (40, 18), (18, 40), (8, 30)]
    d.polygon([tuple(s(*p)) for p in body], fill=INK)
    d.polygon([tuple(s(*p)) for p in [(8, 30), (18, 40), (6, 42)]], fill=ACCENT)
    d.line(s(26, 12, 36, 22), fill=DIM, width=2 * SS)
    save(img, 48, 48, "qo_pitch_pencil.png")


def eraser():
    img, d = canvas(48, 48)
    d.polygon([tuple(s(*p)) for p in [(26, 8), (42, 24), (28, 38), (12, 22)]], fill=ACCENT)
    d.polygon([tuple(s(*p)) for p in [(12, 22), (28, 38), (22, 44), (6, 28)]], fill=INK)
    d.line(s(20, 44, 42, 44), fill=DIM, width=2 * SS)
    save(img, 48, 48, "qo_pitch_eraser.png")


def main():
    arrow("down_arrow.png", up=False)
    arrow("up_arrow.png", up=True)
    reload_icon()
    check("qo_check_off.png", on=False)
    check("qo_check_on.png", on=True)
    head_logo()
    info("qo_info_off.png", on=False)
    info("qo_info_on.png", on=True)
    export_qof("qo_export_qof_off.png", on=False)
    export_qof("qo_export_qof_on.png", on=True)
    wave()
    pencil()
    eraser()
    visibility("qo_visibility_off.png", on=False)
    visibility("qo_visibility_on.png", on=True)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Draws the idle placeholder's logo (128 x 25 pixels) and writes it as the
byte list render/overlays/IdleLogo.inc: red, green, blue per pixel, rows from the top.

Run from the repository root: /usr/bin/python3 tools/logo/idle_logo.py
"""
from PIL import Image, ImageDraw, ImageFont

W, H = 128, 25
GREY = (0xF2, 0xF2, 0xF2)
BLUE = (0x1F, 0x4E, 0x8C)
ORANGE = (0xE8, 0x8A, 0x1A)

img = Image.new("RGB", (W, H), GREY)
d = ImageDraw.Draw(img)
# A small isometric cube as the mark.
top = [(11, 3), (19, 7), (11, 11), (3, 7)]
left = [(3, 7), (11, 11), (11, 21), (3, 17)]
right = [(11, 11), (19, 7), (19, 17), (11, 21)]
d.polygon(top, fill=(0xF5, 0xB0, 0x5A))
d.polygon(left, fill=ORANGE)
d.polygon(right, fill=(0xB5, 0x62, 0x0C))
font = ImageFont.truetype("DejaVuSans-Bold.ttf", 13)
d.text((25, 4), "Varnel 3D", font=font, fill=BLUE)
d.line([(25, 20), (124, 20)], fill=ORANGE, width=1)

data = img.tobytes()
assert len(data) == W * H * 3
with open("render/overlays/IdleLogo.inc", "w") as out:
    out.write("// The idle placeholder's logo, 128 x 25 RGB pixels, rows from the top;\n")
    out.write("// drawn by tools/logo/idle_logo.py.\n")
    for i in range(0, len(data), 16):
        out.write(" ".join("0x%02X," % b for b in data[i:i + 16]) + "\n")

#!/usr/bin/python3
"""Renders the application icon (packaging/icons/pelloran.svg) as PNG files of the usual sizes:
packaging/icons/pelloran-<N>.png. The shapes are drawn here from the same numbers as the SVG,
eight times larger and scaled down, so no SVG renderer is needed. Needs Pillow (python3-pil)."""
import os
from PIL import Image, ImageDraw

SIZES = [16, 24, 32, 48, 64, 128, 256, 512]
TOP_LEFT, BOTTOM_RIGHT = (0x3D, 0x5A, 0xFE), (0x7C, 0x4D, 0xFF)
here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging", "icons")

def render(size):
    big = size * 8
    s = big / 256  # SVG units to pixels
    # Diagonal gradient as in the SVG: colour by the projection on the main diagonal.
    face = Image.new("RGB", (big, big))
    px = face.load()
    for y in range(big):
        for x in range(big):
            t = (x + y) / (2 * (big - 1))
            px[x, y] = tuple(round(a + (b - a) * t) for a, b in zip(TOP_LEFT, BOTTOM_RIGHT))
    mask = Image.new("L", (big, big), 0)
    ImageDraw.Draw(mask).rounded_rectangle((0, 0, big - 1, big - 1), radius=72 * s, fill=255)
    icon = Image.new("RGBA", (big, big), (0, 0, 0, 0))
    icon.paste(face, (0, 0), mask)
    ring = ImageDraw.Draw(icon)
    outer, inner = (66 + 17) * s, (66 - 17) * s
    c = big / 2
    ring.ellipse((c - outer, c - outer, c + outer, c + outer), fill=(255, 255, 255, 255))
    hole = Image.new("L", (big, big), 0)
    ImageDraw.Draw(hole).ellipse((c - inner, c - inner, c + inner, c + inner), fill=255)
    icon.paste(face, (0, 0), hole)
    return icon.resize((size, size), Image.LANCZOS)

for size in SIZES:
    render(size).save(os.path.join(here, f"pelloran-{size}.png"), optimize=True)

#!/usr/bin/python3
"""Writes the picture the bookshelf shows when a list is empty
(app/pictures/empty_shelf.png): 370 x 402 RGBA on a transparent ground, an
open cardboard box with a sad face on its front above the words 空空如也.

The canvas also treats pure white as transparent, so the picture uses none.
Needs Debian's python3-pil and fonts-wqy-microhei (scripts/setup.sh); run it
again after changing the drawing and commit the picture.
"""
import os
import sys

from PIL import Image, ImageDraw, ImageFont

WIDTH, HEIGHT = 370, 402
FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc"

OUTLINE = (122, 82, 44, 255)
FRONT = (222, 174, 110, 255)
SIDE = (196, 146, 86, 255)
INSIDE = (150, 104, 58, 255)
FLAP = (232, 190, 130, 255)
FACE = (92, 60, 30, 255)
TEAR = (120, 170, 220, 255)
WORDS = (128, 128, 128, 255)


def draw(path):
    image = Image.new("RGBA", (WIDTH, HEIGHT), (0, 0, 0, 0))
    d = ImageDraw.Draw(image)
    # The box's dark inside, seen through the open top.
    d.polygon([(70, 120), (300, 120), (330, 100), (100, 100)], fill=INSIDE, outline=OUTLINE)
    # Flaps folded out to the left, right, back and front.
    d.polygon([(70, 120), (100, 100), (52, 52), (20, 80)], fill=FLAP, outline=OUTLINE)
    d.polygon([(300, 120), (330, 100), (356, 150), (330, 168)], fill=FLAP, outline=OUTLINE)
    d.polygon([(100, 100), (330, 100), (306, 58), (118, 58)], fill=SIDE, outline=OUTLINE)
    d.polygon([(70, 120), (300, 120), (282, 176), (46, 176)], fill=FLAP, outline=OUTLINE)
    # The front and the right side.
    d.rectangle([(70, 120), (300, 300)], fill=FRONT, outline=OUTLINE, width=3)
    d.polygon([(300, 120), (330, 100), (330, 280), (300, 300)], fill=SIDE, outline=OUTLINE)
    # The front flap again, over the front's top edge.
    d.polygon([(70, 120), (300, 120), (282, 176), (46, 176)], fill=FLAP, outline=OUTLINE)
    d.line([(70, 120), (300, 120)], fill=OUTLINE, width=3)
    # A sad face: eyes, brows sloping down outwards, a frown, one tear.
    for cx in (150, 220):
        d.ellipse([(cx - 9, 206), (cx + 9, 224)], fill=FACE)
    d.line([(132, 192), (156, 186)], fill=FACE, width=4)
    d.line([(214, 186), (238, 192)], fill=FACE, width=4)
    d.arc([(150, 246), (220, 290)], start=200, end=340, fill=FACE, width=5)
    d.polygon([(150, 230), (144, 246), (156, 246)], fill=TEAR)
    d.ellipse([(143, 240), (157, 254)], fill=TEAR)
    # The words, centred under the box.
    font = ImageFont.truetype(FONT, 48)
    words = "空空如也"
    left, top, right, bottom = d.textbbox((0, 0), words, font=font)
    d.text(((WIDTH - (right - left)) // 2 - left, 322), words, font=font, fill=WORDS)
    image.save(path, optimize=True)


if __name__ == "__main__":
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "app", "pictures", "empty_shelf.png")
    draw(target)

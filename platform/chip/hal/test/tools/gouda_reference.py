#!/usr/bin/python3
"""Composes the LCD test's frame independently with Pillow and compares it with the PNG the panel
model wrote, pixel by pixel.

Usage: gouda_reference.py PANEL.png RGB565.raw RGBA.raw YUYV.raw

The scene is the one of the compose test: a blue background 16x16; an 8x8 RGB565 layer at (0,0);
an 8x8 RGBA layer at (4,4) with alpha 128 whose pure-blue pixels are keyed out; a 4x4 YUYV layer
at (10,10). RGB565 channels must agree within one step, the YUV layer within two more
steps for BT.601.
"""
import sys

from PIL import Image

SIZE = 16


def rgb565_image(raw, w, h):
    px = [raw[i] | raw[i + 1] << 8 for i in range(0, len(raw), 2)]
    img = Image.new("RGB", (w, h))
    img.putdata([((p >> 11 & 31) * 255 // 31, (p >> 5 & 63) * 255 // 63, (p & 31) * 255 // 31) for p in px])
    return img


def yuyv_image(raw, w, h):
    # Pillow's YCbCr mode converts with BT.601 (JPEG full range): one Y per pixel, the pair's U, V.
    ycc = []
    for i in range(0, len(raw), 4):
        y0, u, y1, v = raw[i:i + 4]
        ycc += [(y0, u, v), (y1, u, v)]
    img = Image.new("YCbCr", (w, h))
    img.putdata(ycc)
    return img.convert("RGB")


def main(panel_png, rgb565_raw, rgba_raw, yuyv_raw):
    panel = Image.open(panel_png).convert("RGB")
    ref = Image.new("RGB", (SIZE, SIZE), (0, 0, 255))
    ref.paste(rgb565_image(open(rgb565_raw, "rb").read(), 8, 8), (0, 0))
    rgba = Image.frombytes("RGBA", (8, 8), open(rgba_raw, "rb").read())
    # The colour key: pure blue pixels of the layer are left out.
    keyed = Image.new("RGBA", rgba.size)
    keyed.putdata([(r, g, b, 0) if (r, g, b) == (0, 0, 255) else (r, g, b, a) for r, g, b, a in rgba.getdata()])
    ref.paste(keyed, (4, 4), keyed)
    yuv = yuyv_image(open(yuyv_raw, "rb").read(), 4, 4)
    ref.paste(yuv, (10, 10))

    bad = 0
    for y in range(panel.height):
        for x in range(panel.width):
            got = panel.getpixel((x, y))
            want = ref.getpixel((x, y)) if x < SIZE and y < SIZE else got
            in_yuv = 10 <= x < 14 and 10 <= y < 14
            # One RGB565 step: 255/31 for red and blue, 255/63 for green; the YUV layer two more
            # steps for the BT.601 conversion's rounding.
            tol = (8.3 + 2, 4.1 + 2, 8.3 + 2) if in_yuv else (8.3, 4.1, 8.3)
            if any(abs(g - w) > t for g, w, t in zip(got, want, tol)):
                bad += 1
                if bad <= 5:
                    print(f"pixel {x},{y}: panel {got} reference {want}")
    print(f"{bad} pixels differ")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:5]))

#!/usr/bin/env python3
"""Draws the program's icon (app/win32/fotoloom.ico): a photo with hills and
a sun on the blue of the donation picture, at 16 to 64 pixels as 32-bit icon
bitmaps with their masks, and at 256 pixels (the size Explorer's large views
and the Start menu's tiles take) as a PNG, the form Windows keeps for that
size. Deterministic.

Usage: tools/draw_icon.py OUT.ico
"""
import struct
import sys
import zlib

BLUE = (92, 146, 239)
WHITE = (255, 255, 255)
SKY = (190, 220, 255)
HILL = (64, 160, 96)
SUN = (255, 200, 60)


def pixel(size, x, y):
    """RGBA of the pixel centre (x, y) in a picture of `size` pixels."""
    u = (x + 0.5) / size
    v = (y + 0.5) / size
    # The tile: a square with rounded corners.
    radius = 0.18
    cx = min(max(u, radius), 1 - radius)
    cy = min(max(v, radius), 1 - radius)
    if (u - cx) ** 2 + (v - cy) ** 2 > radius ** 2:
        return (0, 0, 0, 0)
    # The photo: a white frame around a picture.
    if 0.16 <= u <= 0.84 and 0.22 <= v <= 0.78:
        if 0.22 <= u <= 0.78 and 0.28 <= v <= 0.72:
            if (u - 0.64) ** 2 + (v - 0.40) ** 2 <= 0.07 ** 2:
                return SUN + (255,)
            hill = 0.72 - 0.26 * max(0.0, 1 - abs(u - 0.40) / 0.22)
            hill = min(hill, 0.72 - 0.16 * max(0.0, 1 - abs(u - 0.66) / 0.16))
            return (HILL if v >= hill else SKY) + (255,)
        return WHITE + (255,)
    return BLUE + (255,)


def icon_image(size):
    rows = []
    mask_rows = []
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):  # bottom-up
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(size):
            r, g, b, a = pixel(size, x, y)
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0,
                         size * size * 4 + mask_stride * size, 0, 0, 0, 0)
    return header + b''.join(rows) + b''.join(mask_rows)


def png_image(size):
    """The picture as a PNG of 8-bit RGBA, rows unfiltered."""
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            raw += bytes(pixel(size, x, y))

    def chunk(kind, data):
        body = kind + data
        return (struct.pack('>I', len(data)) + body +
                struct.pack('>I', zlib.crc32(body) & 0xFFFFFFFF))

    header = struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', header) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main():
    sizes = (16, 24, 32, 48, 64, 128, 256)
    images = [png_image(size) if size >= 256 else icon_image(size)
              for size in sizes]
    out = bytearray(struct.pack('<HHH', 0, 1, len(sizes)))
    offset = 6 + 16 * len(sizes)
    for size, image in zip(sizes, images):
        # The directory writes 256 as 0.
        out += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32,
                           len(image), offset)
        offset += len(image)
    for image in images:
        out += image
    with open(sys.argv[1], 'wb') as file:
        file.write(out)


if __name__ == '__main__':
    main()

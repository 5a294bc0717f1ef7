"""PNG pictures for the demo service: QR-like codes, avatars and photos.

Written with zlib only. Every picture is a real PNG that image decoders
accept; the same photo in another size segment has other dimensions and so
other bytes.
"""

import hashlib
import random
import struct
import zlib


def encode_png(width, height, rows, colour=True, level=6):
    """PNG bytes of `rows` (one bytes object per row, RGB or grey)."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(
            ">I", zlib.crc32(body) & 0xFFFFFFFF)

    colour_type = 2 if colour else 0
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    raw = b"".join(b"\x00" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, level)) + chunk(b"IEND", b""))


def _bits(seed, count):
    out = []
    counter = 0
    while len(out) < count:
        digest = hashlib.sha256(f"{seed}/{counter}".encode()).digest()
        for byte in digest:
            for bit in range(8):
                out.append((byte >> bit) & 1)
        counter += 1
    return out[:count]


def qr_code(seed, size=180):
    """A QR-like picture (three finder squares and seeded modules)."""
    modules = 25
    scale = size // (modules + 4)
    border = (size - modules * scale) // 2
    bits = _bits(seed, modules * modules)

    def dark(x, y):
        for fx, fy in ((0, 0), (modules - 7, 0), (0, modules - 7)):
            if fx <= x < fx + 7 and fy <= y < fy + 7:
                dx, dy = x - fx, y - fy
                ring = min(dx, dy, 6 - dx, 6 - dy)
                return ring != 1
            if fx - 1 <= x <= fx + 7 and fy - 1 <= y <= fy + 7:
                return False
        return bits[y * modules + x] == 1

    grid = [[dark(x, y) for x in range(modules)] for y in range(modules)]
    rows = []
    for py in range(size):
        my = (py - border) // scale
        row = bytearray(b"\xff" * size)
        if 0 <= py - border < modules * scale:
            for px in range(border, border + modules * scale):
                if grid[my][(px - border) // scale]:
                    row[px] = 0
        rows.append(bytes(row))
    return encode_png(size, size, rows, colour=False)


def _colour(seed):
    digest = hashlib.sha256(seed.encode()).digest()
    return digest[0], digest[1], digest[2]


def avatar(seed, size=180):
    """A round badge on a plain background, coloured after the seed."""
    r, g, b = _colour(seed)
    centre = size / 2
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            inside = (x - centre) ** 2 + (y - centre) ** 2 < (size * 0.4) ** 2
            row += bytes((r, g, b)) if inside else b"\xee\xee\xee"
        rows.append(bytes(row))
    return encode_png(size, size, rows)


# Width and height of a photo in each size segment.
PHOTO_DIMENSIONS = {
    "large": (120, 90),
    "mw2048": (112, 84),
    "mw1024": (96, 72),
    "mw690": (80, 60),
    "orj360": (48, 36),
    "thumb300": (40, 30),
    "thumb150": (24, 18),
}


def photo(name, segment, target_bytes=0):
    """The picture of photo `name` in size `segment`.

    With `target_bytes` the picture is seeded noise of about that many bytes
    (for benchmarks: it does not compress); otherwise a small gradient whose
    colour follows the name.
    """
    width, height = PHOTO_DIMENSIONS.get(segment, (64, 48))
    if target_bytes > 0:
        scale = {"large": 1.0, "mw1024": 0.7, "mw690": 0.5}.get(segment, 0.2)
        pixels = max(16, int(target_bytes * scale / 3))
        width = max(4, int(pixels ** 0.5))
        height = max(4, pixels // width)
        noise = random.Random(f"{name}/{segment}")
        rows = [noise.randbytes(width * 3) for _ in range(height)]
        return encode_png(width, height, rows, level=0)
    r, g, b = _colour(name)
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            shade = (x * 255 // max(1, width - 1) + y * 64 // height) & 0xFF
            row += bytes(((r + shade) & 0xFF, (g + y * 3) & 0xFF,
                          (b + x * 2) & 0xFF))
        rows.append(bytes(row))
    return encode_png(width, height, rows)

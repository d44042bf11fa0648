#!/usr/bin/env python3
"""Writes the hostile --icon inputs of the builder's icon table, and two good ones, into the
current folder; test code only.

  png-bomb.png     a 1024 x 1024 picture whose image data inflates to 256 MiB (260 KB)
  png-huge.png     a 4096 x 4096 picture whose image data inflates to 256 MiB
  png-chunk.png    371 bytes, an image data chunk that claims 1.85 GB
  ico-shared16.ico 64 entries that all point at one 16 MB image
  ico-shared4.ico  64 entries that all point at one 4 MB image
  ico-big-entry.ico one entry of 2 MB: a 256 x 256 bitmap followed by junk
  png-2048.png     a good 2048 x 2048 picture (a gradient), the largest side taken
  ico-good.ico     a good .ico of one 32 x 32 bitmap
"""
import struct
import zlib


def chunk(kind: bytes, body: bytes, length=None) -> bytes:
    size = len(body) if length is None else length
    return struct.pack(">I", size) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def png(width: int, height: int, idat: bytes, idat_length=None) -> bytes:
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat, idat_length) +
            chunk(b"IEND", b""))


def deflated_zeros(total: int) -> bytes:
    z = zlib.compressobj(9)
    block = bytes(1 << 20)
    out = [z.compress(block) for _ in range(total >> 20)]
    out.append(z.flush())
    return b"".join(out)


def dib(side: int, extra: int = 0) -> bytes:
    """A 32-bit bitmap of side x side with its mask, then extra junk bytes."""
    header = struct.pack("<IiiHHIIiiII", 40, side, 2 * side, 1, 32, 0, 0, 0, 0, 0, 0)
    mask_stride = (side + 31) // 32 * 4
    return header + bytes(side * side * 4 + mask_stride * side) + b"\xAA" * extra


def ico(entries, images: bytes) -> bytes:
    """entries: (side, length, offset from the start of images)."""
    first = 6 + 16 * len(entries)
    out = struct.pack("<HHH", 0, 1, len(entries))
    for side, length, offset in entries:
        out += struct.pack("<BBBBHHII", side & 0xFF, side & 0xFF, 0, 0, 1, 32, length, first + offset)
    return out + images


def main() -> None:
    bomb = deflated_zeros(256 << 20)
    with open("png-bomb.png", "wb") as f:
        f.write(png(1024, 1024, bomb))
    with open("png-huge.png", "wb") as f:
        f.write(png(4096, 4096, bomb))
    small = png(256, 256, zlib.compress(bytes(64)), idat_length=0x6E6B2800)
    with open("png-chunk.png", "wb") as f:
        f.write(small + bytes(371 - len(small)))
    for name, size in (("ico-shared16.ico", 16_000_000), ("ico-shared4.ico", 4_000_000)):
        image = dib(256, size - len(dib(256)))
        with open(name, "wb") as f:
            f.write(ico([(256, len(image), 0)] * 64, image))
    big = dib(256, 2_000_000)
    with open("ico-big-entry.ico", "wb") as f:
        f.write(ico([(256, len(big), 0)], big))
    # A gradient row repeated with small changes: compresses well, decodes to the full 16 MiB of rows.
    row = bytes(v & 0xFF for x in range(2048) for v in (x // 8, 255 - x // 8, 128, 255))
    raw = b"".join(b"\0" + row for _ in range(2048))
    with open("png-2048.png", "wb") as f:
        f.write(png(2048, 2048, zlib.compress(raw, 9)))
    good = dib(32)
    with open("ico-good.ico", "wb") as f:
        f.write(ico([(32, len(good), 0)], good))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Draws the program's pictures: small distinct glyphs, written as PNG and GIF
with the standard library only. Run from anywhere; writes into resources/images."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
IMAGES = os.path.join(os.path.dirname(HERE), "images")

# 5x7 bitmap font, one string of 7 rows of 5 bits per character.
FONT = {
    "A": "01110 10001 10001 11111 10001 10001 10001",
    "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110",
    "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111",
    "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111",
    "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110",
    "J": "00111 00010 00010 00010 00010 10010 01100",
    "K": "10001 10010 10100 11000 10100 10010 10001",
    "L": "10000 10000 10000 10000 10000 10000 11111",
    "M": "10001 11011 10101 10101 10001 10001 10001",
    "N": "10001 10001 11001 10101 10011 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110",
    "P": "11110 10001 10001 11110 10000 10000 10000",
    "Q": "01110 10001 10001 10001 10101 10010 01101",
    "R": "11110 10001 10001 11110 10100 10010 10001",
    "S": "01111 10000 10000 01110 00001 00001 11110",
    "T": "11111 00100 00100 00100 00100 00100 00100",
    "U": "10001 10001 10001 10001 10001 10001 01110",
    "V": "10001 10001 10001 10001 10001 01010 00100",
    "W": "10001 10001 10001 10101 10101 10101 01010",
    "X": "10001 10001 01010 00100 01010 10001 10001",
    "Y": "10001 10001 01010 00100 00100 00100 00100",
    "Z": "11111 00001 00010 00100 01000 10000 11111",
    "0": "01110 10001 10011 10101 11001 10001 01110",
    "1": "00100 01100 00100 00100 00100 00100 01110",
    "9": "01110 10001 10001 01111 00001 00010 01100",
    "!": "00100 00100 00100 00100 00100 00000 00100",
    "+": "00000 00100 00100 11111 00100 00100 00000",
    ".": "00000 00000 00000 00000 00000 00000 00100",
    " ": "00000 00000 00000 00000 00000 00000 00000",
}

WHITE = (255, 255, 255)
BLACK = (0, 0, 0)


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[None] * w for _ in range(h)]  # None = transparent

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.set(x, y0, c)
            self.set(x, y1, c)
        for y in range(y0, y1 + 1):
            self.set(x0, y, c)
            self.set(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.set(x, y, c)

    def text(self, s, x, y, c, scale=1):
        for ch in s:
            rows = FONT[ch].split()
            for ry, row in enumerate(rows):
                for rx, bit in enumerate(row):
                    if bit == "1":
                        self.rect(x + rx * scale, y + ry * scale,
                                  x + rx * scale + scale - 1, y + ry * scale + scale - 1, c)
            x += 6 * scale


def shade(c, f):
    return tuple(max(0, min(255, int(v * f))) for v in c)


def draw_icon(shape, colour, label):
    cv = Canvas(16, 16)
    dark = shade(colour, 0.55)
    if shape == "doc":
        cv.rect(2, 0, 13, 15, WHITE)
        cv.frame(2, 0, 13, 15, dark)
        cv.rect(3, 1, 12, 4, colour)
    elif shape == "folder":
        cv.rect(1, 2, 6, 4, colour)
        cv.rect(1, 4, 14, 13, colour)
        cv.frame(1, 4, 14, 13, dark)
    elif shape == "disc":
        cv.disc(8, 8, 7.5, colour)
    elif shape == "left":
        for i in range(8):
            cv.rect(1 + i, 7 - i, 1 + i, 8 + i, colour)
        cv.rect(8, 4, 14, 11, colour)
    elif shape == "right":
        for i in range(8):
            cv.rect(14 - i, 7 - i, 14 - i, 8 + i, colour)
        cv.rect(1, 4, 7, 11, colour)
    elif shape == "triangle":
        for y in range(1, 15):
            half = (y - 1) // 2
            cv.rect(8 - half - 1, y, 8 + half, y, colour)
    else:  # square
        cv.rect(1, 1, 14, 14, colour)
        cv.frame(1, 1, 14, 14, dark)
    ink = BLACK if shape in ("doc", "triangle") or sum(colour) > 500 else WHITE
    if label:
        width = 6 * len(label) - 1
        cv.text(label, (16 - width) // 2, 6 if shape != "doc" else 7, ink)
    return cv


def png_bytes(cv):
    raw = bytearray()
    for row in cv.px:
        raw.append(0)
        for c in row:
            raw.extend((c + (255,)) if c is not None else (0, 0, 0, 0))

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", cv.w, cv.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def gif_bytes(cv):
    # Palette: index 0 transparent, then the colours in use (at most 255).
    colours = []
    for row in cv.px:
        for c in row:
            if c is not None and c not in colours:
                colours.append(c)
    assert len(colours) < 256
    bits = 1
    while (1 << bits) < len(colours) + 1:
        bits += 1
    bits = max(bits, 2)
    size = 1 << bits
    palette = [(0, 0, 0)] + colours + [(0, 0, 0)] * (size - 1 - len(colours))
    indices = [0 if c is None else colours.index(c) + 1 for row in cv.px for c in row]

    # LZW without a growing table: a clear code before the code width would
    # grow keeps every code at min_code_size + 1 bits.
    clear, end = 1 << bits, (1 << bits) + 1
    width = bits + 1
    codes, since_clear = [clear], 0
    for i in indices:
        if since_clear == (1 << width) - (1 << bits) - 3:
            codes.append(clear)
            since_clear = 0
        codes.append(i)
        since_clear += 1
    codes.append(end)
    acc, nbits, data = 0, 0, bytearray()
    for code in codes:
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 0xFF)
    blocks = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        blocks.append(len(part))
        blocks.extend(part)
    blocks.append(0)

    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", cv.w, cv.h, 0x80 | (bits - 1), 0, 0)
    for c in palette:
        out += bytes(c)
    out += b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # transparency: index 0
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, cv.w, cv.h, 0)
    out += bytes([bits]) + blocks + b"\x3B"
    return bytes(out)


# name: (shape, colour, label)
ICONS = {
    "add.png": ("disc", (40, 160, 60), "+"),
    "addressbook.png": ("square", (120, 80, 40), "AB"),
    "bim.png": ("square", (0, 120, 140), "BI"),
    "bin.png": ("square", (110, 110, 110), "X"),
    "binder.png": ("square", (60, 60, 160), "B"),
    "calendar.png": ("square", (200, 50, 50), "1"),
    "config.png": ("disc", (90, 90, 110), "C"),
    "details.png": ("square", (70, 130, 180), "I"),
    "doc_code.png": ("doc", (120, 60, 160), "C"),
    "doc_dwg.png": ("doc", (200, 40, 40), "D"),
    "doc_excel.png": ("doc", (30, 130, 60), "X"),
    "doc_flash.png": ("doc", (220, 60, 20), "F"),
    "doc_link.png": ("doc", (40, 90, 200), "L"),
    "doc_office.png": ("doc", (230, 120, 20), "O"),
    "doc_other.png": ("doc", (150, 150, 150), ""),
    "doc_pdf.png": ("doc", (190, 20, 20), "P"),
    "doc_php.png": ("doc", (110, 120, 180), "H"),
    "doc_picture.png": ("doc", (40, 170, 170), "G"),
    "doc_powerpoint.png": ("doc", (210, 80, 40), "P"),
    "doc_tux.png": ("doc", (20, 20, 20), "T"),
    "doc_txt.png": ("doc", (120, 120, 120), "T"),
    "doc_vector.png": ("doc", (220, 150, 0), "V"),
    "doc_visualstudio.png": ("doc", (100, 50, 170), "S"),
    "doc_word.png": ("doc", (40, 80, 170), "W"),
    "doc_world.png": ("doc", (30, 140, 200), "O"),
    "doc_zip.png": ("doc", (160, 130, 60), "Z"),
    "favicon.png": ("disc", (0, 102, 204), "O"),
    "favo.png": ("disc", (240, 190, 0), "F"),
    "folder.png": ("folder", (240, 200, 80), ""),
    "folderAddressbook.gif": ("folder", (200, 150, 90), "A"),
    "folderBinder.gif": ("folder", (120, 120, 210), "B"),
    "folderCalendar.gif": ("folder", (230, 110, 110), "C"),
    "folderClassic.gif": ("folder", (240, 200, 80), ""),
    "folderDocuments.gif": ("folder", (240, 200, 80), "D"),
    "folderForms.gif": ("folder", (140, 200, 120), "F"),
    "folderForum.gif": ("folder", (160, 120, 200), "U"),
    "folderMail.gif": ("folder", (110, 170, 230), "M"),
    "folderQueries.gif": ("folder", (200, 200, 90), "Q"),
    "folderReports.gif": ("folder", (230, 160, 60), "R"),
    "folderRepository.gif": ("folder", (150, 110, 80), "Y"),
    "folderTables.gif": ("folder", (100, 190, 190), "T"),
    "folderTask.gif": ("folder", (220, 130, 170), "K"),
    "folderUrl.gif": ("folder", (120, 160, 240), "L"),
    "folderWorkflow.gif": ("folder", (180, 200, 60), "W"),
    "form.png": ("square", (60, 150, 90), "F"),
    "forum.png": ("disc", (130, 90, 180), "U"),
    "green.png": ("disc", (30, 180, 60), ""),
    "inprogress.gif": ("disc", (60, 120, 220), "."),
    "left_trsfrtool.png": ("left", (0, 102, 204), ""),
    "link.png": ("square", (40, 90, 200), "L"),
    "loading.gif": ("disc", (150, 150, 150), "."),
    "loading_2.gif": ("disc", (110, 110, 110), "."),
    "loading_big.gif": ("disc", (150, 150, 150), "9"),
    "loading_big_2.gif": ("disc", (110, 110, 110), "9"),
    "mail.png": ("square", (230, 230, 240), "M"),
    "ok.gif": ("disc", (30, 160, 60), "V"),
    "orange.png": ("disc", (240, 140, 20), ""),
    "project.gif": ("square", (0, 102, 204), "P"),
    "project.png": ("square", (0, 102, 204), "P"),
    "report.png": ("square", (230, 160, 60), "R"),
    "right_trsfrtool.png": ("right", (0, 102, 204), ""),
    "sync.png": ("disc", (30, 140, 200), "S"),
    "table_admin.png": ("square", (100, 190, 190), "T"),
    "task.png": ("square", (220, 130, 170), "K"),
    "wait.gif": ("disc", (200, 200, 200), "."),
    "warning.gif": ("triangle", (250, 200, 0), "!"),
    "workflow.png": ("square", (180, 200, 60), "W"),
}


def logo():
    cv = Canvas(180, 40)
    cv.rect(0, 0, 179, 39, (0, 102, 204))
    cv.text("ORVANI VANTU", 8, 6, WHITE, 2)
    cv.rect(8, 28, 171, 29, WHITE)
    return cv


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    assert len(ICONS) == 67
    for name, (shape, colour, label) in ICONS.items():
        cv = draw_icon(shape, colour, label)
        data = gif_bytes(cv) if name.endswith(".gif") else png_bytes(cv)
        write(os.path.join(IMAGES, "icons", name), data)
    write(os.path.join(IMAGES, "logo.png"), png_bytes(logo()))
    # A stand-in for the macOS icon set: an "icns" container with no images.
    write(os.path.join(IMAGES, "vezevovoruzu.icns"), b"icns" + struct.pack(">I", 8))


if __name__ == "__main__":
    main()

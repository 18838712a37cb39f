#!/usr/bin/env python3
"""Writes the 32-bit images of an icon group as PNG files, for the desktop's icon theme.

The input is either a compiled resource file (.res), in which case the images are those of
the icon group named by --group (RT_GROUP_ICON, its RT_ICON members), or a Windows .ico file.
For every size asked for, the 32-bit colour image of that size is converted, with its alpha
channel (or, when every alpha byte is zero as in old icons, with its AND mask), to an 8-bit
RGBA PNG at OUT_DIR/<N>x<N>/<NAME>.png: the hicolor theme's layout.

Standard library only, and deterministic: no time stamps or other varying chunks, so the same
input always gives the same bytes.

  ico_to_png.py [--group ID] --sizes 16,24,32,48 --out-dir DIR [--name NAME] INPUT
"""

import argparse
import os
import struct
import sys
import zlib

RT_ICON = 3
RT_GROUP_ICON = 14
BI_RGB = 0


class IconError(Exception):
    pass


def u16(data, off):
    if off + 2 > len(data):
        raise IconError("truncated at offset %d" % off)
    return struct.unpack_from("<H", data, off)[0]


def u32(data, off):
    if off + 4 > len(data):
        raise IconError("truncated at offset %d" % off)
    return struct.unpack_from("<I", data, off)[0]


def read_res_id(data, off):
    """A type or name field of a .res header: an ordinal (int) or a UTF-16 string."""
    if u16(data, off) == 0xFFFF:
        return u16(data, off + 2), off + 4
    end = off
    while u16(data, end) != 0:
        end += 2
    return data[off:end].decode("utf-16-le"), end + 2


def read_res(data):
    """Every entry of a .res file as (type, name, language, bytes), in file order."""
    entries = []
    off = 0
    while off < len(data):
        if off + 8 > len(data):
            raise IconError("truncated resource header at offset %d" % off)
        size, header_size = struct.unpack_from("<II", data, off)
        if header_size < 16 or off + header_size > len(data) or off + header_size + size > len(data):
            raise IconError("resource entry at offset %d runs past the end of the file" % off)
        rtype, p = read_res_id(data, off + 8)
        name, p = read_res_id(data, p)
        p = (p + 3) & ~3
        if p + 16 > off + header_size:
            raise IconError("resource header at offset %d is too short" % off)
        language = u16(data, p + 6)
        body = data[off + header_size:off + header_size + size]
        entries.append((rtype, name, language, body))
        off = (off + header_size + size + 3) & ~3
    return entries


def images_from_res(data, group_id):
    """(width, height, bit count, image bytes) for each member of icon group group_id."""
    entries = read_res(data)
    groups = [e for e in entries if e[0] == RT_GROUP_ICON and e[1] == group_id]
    if not groups:
        raise IconError("no icon group %s among the resources" % group_id)
    _, _, language, group = groups[0]
    if len(group) < 6 or u16(group, 2) != 1:
        raise IconError("icon group %s is not an icon directory" % group_id)
    count = u16(group, 4)
    if 6 + 14 * count > len(group):
        raise IconError("icon group %s is truncated" % group_id)
    icons = {}
    for rtype, name, lang, body in entries:
        if rtype == RT_ICON and isinstance(name, int):
            # The group's own language first, as the resource loader would pick it.
            if name not in icons or (lang == language and icons[name][0] != language):
                icons[name] = (lang, body)
    images = []
    for i in range(count):
        w, h, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        if icon_id not in icons:
            raise IconError("icon group %s names icon %d, which is missing" % (group_id, icon_id))
        images.append((w or 256, h or 256, bits, icons[icon_id][1]))
    return images


def images_from_ico(data):
    if len(data) < 6 or u16(data, 0) != 0 or u16(data, 2) != 1:
        raise IconError("not an icon file")
    count = u16(data, 4)
    images = []
    for i in range(count):
        if 6 + 16 * (i + 1) > len(data):
            raise IconError("icon directory is truncated")
        w, h, _, _, _, bits, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        if offset + size > len(data):
            raise IconError("image %d runs past the end of the file" % i)
        images.append((w or 256, h or 256, bits, data[offset:offset + size]))
    return images


def decode_dib32(image, width, height):
    """RGBA rows, top first, of a 32-bit BI_RGB icon image (colour bits then AND mask)."""
    if image[:8] == b"\x89PNG\r\n\x1a\n":
        raise IconError("%dx%d image is PNG-compressed, not a DIB" % (width, height))
    header_size = u32(image, 0)
    if header_size < 40:
        raise IconError("%dx%d image has no BITMAPINFOHEADER" % (width, height))
    bw, bh, planes, bits, compression = struct.unpack_from("<iiHHI", image, 4)
    if bw != width or bh != 2 * height or bits != 32 or compression != BI_RGB:
        raise IconError("%dx%d image is not a 32-bit uncompressed DIB of that size" % (width, height))
    colour_off = header_size
    stride = 4 * width
    mask_stride = ((width + 31) // 32) * 4
    mask_off = colour_off + stride * height
    if mask_off + mask_stride * height > len(image):
        raise IconError("%dx%d image is truncated" % (width, height))
    alpha_used = any(image[colour_off + 3:mask_off:4])
    rows = []
    for y in range(height):
        src = height - 1 - y  # bottom-up
        row = bytearray()
        for x in range(width):
            b, g, r, a = image[colour_off + src * stride + 4 * x:colour_off + src * stride + 4 * x + 4]
            if not alpha_used:
                masked = image[mask_off + src * mask_stride + x // 8] & (0x80 >> (x % 8))
                a = 0 if masked else 255
            row += bytes((r, g, b, a))
        rows.append(bytes(row))
    return rows


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def encode_png(width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    return (b"\x89PNG\r\n\x1a\n"
            + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(raw, 9))
            + png_chunk(b"IEND", b""))


def parse_sizes(text):
    try:
        sizes = [int(s) for s in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError("sizes are whole numbers separated by commas")
    if not sizes or any(s < 1 or s > 256 for s in sizes):
        raise argparse.ArgumentTypeError("sizes are between 1 and 256")
    return sizes


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("input", help=".res or .ico file")
    parser.add_argument("--group", type=int, help="icon group id (required for a .res file)")
    parser.add_argument("--sizes", type=parse_sizes, required=True, help="e.g. 16,24,32,48")
    parser.add_argument("--out-dir", required=True)
    parser.add_argument("--name", default="velloc", help="file name of each PNG, without .png")
    args = parser.parse_args(argv)

    try:
        with open(args.input, "rb") as f:
            data = f.read()
        if data[:4] == b"\x00\x00\x01\x00":
            images = images_from_ico(data)
        else:
            if args.group is None:
                raise IconError("a .res file needs --group")
            images = images_from_res(data, args.group)
        for size in args.sizes:
            match = [img for img in images if img[0] == size and img[1] == size and img[2] == 32]
            if not match:
                raise IconError("no 32-bit %dx%d image in %s" % (size, size, args.input))
            rows = decode_dib32(match[0][3], size, size)
            out = os.path.join(args.out_dir, "%dx%d" % (size, size), args.name + ".png")
            os.makedirs(os.path.dirname(out), exist_ok=True)
            tmp = out + ".tmp"
            with open(tmp, "wb") as f:
                f.write(encode_png(size, size, rows))
            os.replace(tmp, out)
    except (OSError, IconError) as e:
        print("ico_to_png: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

#!/usr/bin/env python3
"""The desktop icons made from the program's icon group: ImageMagick, an independent decoder,
must read each PNG as exactly the pixels it reads from the icon's 32-bit image of that size.

  ico_to_png_test.py TOOL ICO_FILE RES_FILE
"""

import os
import struct
import subprocess
import sys
import tempfile
import unittest

TOOL = ICO = RES = None
SIZES = (16, 24, 32, 48)


def rgba(path):
    """Raw RGBA bytes of an image file as ImageMagick decodes it."""
    return subprocess.run(["convert", path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


def ico_directory(data):
    count = struct.unpack_from("<H", data, 4)[0]
    return [struct.unpack_from("<BBBBHHII", data, 6 + 16 * i) for i in range(count)]


def index_of_32bit(data, size):
    for i, (w, h, _, _, _, bits, _, _) in enumerate(ico_directory(data)):
        if w == size and h == size and bits == 32:
            return i
    raise AssertionError("the icon has no 32-bit %dx%d image" % (size, size))


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


class IcoToPng(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.out = self.tmp.name
        with open(ICO, "rb") as f:
            self.ico = f.read()

    def tearDown(self):
        self.tmp.cleanup()

    def convert(self, source, out, *extra):
        r = run_tool("--sizes", ",".join(map(str, SIZES)), "--out-dir", out, *extra, source)
        self.assertEqual(r.returncode, 0, r.stderr)
        return {s: os.path.join(out, "%dx%d" % (s, s), "velloc.png") for s in SIZES}

    def test_group_images_become_the_same_pixels(self):
        for name, source, extra in (("res", RES, ("--group", "128")), ("ico", ICO, ())):
            pngs = self.convert(source, os.path.join(self.out, name), *extra)
            for size, png in pngs.items():
                with self.subTest(source=name, size=size):
                    expected = rgba("%s[%d]" % (ICO, index_of_32bit(self.ico, size)))
                    self.assertEqual(len(expected), size * size * 4)
                    self.assertEqual(rgba(png), expected)
                    # Real transparency, not an opaque square.
                    alphas = rgba(png)[3::4]
                    self.assertIn(0, alphas)
                    self.assertIn(255, alphas)

    def test_output_is_reproducible(self):
        first = self.convert(RES, os.path.join(self.out, "a"), "--group", "128")
        second = self.convert(RES, os.path.join(self.out, "b"), "--group", "128")
        from_ico = self.convert(ICO, os.path.join(self.out, "c"))
        for size in SIZES:
            with open(first[size], "rb") as a, open(second[size], "rb") as b, \
                    open(from_ico[size], "rb") as c:
                data = a.read()
                self.assertEqual(data, b.read())
                self.assertEqual(data, c.read())

    def test_icon_without_alpha_takes_its_mask(self):
        # An old-style 32-bit image: every alpha byte zero, transparency in the AND mask.
        w, h, cc, res, planes, bits, size, offset = ico_directory(self.ico)[index_of_32bit(self.ico, 16)]
        image = bytearray(self.ico[offset:offset + size])
        header = struct.unpack_from("<I", image, 0)[0]
        for i in range(16 * 16):
            image[header + 4 * i + 3] = 0
        mask_off = header + 16 * 16 * 4
        for row in range(16):  # bottom-up rows; left half of each row masked out
            image[mask_off + 4 * row:mask_off + 4 * row + 4] = b"\xff\x00\x00\x00"
        ico = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", w, h, cc, res, planes, bits,
                                                         len(image), 22) + bytes(image)
        path = os.path.join(self.out, "old.ico")
        with open(path, "wb") as f:
            f.write(ico)
        r = run_tool("--sizes", "16", "--out-dir", self.out, path)
        self.assertEqual(r.returncode, 0, r.stderr)
        alphas = rgba(os.path.join(self.out, "16x16", "velloc.png"))[3::4]
        expected = bytes(([0] * 8 + [255] * 8) * 16)
        self.assertEqual(alphas, expected)

    def test_bad_input_is_refused_with_a_message(self):
        truncated = os.path.join(self.out, "truncated.ico")
        with open(truncated, "wb") as f:
            f.write(self.ico[:len(self.ico) - 100])
        garbage = os.path.join(self.out, "garbage.res")
        with open(garbage, "wb") as f:
            f.write(b"\x20\x00\x00\x00\xff\xff\xff\x7f" + b"\x00" * 24)
        cases = (
            ("no such group", (RES, "--group", "129", "--sizes", "16"), "no icon group 129"),
            ("no such size", (RES, "--group", "128", "--sizes", "64"), "no 32-bit 64x64 image"),
            ("res without group", (RES, "--sizes", "16"), "needs --group"),
            ("truncated icon", (truncated, "--sizes", "16"), "runs past the end"),
            ("corrupt resources", (garbage, "--group", "128", "--sizes", "16"), "runs past the end"),
            ("missing file", (os.path.join(self.out, "none.ico"), "--sizes", "16"), "No such file"),
        )
        for name, args, message in cases:
            with self.subTest(name):
                out = os.path.join(self.out, name)
                r = run_tool(*args, "--out-dir", out)
                self.assertEqual(r.returncode, 1, r.stderr)
                self.assertIn(message, r.stderr)
                self.assertNotIn("Traceback", r.stderr)
                self.assertFalse(os.path.exists(out), "wrote output for bad input")


if __name__ == "__main__":
    TOOL, ICO, RES = sys.argv[1:4]
    unittest.main(argv=sys.argv[:1] + sys.argv[4:])

#!/usr/bin/env python3
"""The desktop's icons beyond the program's own: the icon generator's PNGs at any size are its
drawing of the program's icon (at the icon's own sizes, exactly the icon's 32-bit images), and
its SVG, rendered by an independent renderer (librsvg), is the same picture.

  desktop_icons_test.py MAKE_ICON ICO_FILE
"""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

TOOL = ICO = None
ICON_SIZES = (16, 24, 32, 48)
DRAWN_SIZES = (22, 64, 128, 256)


def rgba(path, *before):
    """Raw RGBA bytes of an image file as ImageMagick decodes it."""
    return subprocess.run(["convert", *before, path, "-depth", "8", "rgba:-"], check=True,
                          capture_output=True).stdout


def run_tool(*args):
    return subprocess.run([sys.executable, TOOL, *args], capture_output=True, text=True)


def coverage(pixels):
    """The share of the square the drawing covers (its silhouette's area)."""
    alphas = pixels[3::4]
    return sum(alphas) / (255.0 * len(alphas))


def difference(a, b):
    """Root mean square difference of two RGBA images over grey, 0 (same) to 1."""
    def over_grey(p):
        out = []
        for i in range(0, len(p), 4):
            a_ = p[i + 3] / 255.0
            out.extend(c * a_ + 128 * (1 - a_) for c in p[i:i + 3])
        return out
    x, y = over_grey(a), over_grey(b)
    return (sum((u - v) ** 2 for u, v in zip(x, y)) / len(x)) ** 0.5 / 255.0


class DesktopIcons(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.out = cls.tmp.name
        sizes = ",".join(map(str, ICON_SIZES + DRAWN_SIZES))
        r = run_tool("--png", sizes, "--out-dir", cls.out, "--name", "velloc")
        assert r.returncode == 0, r.stderr
        cls.svg = os.path.join(cls.out, "velloc.svg")
        r = run_tool("--svg", cls.svg)
        assert r.returncode == 0, r.stderr

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def png(self, size):
        return os.path.join(self.out, "%dx%d" % (size, size), "velloc.png")

    def test_at_the_icons_own_sizes_the_drawing_is_the_icon(self):
        with open(ICO, "rb") as f:
            ico = f.read()
        count = int.from_bytes(ico[4:6], "little")
        index = {}
        for i in range(count):
            entry = ico[6 + 16 * i:22 + 16 * i]
            if int.from_bytes(entry[6:8], "little") == 32:
                index[entry[0]] = i
        for size in ICON_SIZES:
            with self.subTest(size=size):
                self.assertEqual(rgba(self.png(size)), rgba("%s[%d]" % (ICO, index[size])))

    def test_other_sizes_are_the_same_silhouette(self):
        design = coverage(rgba(self.png(48)))
        for size in DRAWN_SIZES:
            with self.subTest(size=size):
                out = subprocess.run(["identify", "-format", "%m %w %h %[channels]", self.png(size)],
                                     check=True, capture_output=True, text=True).stdout
                self.assertEqual(out, "PNG %d %d srgba" % (size, size))
                pixels = rgba(self.png(size))
                self.assertAlmostEqual(coverage(pixels), design, delta=0.04)
                alphas = pixels[3::4]
                self.assertIn(0, alphas)
                self.assertIn(255, alphas)

    def test_the_scalable_icon_renders_as_the_drawing(self):
        root = ET.parse(self.svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertEqual(root.get("viewBox"), "0 0 48 48")
        for size, reference, limit in ((48, self.png(48), 0.02), (256, self.png(256), 0.12)):
            with self.subTest(size=size):
                rendered = os.path.join(self.out, "svg-%d.png" % size)
                subprocess.run(["rsvg-convert", "-w", str(size), "-h", str(size), self.svg, "-o", rendered],
                               check=True)
                self.assertLess(difference(rgba(rendered), rgba(reference)), limit)

    def test_output_is_reproducible(self):
        again = os.path.join(self.out, "again")
        r = run_tool("--png", "22,256", "--out-dir", again)
        self.assertEqual(r.returncode, 0, r.stderr)
        for size in (22, 256):
            with open(self.png(size), "rb") as a, open(os.path.join(again, "%dx%d" % (size, size), "velloc.png"),
                                                        "rb") as b:
                self.assertEqual(a.read(), b.read())
        second = os.path.join(self.out, "again.svg")
        run_tool("--svg", second)
        with open(self.svg, "rb") as a, open(second, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_bad_sizes_are_refused(self):
        for sizes in ("0", "x", "16,,32", "2000"):
            with self.subTest(sizes=sizes):
                r = run_tool("--png", sizes, "--out-dir", os.path.join(self.out, "bad"))
                self.assertEqual(r.returncode, 2)
                self.assertIn("sizes are whole numbers", r.stderr)
                self.assertFalse(os.path.exists(os.path.join(self.out, "bad")))


if __name__ == "__main__":
    TOOL, ICO = sys.argv[1:3]
    unittest.main(argv=sys.argv[:1] + sys.argv[3:])

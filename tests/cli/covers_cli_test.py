"""Covers players show: images in formats without a type code of their own are stored
with type 0 and said so, or converted with --artwork-as; images that do not decode in
full are refused. Read back by ffprobe and mutagen."""

import hashlib
import json
import os
import subprocess
import unittest

from cli_test import DATA, SAMPLES, ToolTest, mutagen_tags, run

TYPE_ZERO = ["lossy.webp", "lossless.webp", "blocks.heic", "blocks.avif", "rgb.tif",
             "rgb.jp2", "rgb.j2k"]


def attached_pictures(path):
    """ffprobe's attached-picture streams as (codec, width, height)."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=codec_name,width,height:stream_disposition=attached_pic", "-of", "json", path],
        capture_output=True, text=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return [(s["codec_name"], s["width"], s["height"]) for s in json.loads(result.stdout)["streams"]
            if s.get("disposition", {}).get("attached_pic")]


def rgba_by_ffmpeg(path):
    result = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt",
                             "rgba", "-"], capture_output=True, timeout=60)
    assert result.returncode == 0, result.stderr
    return result.stdout


def read(path):
    with open(path, "rb") as f:
        return f.read()


def sha(path):
    return hashlib.sha256(read(path)).hexdigest()


class CoverFormatTest(ToolTest):
    def image(self, name):
        return os.path.join(DATA, "images", name)

    def test_type_zero_images_are_said_so_and_hidden_by_ffprobe(self):
        for name in TYPE_ZERO:
            with self.subTest(image=name):
                path = self.sample()
                result = run("set", path, "--artwork", self.image(name))
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("is stored with type 0, which players may not show", result.stderr)
                self.assertIn("--artwork-as jpeg or png", result.stderr)
                self.assertEqual(attached_pictures(path), [])
                self.assertEqual(mutagen_tags(path)["covr"][0][1],
                                 read(self.image(name)), "stored as it is")
        quiet = run("set", self.sample(), "-q", "--artwork", self.image("rgb.tif"))
        self.assertEqual((quiet.returncode, quiet.stderr), (0, ""))

    def test_converted_covers_read_in_ffprobe_as_attached_pictures(self):
        for name in TYPE_ZERO:
            source = self.image(name)
            before = sha(source)
            size = self.show_json(self.with_cover(source))["artwork"][0]
            for target, codec, type_code in [("png", "png", 14), ("jpeg", "mjpeg", 13)]:
                with self.subTest(image=name, target=target):
                    path = self.sample()
                    result = run("set", path, "--artwork", source, "--artwork-as", target)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertIn("stored converted to %s" % target.upper(), result.stderr)
                    self.assertEqual(attached_pictures(path),
                                     [(codec, size["width"], size["height"])])
                    [(stored_type, _)] = mutagen_tags(path)["covr"]
                    self.assertEqual(stored_type, type_code)
                    self.assertEqual(sha(source), before, "the image file is only read")

    def with_cover(self, image):
        path = self.sample("described.m4v")
        result = run("set", path, "-q", "--artwork", image)
        self.assertEqual(result.returncode, 0, result.stderr)
        return path

    def test_a_conversion_to_png_keeps_every_pixel(self):
        for name in ["rgb.tif", "lossless.webp", "rgba.webp"]:
            with self.subTest(image=name):
                path = self.sample()
                result = run("set", path, "--add-artwork", self.image(name), "--artwork-as", "png")
                self.assertEqual(result.returncode, 0, result.stderr)
                stored = self.write("stored.png", mutagen_tags(path)["covr"][-1][1])
                self.assertEqual(rgba_by_ffmpeg(stored), rgba_by_ffmpeg(self.image(name)))

    def test_images_that_do_not_decode_in_full_are_refused(self):
        cover = read(os.path.join(SAMPLES, "cover.jpg"))
        progressive = read(self.image("progressive.jpg"))
        j2k = read(self.image("rgb.j2k"))
        jp2 = read(self.image("rgb.jp2"))
        cases = [("cut.jpg", cover[:300], "JPEG"), ("cut-more.jpg", cover[:1200], "JPEG"),
                 ("cut-progressive.jpg", progressive[:len(progressive) - 40], "JPEG"),
                 ("cut.j2k", j2k[:len(j2k) - 30], "JPEG 2000"),
                 ("cut.jp2", jp2[:len(jp2) - 30], "JPEG 2000")]
        path = self.sample()
        before = sha(path)
        for name, data, kind in cases:
            for option in ["--artwork", "--add-artwork"]:
                with self.subTest(image=name, option=option):
                    result = run("set", path, option, self.write(name, data))
                    self.assertEqual(result.returncode, 2, result.stderr)
                    self.assertIn("a %s image that does not decode in full" % kind, result.stderr)
        result = run("set", path, "--from-json", "-", stdin=json.dumps(
            {"artwork": os.path.join(self.dir, "cut.jpg")}))
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertIn("does not decode in full", result.stderr)
        self.assertEqual(sha(path), before)
        # bytes after the end marker lose nothing: stored as they are
        padded = self.write("padded.jpg", cover + b"\0" * 64)
        result = run("set", path, "--artwork", padded)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(mutagen_tags(path)["covr"], [(13, cover + b"\0" * 64)])

    def test_artwork_as_needs_an_image_and_a_format_it_knows(self):
        path = self.sample()
        for args, message in [(["--artwork-as", "png", "--name", "x"], "none is given"),
                              (["--artwork", self.image("rgb.tif"), "--artwork-as", "gif"],
                               "--artwork-as")]:
            with self.subTest(args=args):
                result = run("set", path, *args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)


if __name__ == "__main__":
    unittest.main()

"""End-to-end tests of files laid out unlike a plain tagged file: cut short by the end
of the file, and fragmented."""
import json
import os
import shutil
import subprocess
import unittest

from cli_test import ToolTest, mutagen_tags, run, sha

FRAGMENTED = ["fragmented.mp4", "frag-moof.mp4", "frag-first.mp4", "frag.mov",
              "frag-sidx-before.mp4"]


def packets(path):
    """ffprobe's packet list with each packet's data hash; positions left out, as the
    rewrite moves the media."""
    result = subprocess.run(
        ["ffprobe", "-v", "error", "-show_packets", "-show_data_hash", "sha256",
         "-show_entries", "packet=stream_index,pts,dts,duration,size,flags,data_hash",
         "-of", "compact", path], capture_output=True, text=True, timeout=60)
    assert result.returncode == 0 and result.stderr == "", (path, result.stderr)
    assert result.stdout.count("data_hash=SHA256:") > 0, path
    return result.stdout


class CutShortTest(ToolTest):
    def test_reads_what_lies_inside_and_refuses_to_save(self):
        whole = self.show_json(self.fixture("moov-last.mp4", "whole.mp4"))
        path = self.fixture("moov-last.mp4")
        # The moov is last and ends in the item list, whose last item is trkn.
        os.truncate(path, os.path.getsize(path) - 10)
        result = run("show", "--json", "--no-properties", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("is cut short", result.stderr)
        cut = json.loads(result.stdout)
        self.assertIsNotNone(whole["track"])
        self.assertIsNone(cut["track"])
        del whole["track"], cut["track"], whole["file"], cut["file"]
        self.assertEqual(cut, whole)
        self.assertEqual(cut["name"], "FFmpeg Title")

        before = sha(path)
        for args in (["set", path, "--name", "New"], ["optimize", path],
                     ["set", "--optimize", path, "--name", "New"]):
            result = run(*args)
            self.assertEqual(result.returncode, 1, args)
            self.assertIn("cut short", result.stderr, args)
        self.assertEqual(sha(path), before)


@unittest.skipIf(shutil.which("ffprobe") is None, "needs ffprobe")
class FragmentedTest(ToolTest):
    def test_optimize_makes_room_and_set_uses_it(self):
        for name in FRAGMENTED:
            with self.subTest(name):
                path = self.fixture(name)
                media = packets(path)
                shown, peer = self.show_json(path), mutagen_tags(path)
                before = sha(path)
                result = run("set", path, "--name", "Tagged")
                self.assertEqual(result.returncode, 1)
                self.assertIn("quorvane optimize %s makes room" % path, result.stderr)
                self.assertEqual(sha(path), before)

                result = run("optimize", path)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(packets(path), media)
                self.assertEqual(self.show_json(path), shown)
                self.assertEqual(mutagen_tags(path), peer)

                size = os.path.getsize(path)
                result = run("set", path, "--name", "Tagged")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(os.path.getsize(path), size)  # into the room
                self.assertEqual(packets(path), media)
                self.assertEqual(self.show_json(path)["name"], "Tagged")
                self.assertEqual(mutagen_tags(path)["\xa9nam"], ["Tagged"])

    def test_set_optimize_does_both_in_one_call(self):
        path = self.fixture("fragmented.mp4")
        media = packets(path)
        result = run("set", "--optimize", path, "--name", "At Once")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(packets(path), media)
        self.assertEqual(self.show_json(path)["name"], "At Once")
        self.assertEqual(mutagen_tags(path)["\xa9nam"], ["At Once"])


if __name__ == "__main__":
    unittest.main()

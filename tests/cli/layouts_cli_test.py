"""End-to-end tests of files laid out unlike a plain tagged file: cut short by the end
of the file, and fragmented."""
import json
import os
import unittest

from cli_test import ToolTest, run, sha


class CutShortTest(ToolTest):
    def test_reads_what_lies_inside_and_refuses_to_save(self):
        whole = self.show_json(self.fixture("moov-last.mp4", "whole.mp4"))
        path = self.fixture("moov-last.mp4")
        # The moov is last and ends in the item list, whose last item is trkn.
        os.truncate(path, os.path.getsize(path) - 10)
        result = run("show", "--json", path)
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


if __name__ == "__main__":
    unittest.main()

"""End-to-end tests of set --from-name: fields read from each file's name, through the
tool's process."""

import os
import unittest

from cli_test import ToolTest, mutagen_tags, run, sha

SEASON = "{tv-show} - S{tv-season}E{tv-episode} - {name}"


class FromNameTest(ToolTest):
    def test_a_season_is_tagged_from_its_file_names(self):
        titles = ["Pilot", "Second - Part 1", "Second - Part 2", "E=mc2", "Ünïcode", "S03E04",
                  "Seven", "Eight.Five", "Nine", "Ten", "Eleven", "Finale"]
        paths = [self.sample("The Show - S03E%02d - %s.m4v" % (i + 1, t))
                 for i, t in enumerate(titles)]
        stray = self.sample("The Show - Trailer.m4v")
        stray_before = sha(stray)
        result = run("set", "-j", "4", "--from-name", SEASON, "--tv-network", "Net", *paths,
                     stray)
        self.assertEqual(result.returncode, 1, "a name that does not match fails")
        self.assertIn("quorvane: cannot change %s: its name does not match --from-name \"%s\""
                      % (stray, SEASON), result.stderr)
        self.assertIn("13 files: 12 ok, 1 failed", result.stderr)
        self.assertEqual(sha(stray), stray_before)
        for i, (path, title) in enumerate(zip(paths, titles)):
            with self.subTest(path=path):
                tags = mutagen_tags(path)
                self.assertEqual(tags["tvsh"], ["The Show"])
                self.assertEqual(tags["tvsn"], [3])
                self.assertEqual(tags["tves"], [i + 1])
                self.assertEqual(tags["\xa9nam"], [title])
                self.assertEqual(tags["tvnn"], ["Net"])

    def test_options_win_and_a_dry_run_shows_the_values_and_touches_nothing(self):
        path = self.sample("Show - S01E07 - Title.m4v")
        before = sha(path)
        result = run("set", "--dry-run", "--from-name", SEASON, "--name", "Given", path)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn("tv-episode           1 -> 7", result.stdout)
        self.assertIn("tv-show              Sample Show -> Show", result.stdout)
        self.assertIn("name                 The Pilot -> Given", result.stdout)
        self.assertEqual(sha(path), before)

    def test_matching_rules(self):
        cases = [
            # '*' takes what goes nowhere; the extension is tried off, then on
            ("{track} *", "07 - ignored words.m4a", {"track": {"index": 7, "total": 0}}),
            ("{name}.m4a", "Song.m4a", {"name": "Song"}),
            ("{name}", "Song.m4a", {"name": "Song"}),
            # shortest first, but a number takes digits only
            ("{artist} - {name}", "A - B - C.m4a", {"artist": ["A"], "name": "B - C"}),
            ("{disc}-{track} {name}", "2-11 Track.m4a",
             {"disc": {"index": 2, "total": 0}, "track": {"index": 11, "total": 0},
              "name": "Track"}),
            ("S{tvSeason}E{tvEpisode}", "S10E200.m4v", {"tvSeason": 10, "tvEpisode": 200}),
            ("{compilation} {name}", "yes Best.m4a", {"compilation": True, "name": "Best"}),
        ]
        for pattern, name, expected in cases:
            with self.subTest(pattern=pattern, name=name):
                path = self.sample(name)
                result = run("set", "--from-name", pattern, path)
                self.assertEqual(result.returncode, 0, result.stderr)
                shown = self.show_json(path)
                self.assertEqual({k: shown[k] for k in expected}, expected)
                os.remove(path)

    def test_names_that_do_not_match(self):
        cases = [("{name}.m4v", ".m4v"),            # a field is never empty
                 ("{track} {name}", "x1 Song.m4a"),  # a number is digits
                 ("{name} - {artist}", "Song.m4a"),
                 ("S{tv-season}", "S01E01.m4v")]     # the whole name, not a part
        for pattern, name in cases:
            with self.subTest(pattern=pattern, name=name):
                path = self.sample(name)
                before = sha(path)
                result = run("set", "--from-name", pattern, path)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("its name does not match", result.stderr)
                self.assertEqual(sha(path), before)
                os.remove(path)

    def test_values_a_field_cannot_take_leave_that_file_alone(self):
        good = self.sample("S01E02.m4v")
        big = self.sample("S01E99999999999.m4v")
        before = sha(big)
        result = run("set", "--from-name", "S{tv-season}E{tv-episode}", good, big)
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot change %s: {tv-episode} of its name: \"99999999999\" is not"
                      % big, result.stderr)
        self.assertEqual(sha(big), before)
        self.assertEqual(self.show_json(good)["tvEpisode"], 2)

    def test_a_hostile_pattern_is_named_quoted_once_and_cut(self):
        # An unknown field, and a pattern that a name does not match: the pattern (and the
        # field's name) shown escaped once, at most 80 bytes of each.
        path = self.sample("S01E01.m4v")
        evil = "\x1b[31m\x07" + "\u00e9" * 2000
        for pattern, code in [("{%s}" % evil, 2), ("{name}" + evil, 1)]:
            with self.subTest(code=code):
                result = run("set", "--from-name", pattern, path)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertLess(len(result.stderr), 800, result.stderr)
                self.assertNotIn("\x1b", result.stderr)
                self.assertIn("\\x1b[31m\\x07", result.stderr)
                self.assertNotIn("\\\\x1b", result.stderr)
                self.assertIn('\u00e9\u00e9"...', result.stderr)

    def test_bad_patterns_are_refused_before_any_file_is_touched(self):
        path = self.sample("A - B.m4v")
        before = sha(path)
        cases = [
            ("{titel} - {name}", 'no field named "titel"'),
            ("{name} - {name}", "{name} is given twice"),
            ("{artwork}", "a file name cannot hold a cover"),
            ("{name", "has no '}'"),
            ("name}", "has no '{'"),
            ("{artist}{name}", "no text between them"),
            ("{artist}*", "no text between them"),
            ("plain text", "no field in braces"),
            ("dir/{name}", "without its folder"),
            ("", "the pattern is empty"),
            ("{name}" + "x" * 5000, "longer than 4096 bytes"),
        ]
        for pattern, mention in cases:
            with self.subTest(pattern=pattern[:40]):
                result = run("set", "--from-name", pattern, path)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(mention, result.stderr)
        result = run("set", "--from-name", "{name}", "--from-json", "-", path, stdin="{}")
        self.assertEqual(result.returncode, 2)
        self.assertEqual(sha(path), before)


if __name__ == "__main__":
    unittest.main()

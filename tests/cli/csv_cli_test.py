"""End-to-end tests of show --csv and set --from-csv, through the tool's process."""

import csv
import io
import json
import unittest

from cli_test import ToolTest, run, run_bytes, sha

# What a table never carries: JSON alone holds the covers, freeform and other items.
NOT_IN_TABLE = ("artwork", "freeform", "items")


def show_csv(*paths):
    """show --csv's output with its line ends as they are."""
    result = run_bytes("show", "--csv", *paths)
    assert result.returncode == 0, result.stderr
    return result.stdout.decode()


def table_part(shown, header):
    """The values of show --json that the table's columns carry."""
    return {k: shown[k] for k in header if k != "file"}


class CsvTest(ToolTest):
    def tagged(self, name):
        path = self.sample(name)
        result = run("set", "-q", path, "--artist", "A, B", "--artist", 'The "Q"', "--track",
                     "3/12", "--compilation", "yes", "--lyrics", "line one\r\nline, two\n",
                     "--tempo", "120", "--name", " padded ", "--genre-type", "18",
                     "--remove", "genre", "--tv-episode-id", "=1+2")
        self.assertEqual(result.returncode, 0, result.stderr)
        return path

    def test_the_table_reads_in_a_spreadsheet_reader_as_show_json_gives_it(self):
        path = self.tagged("a.m4v")
        rows = list(csv.reader(io.StringIO(show_csv(path), newline="")))
        self.assertEqual(len(rows), 2)
        cells = dict(zip(rows[0], rows[1]))
        shown = self.show_json(path)
        self.assertEqual(rows[0][0], "file")
        # a column per field, under its JSON name
        self.assertLessEqual(set(rows[0]), set(shown))
        for key in ["name", "artist", "track", "tvSeason", "cast", "contentRating",
                    "musicbrainzTrackId", "genreType"]:
            self.assertIn(key, rows[0])
        self.assertFalse(set(rows[0]) & set(NOT_IN_TABLE))
        self.assertEqual(cells["file"], path)
        self.assertEqual(cells["artist"], 'A, B\nThe "Q"')
        self.assertEqual(cells["track"], "3/12")
        self.assertEqual(cells["compilation"], "yes")
        self.assertEqual(cells["tempo"], "120")
        self.assertEqual(cells["lyrics"], "line one\r\nline, two\n")
        self.assertEqual(cells["name"], " padded ")
        self.assertEqual(cells["genreType"], "18")
        self.assertEqual(cells["albumArtist"], "")

    def test_show_csv_read_back_onto_fresh_copies_gives_the_same_fields(self):
        sources = [self.tagged("a.m4v"), self.sample("b.m4v")]
        table = show_csv(*sources)
        rows = list(csv.reader(io.StringIO(table, newline="")))
        targets = [self.fixture("no-metadata.mp4", "copy%d.mp4" % i) for i in range(2)]
        for row, target in zip(rows[1:], targets):
            row[0] = target
        out = io.StringIO(newline="")
        csv.writer(out).writerows(rows)
        manifest = self.write("season.csv", out.getvalue().encode())
        result = run("set", "-q", "--from-csv", manifest)
        self.assertEqual(result.returncode, 0, result.stderr)
        for source, target in zip(sources, targets):
            with self.subTest(source=source):
                self.assertEqual(table_part(self.show_json(target), rows[0]),
                                 table_part(self.show_json(source), rows[0]))
        # read back onto the files it came from, it changes no byte
        hashes = [sha(p) for p in sources]
        source_table = self.write("same.csv", table.encode())
        result = run("set", "-q", "--from-csv", source_table)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual([sha(p) for p in sources], hashes)

    def test_an_edited_table_sets_and_removes_and_leaves_what_it_does_not_name(self):
        a, b = self.sample("a.m4v"), self.sample("b.m4v")
        manifest = self.write("edit.csv", "\ufefffile,name,tvEpisode,cast\r\n"
                              "%s,First,1,\"Ann\nBo\"\r\n%s,,2,\n" % (a, b))
        result = run("set", "-q", "--from-csv", manifest, "--tv-network", "Net")
        self.assertEqual(result.returncode, 0, result.stderr)
        first, second = self.show_json(a), self.show_json(b)
        self.assertEqual((first["name"], first["tvEpisode"], first["cast"]),
                         ("First", 1, ["Ann", "Bo"]))
        self.assertEqual((second["name"], second["tvEpisode"], second["cast"]), (None, 2, None))
        self.assertEqual((first["tvShow"], first["tvNetwork"]), ("Sample Show", "Net"))

    def test_hostile_tables_are_refused_before_any_file_is_touched(self):
        a, b = self.sample("a.m4v"), self.sample("b.m4v")
        hashes = [sha(a), sha(b)]
        cases = [
            ("file,name\n%s,x\x00y\n" % a, "line 2, column %d: a NUL byte" % (len(a) + 3)),
            ('file,name\n%s,"never closed\n%s,x\n' % (a, b),
             "line 2, column %d: the quoted field that opens here never closes" % (len(a) + 2)),
            ('file,name\n%s,say "hi"\n' % a, "a quote inside a field that does not start"),
            ('file,name\n%s,"quoted"after\n' % a, "text after a quoted field's closing quote"),
            ("file,name,name\n%s,x,y\n" % a, 'line 1, column 3: the column "name" is given twice'),
            ("file,albumartist\n%s,x\n" % a,
             'unknown column "albumartist" (the nearest is "albumArtist")'),
            ("file,artwork\n%s,x.png\n" % a, '"artwork" is not carried by a table'),
            ("name\nx\n", 'no "file" column'),
            ("file,name\n%s,x,extra\n" % a, "line 2, column 1: 3 fields where the first line has 2"),
            ("file,tvSeason\n%s,1\n%s,lots\n" % (a, b),
             'line 3, column "tvSeason": "lots" is not a whole number'),
            ("file,compilation\n%s,maybe\n" % a, '"maybe" is not yes or no'),
            ("file,name\n,x\n", 'line 2: the "file" cell is empty'),
            ("file,name\n%s,x\n%s,y\n" % (a, a), "is named by two rows"),
            ("," * 2000 + "\n", "more than 1024 fields in one line"),
            ("", "is empty"),
            ("file,name\n%s,%s\n" % (a, "x" * (65 << 20)), "too large"),
        ]
        for table, mention in cases:
            with self.subTest(table=table[:60]):
                result = run("set", "--from-csv", "-", stdin=table)
                self.assertEqual(result.returncode, 2, result.stderr[:300])
                self.assertIn(mention, result.stderr[:500])
        result = run("set", a, "--from-csv", "-", stdin="file,name\n%s,x\n" % a)
        self.assertEqual(result.returncode, 2)
        self.assertEqual([sha(a), sha(b)], hashes)


if __name__ == "__main__":
    unittest.main()

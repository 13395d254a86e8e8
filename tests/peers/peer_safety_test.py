"""Saves that meet other programs: two of our writers at once, readers (ours and
mutagen's) during hundreds of saves, and the states a crash can leave, opened by
mutagen and ffprobe."""
import json
import os
import subprocess
import tempfile
import threading
import time
import unittest

from peerlib import MP4EDIT, DATA, Layout, PeerCase, dump, ffprobe, mutagen_tags

CONTAINER_TESTS = os.environ.get("CONTAINER_TESTS", "container_tests")
BUSY = "being saved by another program"
CHANGED = "changed by another program during the save"


def comment_length(round_):
    """As mp4edit's save-loop writes it."""
    return 100 + (round_ % 7) * 900


class TwoWriters(PeerCase):
    ROUNDS = 60

    def test_each_round_leaves_one_writers_whole_set(self):
        outcomes = {"busy": 0, "changed": 0, "both saved": 0}
        for r in range(self.ROUNDS):
            name = ("video.m4v", "free-slot.mp4", "moov-last.mp4")[r % 3]
            path = self.copy(name, "round-%d-%s" % (r, name))
            before = Layout(path)
            # Every other round the first writer keeps its handle open a while, so the
            # second surely meets it; the others race as they come.
            hold = ["--hold-ms=60"] if r % 2 == 0 else []
            writers = {
                "A": subprocess.Popen([MP4EDIT, *hold, path, "set", "name=Writer A",
                                       "set", "comments=" + "a" * 3000],
                                      stderr=subprocess.PIPE, text=True),
                "B": subprocess.Popen([MP4EDIT, path, "set", "name=Writer B",
                                       "set", "comments=" + "b" * 40],
                                      stderr=subprocess.PIPE, text=True),
            }
            results = {w: (p.wait(), p.stderr.read()) for w, p in writers.items()}
            for p in writers.values():
                p.stderr.close()
            saved = [w for w, (code, _) in results.items() if code == 0]
            self.assertTrue(saved, "round %d: neither saved: %s" % (r, results))
            for w, (code, err) in results.items():
                if code != 0:
                    self.assertTrue(BUSY in err or CHANGED in err,
                                    "round %d: %s failed otherwise: %s" % (r, w, err))
                    outcomes["busy" if BUSY in err else "changed"] += 1
            if len(saved) == 2:
                outcomes["both saved"] += 1
            tags = dump(path)["tags"]
            winner = tags.get("name", "")[-1:]
            self.assertIn(winner, saved, "round %d: %r" % (r, tags.get("name")))
            self.assertEqual(tags.get("comments"), ("a" * 3000) if winner == "A" else ("b" * 40))
            self.assertEqual(mutagen_tags(path)["\xa9nam"], ["Writer " + winner])
            self.assertEqual(ffprobe(path).get("title"), "Writer " + winner)
            self.assertUntouched(before, path, changed_codes={b"\xa9nam", b"\xa9cmt"})
        print("two writers, %d rounds: %s" % (self.ROUNDS, outcomes))
        self.assertGreater(outcomes["busy"], 0)


class ReadersDuringSaves(PeerCase):
    """Readers in a loop while one process saves 500 times. Our reader must see one
    save's title and comment, never an error. So must mutagen, with one exception it
    cannot avoid: its walk may pass a slot just before a save makes it the moov and
    reach the old moov just after the save retired it, and then it finds no moov (our
    reader walks again). A reader that reads the items later by offset (mutagen) can
    also, when one read spans two saves, meet the second save's bytes in the padding
    the first one freed; so the saves come 40 ms apart here, far more often than any
    user saves, and a back-to-back run checks our reader only."""
    SAVES = 500

    def run_saves(self, pause_ms):
        path = self.copy("video.m4v", "watched-%d.m4v" % pause_ms)
        self.assertEqual(subprocess.run([MP4EDIT, path, "set", "name=Start"]).returncode, 0)
        stop = os.path.join(self.tmp, "stop-%d" % pause_ms)
        ours = subprocess.Popen([MP4EDIT, path, "watch", stop], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        theirs = {"whole": 0, "mixed": 0, "failed": 0}
        errors = []

        def mutagen_loop():
            from mutagen.mp4 import MP4
            while not os.path.exists(stop):
                try:
                    tags = MP4(path).tags
                    title = tags["\xa9nam"][0]
                    comment = tags.get("\xa9cmt", [""])[0]
                    whole = title == "Start" or (title.startswith("Save ") and
                                                 len(comment) == comment_length(int(title[5:])))
                    theirs["whole" if whole else "mixed"] += 1
                except Exception as e:  # any failure to read counts, with its text
                    theirs["failed"] += 1
                    errors.append(repr(e))

        reader = threading.Thread(target=mutagen_loop)
        reader.start()
        saved = subprocess.run([MP4EDIT, path, "save-loop", str(self.SAVES), str(pause_ms)],
                               capture_output=True, text=True)
        open(stop, "w").close()
        reader.join()
        out, err = ours.communicate()
        self.assertEqual(saved.returncode, 0, saved.stderr)
        counts = json.loads(out)
        print("reads during %d saves %d ms apart: Quorvane %s; mutagen %s %s" %
              (self.SAVES, pause_ms, counts, theirs, sorted(set(errors))[:3]))
        self.errors = errors
        return counts, theirs, err

    def test_readers_see_one_save_or_another_never_an_error(self):
        counts, theirs, err = self.run_saves(40)
        self.assertEqual(counts["failed"], 0, err[:2000])
        self.assertEqual(counts["mixed"], 0)
        # mutagen's two races (above): no moov found, or the items' bytes gone from
        # under a read that spanned two saves (a title missing, or an atom that now
        # runs past what is left). Never a wrong mix.
        self.assertEqual(set(self.errors) - {"MP4StreamInfoError('not a MP4 file')",
                                             "KeyError('\xa9nam')",
                                             "MP4MetadataError('Not enough data')"}, set())
        self.assertEqual(theirs["mixed"], 0)
        self.assertGreater(counts["whole"], 0)
        self.assertGreater(theirs["whole"], 0)

    def test_back_to_back_saves_our_reader(self):
        counts, _, err = self.run_saves(0)
        self.assertEqual(counts["failed"], 0, err[:2000])
        self.assertEqual(counts["mixed"], 0)
        self.assertGreater(counts["whole"], 0)


def mutagen_title(path):
    """The title as mutagen's box walk and tag reader see it (the whole file is walked;
    the stream info is left out, since the built layouts have no real tracks)."""
    from mutagen.mp4 import Atoms, MP4Tags
    with open(path, "rb") as f:
        atoms = Atoms(f)
        return MP4Tags(atoms, f)["\xa9nam"][0]


class CrashStatesReadByPeers(unittest.TestCase):
    def test_every_sampled_state_opens_with_the_old_or_the_new_title(self):
        with tempfile.TemporaryDirectory(prefix="quorvane-crash-states-") as states:
            run = subprocess.run(
                [CONTAINER_TESTS, "--gtest_filter=ContainerCrash.EveryCommitKindSurvivesEveryCut"
                 ":ContainerCrash.RealFilesSurviveEveryCut"],
                env=dict(os.environ, QUORVANE_CRASH_STATES=states), capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stdout[-3000:])
            with open(os.path.join(states, "manifest.txt")) as f:
                manifest = [line.rstrip("\n").split("\t") for line in f]
            self.assertGreater(len(manifest), 50)
            for name, old, new, real in manifest:
                path = os.path.join(states, name)
                with self.subTest(state=name):
                    self.assertIn(mutagen_title(path), (old, new))
                    if real == "1":  # the built layouts hold no media ffprobe can open
                        self.assertIn(ffprobe(path).get("title"), (old, new))
            print("crash states opened by mutagen and ffprobe: %d" % len(manifest))


if __name__ == "__main__":
    unittest.main()

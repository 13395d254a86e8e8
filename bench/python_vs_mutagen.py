"""The Python module beside mutagen on 1,000 small files, one run of each.

Not a test. Usage: python_vs_mutagen.py SCRATCH_DIR FIXTURE (scripts/bench.sh
runs it with the module of its Release build on PYTHONPATH). Every measurement
gets its own 1,000 copies of the fixture, made before the clock starts.
"""
import concurrent.futures
import io
import os
import sys
import time

import mutagen.mp4

import bench_files
import quorvane
from bench_files import verdict

COUNT = 1000


def copies(scratch, fixture, name):
    folder = bench_files.copies(fixture, os.path.join(scratch, name), COUNT)
    return [os.path.join(folder, "%d.m4a" % i) for i in range(COUNT)]


def timed(work, paths):
    start = time.perf_counter()
    work(paths)
    return (time.perf_counter() - start) * 1e3


def our_record_read(paths):
    for p in paths:
        assert quorvane.read(p).name is not None


def our_edit_read(paths):
    for p in paths:
        with quorvane.TagFile(p) as f:
            assert f.get("name") is not None


def mutagen_read(paths):
    for p in paths:
        assert mutagen.mp4.MP4(p).tags["\xa9nam"]


def our_bytes_read(blobs):
    for b in blobs:
        assert quorvane.read(b).name is not None


def mutagen_bytesio_read(blobs):
    for b in blobs:
        assert mutagen.mp4.MP4(io.BytesIO(b)).tags["\xa9nam"]


def our_record_save(paths):
    for i, p in enumerate(paths):
        record = quorvane.read(p)
        record.name = "Title %d" % i
        record.write(p)


def our_edit_save(barriers):
    def save_one(item):
        i, p = item
        with quorvane.TagFile(p, edit=True, barriers=barriers) as f:
            f.set("name", "Title %d" % i)
            f.save()

    return save_one


def our_batch_save(paths):
    files = []
    for i, p in enumerate(paths):
        f = quorvane.TagFile(p, edit=True)
        f.set("name", "Title %d" % i)
        files.append(f)
    assert quorvane.save_all(files) == [None] * len(files)


def serially(one):
    return lambda paths: [one(item) for item in enumerate(paths)]


def on_threads(one, threads):
    def run(paths):
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(one, enumerate(paths)))

    return run


def mutagen_save(paths):
    for i, p in enumerate(paths):
        f = mutagen.mp4.MP4(p)
        f.tags["\xa9nam"] = ["Title %d" % i]
        f.save()


def main():
    scratch, fixture = sys.argv[1], sys.argv[2]
    threads = min(8, os.cpu_count() or 1)
    mutagen_read_ms = timed(mutagen_read, copies(scratch, fixture, "mutagen-read"))
    mutagen_save_ms = timed(mutagen_save, copies(scratch, fixture, "mutagen-save"))
    rows = [
        ("read: quorvane.read (the record, forty fields)", our_record_read, mutagen_read_ms),
        ("read: TagFile + get(\"name\")", our_edit_read, mutagen_read_ms),
        ("save one field: read + record.write (durable)", our_record_save, mutagen_save_ms),
        ("save one field: TagFile set + save (durable)", serially(our_edit_save(True)),
         mutagen_save_ms),
        ("save one field: TagFile, barriers=False", serially(our_edit_save(False)),
         mutagen_save_ms),
        ("save one field: TagFile (durable), %d threads" % threads,
         on_threads(our_edit_save(True), threads), mutagen_save_ms),
        ("save one field: TagFile set, one save_all (durable)", our_batch_save, mutagen_save_ms),
    ]
    print("1,000 copies of %s, one run each; mutagen saves without fsync." %
          os.path.basename(fixture))
    print()
    print("Target: every row faster than mutagen (whose saves are not durable); from memory"
          " at least 5x faster.")
    print()
    print("| measurement | quorvane | mutagen | ratio | |")
    print("|---|---|---|---|---|")
    for i, (label, work, theirs) in enumerate(rows):
        ours = timed(work, copies(scratch, fixture, "ours-%d" % i))
        ratio = "%.1fx faster" % (theirs / ours) if ours <= theirs else "%.1fx slower" % (
            ours / theirs)
        print("| %s | %.1f ms (%.1f us/file) | %.1f ms (%.1f us/file) | %s | %s |" %
              (label, ours, ours, theirs, theirs, ratio, verdict(ours < theirs)))
    # From memory: the files' bytes read beforehand, then quorvane.read(bytes) beside
    # mutagen on an io.BytesIO of them (target: at least 5x faster).
    blobs = [open(p, "rb").read() for p in copies(scratch, fixture, "memory")]
    ours, theirs = timed(our_bytes_read, blobs), timed(mutagen_bytesio_read, blobs)
    print("| read from memory: quorvane.read(bytes) / mutagen on BytesIO | %.1f ms (%.1f us/file) "
          "| %.1f ms (%.1f us/file) | %.1fx faster | %s |" %
          (ours, ours, theirs, theirs, theirs / ours, verdict(theirs / ours >= 5)))


if __name__ == "__main__":
    main()

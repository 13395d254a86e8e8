import concurrent.futures
import os
import struct
import sys
import threading
import time

import mutagen.mp4
import pytest

import quorvane

def noise_bmp(width, height):
    """A 24-bit BMP of random pixels: slow to encode as PNG."""
    row = width * 3
    pixels = os.urandom(row * height)
    header = struct.pack("<2sIHHI", b"BM", 54 + len(pixels), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 0, 0, 0, 0)
    return header + info + pixels


def test_a_write_lets_other_threads_run(sample):
    # With a switch interval far longer than the write, a thread that waits
    # for the GIL runs during the write only if the write let go of it.
    record = quorvane.read(sample)
    record.artwork = quorvane.Image.from_bytes(noise_bmp(1024, 1024))
    ticks = 0
    stop = threading.Event()

    def count():
        nonlocal ticks
        while not stop.is_set():
            ticks += 1
            time.sleep(0.0005)

    interval = sys.getswitchinterval()
    counter = threading.Thread(target=count)
    sys.setswitchinterval(30)
    try:
        counter.start()
        before = ticks
        record.write(sample)
        during = ticks - before
    finally:
        stop.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert during > 0
    assert quorvane.read(sample).artwork.width == 1024


def test_threads_save_many_files_each_with_its_own_values(copy_of):
    paths = [copy_of("audio.m4a", "%d.m4a" % i) for i in range(64)]

    def save(i):
        path = paths[i]
        if i % 2:
            record = quorvane.read(path)
            record.name = "record %d" % i
            record.tvEpisode = i
            record.write(path)
        else:
            with quorvane.TagFile(path, edit=True) as f:
                f.set("name", "edit %d" % i)
                f.set("tvEpisode", i)
                f.save()

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(save, range(len(paths))))
    for i, path in enumerate(paths):
        tags = mutagen.mp4.MP4(path).tags
        assert tags["\xa9nam"] == ["%s %d" % ("record" if i % 2 else "edit", i)]
        assert tags["tves"] == [i]


def test_threads_sharing_one_open_file_take_turns(copy_of):
    path = copy_of("audio.m4a")
    f = quorvane.TagFile(path, edit=True)

    def note(i):
        f.set_freeform("com.example", "N%d" % i, ["value %d" % i])
        assert f.freeform_texts("com.example", "N%d" % i) == ["value %d" % i]

    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        list(pool.map(note, range(32)))
    f.save()
    tags = mutagen.mp4.MP4(path).tags
    for i in range(32):
        assert [bytes(v) for v in tags["----:com.example:N%d" % i]] == [b"value %d" % i]


def test_a_second_writer_of_one_file_is_refused_while_the_first_holds_it(copy_of):
    path = copy_of("audio.m4a")
    first = quorvane.TagFile(path, edit=True)
    with pytest.raises(quorvane.Error) as caught:
        quorvane.TagFile(path, edit=True)
    assert caught.value.reason == "BUSY"
    first.set("name", "First")
    first.save()
    with quorvane.TagFile(path, edit=True) as second:
        assert second.get("name") == "First"

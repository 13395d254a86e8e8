#!/usr/bin/env python3
"""The tables of the Google Benchmark programs, each figure against its target, from
the JSON files scripts/bench.sh has them write.

Usage: bench_tables.py TABLE JSON_FOLDER
TABLE: engine, covers, decodes, record, batch, commit, optimize.
"""
import json
import os
import re
import sys

from bench_files import verdict


def load(folder):
    results = {}
    for name in sorted(os.listdir(folder)):
        if name.endswith(".json"):
            for b in json.load(open(os.path.join(folder, name)))["benchmarks"]:
                results[re.sub(r"/(iterations|min_time):[0-9.]+", "", b["name"])] = b
    return results


def ms(b):
    return b["real_time"] * {"ns": 1e-6, "us": 1e-3, "ms": 1, "s": 1e3}[b["time_unit"]]


def table(header, rows):
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for r in rows:
        print("| " + " | ".join(r) + " |")


def per_file(value):
    return "%.1f ms (%.1f us/file)" % (value, value)


def engine(r):
    rows = []
    ours, tl = ms(r["ReadFetchSmallFiles"]), ms(r["TagLibReadSmallFiles"])
    rows.append(("(a) Read+Fetch 1,000 small files", per_file(ours), per_file(tl),
                 "%.1fx faster" % (tl / ours), ">= 4x", verdict(tl / ours >= 4)))
    small, big = r["ReadFetchOne/1MiB"], r["ReadFetchOne/4GiB"]
    t1, t4 = ms(small), ms(big)
    rows.append(("(b) Read+Fetch 4 GiB vs 1 MiB: time", "%.1f us" % (t4 * 1e3),
                 "%.1f us" % (t1 * 1e3), "%.2fx" % (t4 / t1), "<= 1.5x", verdict(t4 / t1 <= 1.5)))
    h1, h4 = small["peak_heap_bytes"], big["peak_heap_bytes"]
    rows.append(("(b) peak heap", "%d B" % h4, "%d B" % h1, "%.2fx" % (h4 / h1), "<= 1.5x",
                 verdict(h4 <= 1.5 * h1)))
    r1, r4 = small["max_rss_kb"], big["max_rss_kb"]
    rows.append(("(b) max RSS of the process", "%d KiB" % r4, "%d KiB" % r1, "%.2fx" % (r4 / r1),
                 "<= 1.5x", verdict(r4 <= 1.5 * r1)))
    rows.append(("(b) bytes read per Read+Fetch (4 GiB)", "%d B" % big["read_bytes"],
                 "%d B" % small["read_bytes"], "", "<= 64 KB", verdict(big["read_bytes"] <= 64000)))
    g, tg = r["GrowMetadata100KB"], r["TagLibGrowMetadata100KB"]
    worst = g["worst_written_minus_2moov"]
    rows.append(("(c) grow metadata by 100 KB, 1 GiB file: bytes written per save",
                 "%d B (moov %d B)" % (g["written_bytes"], g["moov_bytes"]),
                 "%d B" % tg["written_bytes"], "worst save: 2 x moov %+d B" % worst,
                 "<= 2 x moov + 64 KiB", verdict(worst <= 65536)))
    go, gt = ms(g), ms(tg)
    rows.append(("(c) same save: time", "%.2f ms" % go, "%.1f ms" % gt,
                 "%.0fx faster" % (gt / go), ">= 20x", verdict(gt / go >= 20)))
    tl_save = ms(r["TagLibTitleChangeSmallFiles"])
    for name, label in (("TitleChangeSmallFiles/barriers", "with barriers"),
                        ("TitleChangeSmallFiles/no_barriers", "MP4_MODIFY_NO_BARRIERS")):
        o = ms(r[name])
        rows.append(("(d) title change, 1,000 small files, " + label, per_file(o),
                     per_file(tl_save), "%.2fx TagLib's time" % (o / tl_save),
                     "no slower than TagLib", verdict(o <= tl_save)))
    ours = ms(r["EditReadSmallFiles"])
    rows.append(("(e) edit API: open + read a title, 1,000 small files", per_file(ours),
                 per_file(tl), "%.1fx faster" % (tl / ours), "faster than TagLib",
                 verdict(ours < tl)))
    mem = ms(r["EditReadSmallFilesFromMemory"])
    rows.append(("(e) edit API: the same reads from memory (TagFile::openMemory) vs from disk",
                 per_file(mem), "disk: %.1f ms" % ours, "%.1fx faster" % (ours / mem), ">= 2x",
                 verdict(ours / mem >= 2)))
    listed = ms(r["EditListSmallFiles"])
    rows.append(("(e) edit API: open + list every item, 1,000 small files", per_file(listed),
                 per_file(tl), "%.1fx faster" % (tl / listed), "faster than TagLib",
                 verdict(listed < tl)))
    for name, label in (("EditTitleSaveSmallFiles/barriers", "with barriers"),
                        ("EditTitleSaveSmallFiles/no_barriers", "MP4_MODIFY_NO_BARRIERS")):
        o = ms(r[name])
        rows.append(("(e) edit API: one-item save, 1,000 small files, " + label, per_file(o),
                     per_file(tl_save), "%.2fx TagLib's time" % (o / tl_save),
                     "no slower than TagLib", verdict(o <= tl_save)))
    print("(b) compares our read of the 4 GiB file (ours) with our read of the 1 MiB file.")
    print()
    table(("measurement", "ours", "TagLib, or (b) the 1 MiB file", "ratio", "target", ""), rows)


def covers(r):
    rows = []
    for ours_name, theirs_name in (("RecordReadCovers", "TagLibReadCovers"),
                                   ("RecordReadWriteCovers", "TagLibReadWriteCovers")):
        ours, tl = r[ours_name], r[theirs_name]
        o, t = ms(ours) / 1000, ms(tl) / 1000  # ms per 1,000 files -> ms per file
        if ours_name == "RecordReadCovers":
            target, ok = "within 2x of TagLib's time, no decode", o <= 2 * t and ours["decodes"] == 0
        else:
            target = "no file changed, no decode or encode"
            ok = ours["changed_files"] == 0 and ours["decodes"] == 0 and ours["encodes"] == 0
        rows.append((ours_name, "%.3f ms/file" % o, "%.3f ms/file" % t, "%.2fx" % (o / t),
                     "%g" % ours["decodes"], "%g" % ours.get("encodes", 0),
                     "%d / %d KiB" % (ours["peak_rss_kib"], tl["peak_rss_kib"]), target,
                     verdict(ok)))
    table(("covers, 1,000 files", "ours", "TagLib", "ratio", "decodes per file",
           "encodes per file", "peak RSS ours / TagLib", "target", ""), rows)


def decodes(r):
    budget = 512 << 10  # KiB: the decode budget, pixels included
    rows = []
    for name, b in r.items():
        if name.startswith("DecodeCover/"):
            rows.append((name.split("/")[1], "%.1f ms" % ms(b), "%d KiB" % b["peak_rss_kib"],
                         "%d KiB" % b["file_kib"], "decoded, peak RSS <= 512 MiB + the file",
                         verdict(b["peak_rss_kib"] <= budget + b["file_kib"])))
    table(("3000x3000 cover", "decode time", "peak RSS", "file", "target", ""), rows)


def record(r):
    small, big = r["BM_initWithFileURL/log2_bytes:20"], r["BM_initWithFileURL/log2_bytes:32"]
    ws, wb = r["BM_writeToURL/log2_bytes:20"], r["BM_writeToURL/log2_bytes:32"]
    rows = [
        ("initWithFileURL, 4 GiB vs 1 MiB: time", "%.1f us" % (ms(big) * 1e3),
         "%.1f us" % (ms(small) * 1e3), "%.2fx" % (ms(big) / ms(small)), "<= 1.5x",
         verdict(ms(big) <= 1.5 * ms(small))),
        ("initWithFileURL, peak RSS", "%d KiB" % big["peak_rss_kib"],
         "%d KiB" % small["peak_rss_kib"], "%.2fx" % (big["peak_rss_kib"] / small["peak_rss_kib"]),
         "<= 1.5x", verdict(big["peak_rss_kib"] <= 1.5 * small["peak_rss_kib"])),
        ("writeToURL, bytes written per save", "%d B" % wb["bytes_written"],
         "%d B" % ws["bytes_written"], "%.2fx" % (wb["bytes_written"] / ws["bytes_written"]),
         "<= 1.5x (no media copied)", verdict(wb["bytes_written"] <= 1.5 * ws["bytes_written"])),
        ("writeToURL, time", "%.0f us" % (ms(wb) * 1e3), "%.0f us" % (ms(ws) * 1e3),
         "%.2fx" % (ms(wb) / ms(ws)), "<= 1.5x", verdict(ms(wb) <= 1.5 * ms(ws))),
    ]
    table(("the record", "4 GiB file", "1 MiB file", "ratio", "target", ""), rows)
    png = r["BM_encodePNG_1500"]
    print()
    print("encodePNG of a 1500x1500 cover: %.1f ms, %d bytes of PNG (no target)."
          % (ms(png), png["png_bytes"]))


def batch(r):
    ours, tl = ms(r["BatchTitleSaveSmallFiles"]), ms(r["TagLibTitleChangeSmallFiles"])
    rows = [("TagFile::saveAll, 1,000 one-field saves", "%.1f ms" % ours, "%.1f ms" % tl,
             "%.1fx faster" % (tl / ours), ">= 2x", verdict(tl / ours >= 2))]
    each, fs = r["BatchBarriers/each_file_fdatasync"], r["BatchBarriers/syncfs"]
    threads = r["BatchBarriers/on_threads"]
    # The fdatasyncs submitted through io_uring never reach the counting wrapper.
    counted = ("%g fdatasync calls" % each["fdatasync"] if each["fdatasync"]
               else "fdatasync through io_uring")
    rows.append(("each file's fdatasync (io_uring / threads) against syncfs rounds",
                 "%.1f ms / %.1f ms" % (ms(each), ms(threads)), "syncfs: %.1f ms" % ms(fs),
                 "%s; %g syncfs per batch" % (counted, fs["syncfs"]),
                 "figures (the way is chosen for safety)", ""))
    table(("batch", "ours, durable, one call", "TagLib, not durable", "ratio", "target", ""),
          rows)


# Barriers a save of each kind needs at most (the crash states' and one for durability).
COMMIT_BARRIERS = {"room_in_front": 2, "room_behind": 2, "append_behind": 2,
                   "slot_after_media": 3, "append": 3, "append_size0_fix": 4,
                   "append_no_barriers": 0}


def commit(r):
    rows = []
    for kind, most in COMMIT_BARRIERS.items():
        b = r["DurableSave/" + kind]
        rows.append((kind, "%.3f ms" % ms(b), "%g" % b["barriers"], "<= %d fdatasync" % most,
                     verdict(b["barriers"] <= most)))
    table(("commit kind (one 600-byte title change)", "time", "fdatasync", "target", ""), rows)


def optimize(r):
    rows = []
    for name, label in (("BM_OptimizeSample", "samples/sample.m4v"),
                        ("BM_OptimizeDense256MiB", "256 MiB of media"),
                        ("BM_OptimizeSparse4GiB", "4 GiB of holes")):
        b = r[name]
        if name == "BM_OptimizeSparse4GiB":
            target, ok = "holes kept: writes <= 1 MiB", b["bytes_written"] <= 1 << 20
        else:
            target, ok = "one copy: writes <= 1.01x the file", (
                b["bytes_written"] <= 1.01 * b["file_bytes"])
        rows.append((label, "%.1f ms" % ms(b), "%d B" % b["bytes_written"],
                     "%d B" % b["file_bytes"], "%d B" % b["padding"],
                     target + "; padding >= 64 KiB",
                     verdict(ok and b["padding"] >= 64 << 10)))
    table(("MP4Optimize", "time", "bytes written", "file", "padding after the moov", "target",
           ""), rows)


if __name__ == "__main__":
    globals()[sys.argv[1]](load(sys.argv[2]))

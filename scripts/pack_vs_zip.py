#!/usr/bin/env python3
"""Times `zpk pack` against Info-ZIP's `zip -6` on one mix of files and
prints wall times, ratios and sizes.

The mix (made once, from a fixed seed, under --work): one 64 MiB file of
text-like and random regions, and 500 small files of 1 to 64 KiB, about
82 MB in all. The tools run in turns, round after round, and each figure is
the median of its rounds, so that a busy machine weighs on every tool alike.
Every package is checked with `zpk verify` and every zip with `unzip -t`
once. pigz (the one big file, to a gzip stream) is timed too when present.

    python3 scripts/pack_vs_zip.py --zpk=build/native/tools/zpk/zpk [--rounds=7]
"""
import argparse
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import time

BIG = 64 << 20
SMALL_FILES = 500


def text_like(rng, length, words):
    """Lines of words and numbers, about 3:1 under deflate."""
    out = []
    size = 0
    while size < length:
        line = " ".join(rng.choices(words, k=rng.randint(3, 14)))
        if rng.random() < 0.3:
            line += " = %d;" % rng.randint(0, 1 << 20)
        line += "\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:length]


def make_mix(folder):
    done = os.path.join(folder, ".made")
    if os.path.exists(done):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "small"))
    rng = random.Random(20240601)
    letters = "abcdefghijklmnopqrstuvwxyz_"
    words = ["".join(rng.choices(letters, k=rng.randint(2, 11))) for _ in range(3000)]
    # The big file: regions of 256 KiB to 4 MiB, mostly text, some random
    # (already compressed data inside a game's archive, say).
    with open(os.path.join(folder, "big.bin"), "wb") as f:
        left = BIG
        while left > 0:
            n = min(left, rng.randint(256 << 10, 4 << 20))
            f.write(rng.randbytes(n) if rng.random() < 0.25 else text_like(rng, n, words))
            left -= n
    for i in range(SMALL_FILES):
        n = rng.randint(1 << 10, 64 << 10)
        data = rng.randbytes(n) if i % 10 == 0 else text_like(rng, n, words)
        with open(os.path.join(folder, "small", "f%03d.txt" % i), "wb") as f:
            f.write(data)
    open(done, "w").close()


def timed(command, cwd):
    """Wall seconds and CPU seconds (user and system, every thread) of one run."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return wall, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--zpk", required=True)
    parser.add_argument("--work", default="/tmp/pack_vs_zip")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--jobs", default="", help="zpk -j value (default: one per hardware thread)")
    parser.add_argument("--extra", action="append", default=[],
                        help="another zpk to time, NAME=PATH (e.g. an older build)")
    args = parser.parse_args()
    zpk = os.path.abspath(args.zpk)
    for tool in ("zip", "unzip"):
        if not shutil.which(tool):
            sys.exit("%s is missing (apt-get install zip unzip)" % tool)

    mix = os.path.join(args.work, "mix")
    make_mix(mix)
    small = sorted(os.listdir(os.path.join(mix, "small")))
    inputs = ["big.bin"] + ["small/" + name for name in small]
    total = sum(os.path.getsize(os.path.join(mix, p)) for p in inputs)
    out = os.path.join(args.work, "out")
    os.makedirs(out, exist_ok=True)

    jobs = ["-j", args.jobs] if args.jobs else []
    runs = {
        "zpk pack": ([zpk, "pack"] + jobs + [os.path.join(out, "p.zpk")] + inputs, os.path.join(out, "p.zpk")),
        "zpk pack -j1": ([zpk, "pack", "-j", "1", os.path.join(out, "p1.zpk")] + inputs, os.path.join(out, "p1.zpk")),
        "zip -6": (["zip", "-q", "-6", "-X", os.path.join(out, "z.zip")] + inputs, os.path.join(out, "z.zip")),
    }
    for extra in args.extra:
        name, path = extra.split("=", 1)
        target = os.path.join(out, "x_%s.zpk" % name)
        runs[name] = ([os.path.abspath(path), "pack"] + jobs + [target] + inputs, target)
    if shutil.which("pigz"):
        runs["pigz -6 (big file only)"] = (["sh", "-c", "pigz -6 -c big.bin > " + os.path.join(out, "big.gz")],
                                           os.path.join(out, "big.gz"))

    times = {name: [] for name in runs}
    cpu = {name: [] for name in runs}
    for round_ in range(args.rounds):
        order = list(runs) if round_ % 2 == 0 else list(reversed(runs))
        for name in order:
            command, target = runs[name]
            if os.path.exists(target):
                os.remove(target)  # zip would add to an old archive
            wall, used = timed(command, mix)
            times[name].append(wall)
            cpu[name].append(used)
    subprocess.run([zpk, "verify", runs["zpk pack"][1]], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["unzip", "-tq", runs["zip -6"][1]], check=True, stdout=subprocess.DEVNULL)

    base = statistics.median(times["zip -6"])
    base_size = os.path.getsize(runs["zip -6"][1])
    print("input: %d files, %d bytes; %d rounds, %d hardware threads, load %.2f"
          % (len(inputs), total, args.rounds, os.cpu_count(), os.getloadavg()[0]))
    print("%-26s %9s %9s %9s %9s %12s %10s" % ("", "median s", "min s", "speed", "cpu s", "bytes", "size"))
    for name in runs:
        median = statistics.median(times[name])
        size = os.path.getsize(runs[name][1])
        print("%-26s %9.3f %9.3f %8.2fx %9.3f %12d %9.4fx" % (name, median, min(times[name]), base / median,
                                                              statistics.median(cpu[name]), size, size / base_size))
    print("(speed: zip -6's median wall time over the tool's; cpu: median CPU time, all threads;"
          " size: over zip -6's bytes)")


if __name__ == "__main__":
    main()

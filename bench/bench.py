#!/usr/bin/python3
"""make bench: the launcher and zpk measured side by side with their floors
and peers, then the library's own throughput.

  python3 bench/bench.py [--native BUILD] [--win BUILD]...
      (defaults: build/native and build/win64)

--win may be given more than once (make bench gives build/win64 and, when
the kernel runs i386 code, build/win32): the Wine rows run for each Windows
build in turn, each with its own programs and its own timer, and their
labels name the build and the display ("Re-run, one 256 MiB file (Wine,
win32, display)").

Environment:
  BENCH_RUNS     rounds of each row (default 5), after one warm-up run of
                 each side; some rows take more (ROUND_FACTOR: the 2000-file
                 apply twice as many, the first start four times). In a
                 round every side runs once, the order turned round from one
                 round to the next (A B, B A, A B, ...). Not for zpk-1g,
                 which runs its pack and its extract once each, without a
                 warm-up: each takes many seconds on its own; nor for
                 stage-wine, one run of each side for the same reason.
  BENCH_ROWS     a comma-separated choice of apply-big, apply-small, start,
                 zpk-1g, stage-wine, stage, extract, extract-table, pack,
                 library (default: all)
  BENCH_DISPLAY  both (default), none or display: the Wine rows without a
                 display, under a display (an Xvfb the bench starts), or
                 both, one after the other
  BENCH_AB       A,B: two commits (anything git names: a hash, HEAD~1, a
                 branch) whose launchers run against each other instead of
                 the floors, in the rows apply-big, apply-small and start
                 (win64). Each commit's tree is checked out once into
                 build/bench/ab/<hash> (git worktree) and its launcher
                 built there (cmake preset win64, target launcher)
  BENCH_POLL_MS  how often the Wine timer samples the peak working set
                 (default 5)
  BENCH_CPU      the processor that the bench's wineserver, its Xvfb and
                 the timed programs run on (default: the last one this
                 process may use; none: any). zpk-1g's programs run on any.

The Wine rows: apply-big (and the peak memory row after it), apply-small
and start, the launcher beside its floors, each without and with a display;
zpk-1g, zpk.exe packing one 1 GiB file and extracting the package into an
empty folder, for the time and the peak working set of each (the aim:
memory bounded well below a 32-bit program's address space), once;
stage-wine, zpk.exe staging 20000 small files into an empty install, all in one folder
and in folders of 100, once each (a name that is not there costs Wine a
reading of its folder, so one folder of 20000 takes minutes there).

The native rows: stage, zpk staging the same 20000 files, in one folder
against folders of 100 (the ratio near 1 when the time grows with the files
alone, whatever their folders); extract and pack, zpk beside unzip and zip;
library, the package code's own throughput; extract-table, zpk extract of
a package of 65535 records at -j 1, 8, 32 and 64, the peak resident memory
of each run (the table is loaded once, whatever the threads).

Under Wine every run goes through the build's bench_spawn.exe, which times
the program from inside Wine (CreateProcess to the end of the wait) and
samples its peak working set. The bench has a Wine prefix of its own
(build/bench/wineprefix), so that nothing else's programs share its
wineserver; the server is stopped before each display mode (the desktop a
server makes belongs to the display it met first) and at the end. The
server and the programs run on one processor (BENCH_CPU), so that their
round trips never cross from one processor to another. The
native runs are timed around the process from here. Each run of an apply
gets a fresh install (hard links of a prepared one: nothing the runs change
is shared), restored and synced before the timer starts.

Each row gives the medians of each side and the median of the per-round
ratios (ours / floor of the same round: the two runs of a round are next to
each other, so what the machine did meanwhile weighs on both), the ratio of
the medians beside it, and the spread of the per-round ratios (min-max and
the quartiles). Nothing is judged but printed: the command fails only when a
program fails its job (zpk-1g: when the extracted file is not the original).

Generated data (seeded, the same bytes on every machine) is kept in
build/bench/data (zpk-1g's 1 GiB file made only when that row runs); the
table goes to build/bench/results.md and the chart to build/bench/bench.png.
"""
import argparse
import hashlib
import json
import os
import platform
import random
import select
import shutil
import statistics
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
OUT = SOURCE / "build" / "bench"
DATA = OUT / "data"
WORK = OUT / "work"
AB = OUT / "ab"
WINE_RUN = SOURCE / "scripts" / "wine-run.sh"
WINE_STOP = SOURCE / "scripts" / "wine-stop.sh"
# The bench's own prefix: its wineserver serves the bench alone.
WINE_PREFIX = OUT / "wineprefix"

GiB = 1 << 30
MiB = 1 << 20
KiB = 1 << 10
# Bumped whenever the generated bytes change.
DATA_VERSION = 1
# The share of incompressible 1 MiB blocks in a mixed file: with text that
# deflates to about a third, 256 MiB store in about 112 MiB.
RANDOM_SHARE = 0.16
ARGUMENTS = "-url u1"
# A re-run for a process that no longer exists: the launcher waits for nothing.
RERUN = "reRun prcId=4000000000 -rerun 4000000000 " + ARGUMENTS
ROWS = ("apply-big", "apply-small", "start", "zpk-1g", "stage-wine", "stage", "extract", "extract-table", "pack",
        "library")
# The rows that run under Wine, once for each Windows build.
WINE_ROWS = ("apply-big", "apply-small", "start", "zpk-1g", "stage-wine")
# The rows of an A/B run.
AB_ROWS = ("apply-big", "apply-small", "start")
# Rounds of a row: BENCH_RUNS times this. The 2000-file apply moves most
# from run to run (it waits for 2000 flushes to the disk); a first start
# is short, and its few milliseconds move by tens of percent.
ROUND_FACTOR = {"apply-big": 1, "apply-small": 2, "start": 4, "stage": 1, "extract": 1, "pack": 1}
# The targets: ours / floor for the Wine rows, at most; zpk's speed against
# the zip tools' (their time / ours), at least, and the size of its package
# against zip's, at most.
TARGET = {"apply-big": 1.05, "apply-small": 1.10, "start": 1.05, "memory": 32 * MiB,
          "extract": 2.5, "pack": 2.5, "pack-size": 0.97}
# BENCH_DISPLAY: the modes the Wine rows run in, in this order.
DISPLAY_MODES = {"none": ("none",), "display": ("display",), "both": ("none", "display")}
DISPLAY_LABEL = {"none": "no display", "display": "display"}
XVFB_SCREEN = "1024x768x24"
# zpk-1g: the peak working set it aims to stay under, and how long one of its
# runs may take (a 32-bit build under emulation is many times slower).
ZPK_1G_AIM = 256 * MiB
ZPK_1G_TIMEOUT_MS = 3 * 3600 * 1000
# extract-table: the writer threads it runs, and what more of them may add to
# the peak of one (the whole-inflate budget; the table is loaded once).
EXTRACT_TABLE_JOBS = (1, 8, 32, 64)
EXTRACT_TABLE_AIM = 256 * MiB
# stage: the files staged, and how long one run under Wine may take.
STAGE_FILES = 20000
STAGE_LAYOUTS = {"one folder": lambda i: f"data/f{i:05d}.dat", "folders of 100": lambda i: f"d{i // 100:03d}/f{i:05d}.dat"}
STAGE_WINE_TIMEOUT_MS = 3600 * 1000
# Every measured run, as printed, for the report.
RUN_LOG = []


def win(path):
    """The Windows path Wine gives a Unix path (drive Z: is the root)."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def mib(n):
    return n / MiB


# ---------------------------------------------------------------- the data

class Maker:
    """Seeded bytes: text-like runs (words of a Zipf-weighted vocabulary,
    deflating to about a third) and random runs (stored as they are)."""

    def __init__(self, seed):
        self.rng = random.Random(seed)
        letters = "etaoinshrdlcumwfgypbvkjxqz"
        weights = [12.7, 9.1, 8.2, 7.5, 7.0, 6.7, 6.3, 6.1, 6.0, 4.3, 4.0, 2.8, 2.8,
                   2.4, 2.4, 2.2, 2.0, 2.0, 1.9, 1.5, 1.0, 0.8, 0.2, 0.2, 0.1, 0.1]
        vocabulary = ["".join(self.rng.choices(letters, weights=weights, k=self.rng.randint(2, 10)))
                      for _ in range(4000)]
        cumulative, total = [], 0.0
        for rank in range(len(vocabulary)):
            total += 1.0 / (rank + 1)
            cumulative.append(total)
        words = self.rng.choices(vocabulary, cum_weights=cumulative, k=1_400_000)
        lines = (" ".join(words[i:i + 12]) for i in range(0, len(words), 12))
        self.corpus = ".\n".join(lines).encode("ascii")

    def text(self, size):
        """Text of `size` bytes: 64 KiB slices of the corpus from seeded
        places (deflate looks back only 32 KiB, so repeats further apart
        gain it nothing)."""
        parts, left = [], size
        while left:
            take = min(left, 64 * KiB)
            at = self.rng.randrange(len(self.corpus) - take)
            parts.append(self.corpus[at:at + take])
            left -= take
        return b"".join(parts)

    def mixed_blocks(self, size):
        """`size` bytes as 1 MiB blocks, RANDOM_SHARE of them random, the
        rest text; one block at a time."""
        blocks = (size + MiB - 1) // MiB
        random_blocks = set(self.rng.sample(range(blocks), round(blocks * RANDOM_SHARE)))
        for block in range(blocks):
            length = min(MiB, size - block * MiB)
            yield self.rng.randbytes(length) if block in random_blocks else self.text(length)

    def mixed(self, size):
        """mixed_blocks(size) joined."""
        return b"".join(self.mixed_blocks(size))

    def sizes(self, count, low, high, total):
        """`count` sizes in [low, high] that add up to `total`."""
        sizes = [self.rng.randint(low, high) for _ in range(count)]
        while sum(sizes) != total:
            i = self.rng.randrange(count)
            step = total - sum(sizes)
            sizes[i] = max(low, min(high, sizes[i] + step))
        return sizes

    def small_files(self, count, total):
        """Whole files, each text or (RANDOM_SHARE of them) random."""
        sizes = self.sizes(count, 1 * KiB, 64 * KiB, total)
        random_files = set(self.rng.sample(range(count), round(count * RANDOM_SHARE)))
        for i, size in enumerate(sizes):
            yield self.rng.randbytes(size) if i in random_files else self.text(size)


def write_set(folder, files):
    """Writes {relative path: bytes}; returns {relative path: [size, sha256]}."""
    manifest = {}
    for relative, content in files:
        path = folder / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(content)
        manifest[relative] = [len(content), hashlib.sha256(content).hexdigest()]
    return manifest


def make_data():
    """The data sets, made once per DATA_VERSION:
    apply-big    data/world.pak, 256 MiB mixed
    apply-small  2000 files of 1-64 KiB, 64 MiB in all, in 20 folders
    archive      big.bin (64 MiB mixed) and 500 files of 1-64 KiB, flat"""
    stamp = DATA / "stamp.json"
    if stamp.exists() and json.loads(stamp.read_text()).get("version") == DATA_VERSION:
        return json.loads(stamp.read_text())["sets"]
    print("bench: generating the data (once) in", DATA, flush=True)
    shutil.rmtree(DATA, ignore_errors=True)
    maker = Maker(20240601)
    sets = {}
    sets["apply-big"] = write_set(DATA / "apply-big", [("data/world.pak", maker.mixed(256 * MiB))])
    sets["apply-small"] = write_set(DATA / "apply-small", (
        (f"data/d{i // 100:02d}/f{i:04d}.bin", content)
        for i, content in enumerate(maker.small_files(2000, 64 * MiB))))
    archive = [("big.bin", maker.mixed(64 * MiB))]
    archive += [(f"s{i:03d}.bin", content) for i, content in enumerate(maker.small_files(500, 16 * MiB))]
    sets["archive"] = write_set(DATA / "archive", archive)
    stamp.write_text(json.dumps({"version": DATA_VERSION, "sets": sets}))
    return sets


def make_big():
    """zpk-1g's file, data/zpk-1g/big.bin: 1 GiB mixed, of a seed of its
    own, written a block at a time (never whole in memory); made once per
    DATA_VERSION, and only for that row. Returns [size, sha256]."""
    folder = DATA / "zpk-1g"
    big, stamp = folder / "big.bin", folder / "stamp.json"
    if stamp.exists() and big.exists():
        known = json.loads(stamp.read_text())
        if known.get("version") == DATA_VERSION and big.stat().st_size == known["file"][0]:
            return known["file"]
    print("bench: generating the 1 GiB file (once) in", folder, flush=True)
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    digest, size = hashlib.sha256(), 0
    with open(big, "wb") as out:
        for block in Maker(20240602).mixed_blocks(GiB):
            out.write(block)
            digest.update(block)
            size += len(block)
    file = [size, digest.hexdigest()]
    stamp.write_text(json.dumps({"version": DATA_VERSION, "file": file}))
    return file


def make_stage_sets():
    """stage's new files, data/stage/<layout>: STAGE_FILES text files of
    64-1024 bytes, in one folder or in folders of 100 (STAGE_LAYOUTS), the
    same bytes in each; made once per DATA_VERSION, and only for that row.
    Returns {layout: folder}."""
    top = DATA / "stage"
    folders = {layout: top / layout.replace(" ", "-") for layout in STAGE_LAYOUTS}
    stamp = top / "stamp.json"
    if stamp.exists() and json.loads(stamp.read_text()).get("version") == DATA_VERSION:
        return folders
    print(f"bench: generating the {STAGE_FILES} files of stage (once) in", top, flush=True)
    shutil.rmtree(top, ignore_errors=True)
    maker = Maker(20240603)
    contents = [maker.text(maker.rng.randint(64, 1024)) for _ in range(STAGE_FILES)]
    for layout, name_of in STAGE_LAYOUTS.items():
        write_set(folders[layout], ((name_of(i), content) for i, content in enumerate(contents)))
    stamp.write_text(json.dumps({"version": DATA_VERSION, "files": STAGE_FILES}))
    return folders


def file_hash(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        while chunk := file.read(4 * MiB):
            digest.update(chunk)
    return digest.hexdigest()


def program_hash(path):
    return hashlib.sha256(Path(path).read_bytes()).hexdigest()[:16]


def pe_bits(path):
    """32 or 64: the machine a Windows executable is built for."""
    with open(path, "rb") as file:
        head = file.read(4096)
    at = int.from_bytes(head[0x3c:0x40], "little")
    machine = int.from_bytes(head[at + 4:at + 6], "little")
    return {0x14c: 32, 0x8664: 64}.get(machine, 0)


# ---------------------------------------------------------------- running

def check_files(manifest, root, side, checked, verb):
    """Every file of `manifest` under `root` has its size, each run, and its
    bytes on the side's first run (`checked` holds the sides checked whole)."""
    full = side not in checked
    for relative, (size, digest) in manifest.items():
        path = root / relative
        if path.stat().st_size != size or (full and file_hash(path) != digest):
            sys.exit(f"bench: {side} did not {verb} {relative} whole")
    checked.add(side)

def run(command, **kwargs):
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, **kwargs)
    if done.returncode != 0:
        text = (done.stdout + done.stderr).decode(errors="replace")
        sys.exit(f"bench: {' '.join(map(str, command[:4]))} ... failed ({done.returncode}):\n{text}")
    return done


def stop_process(process):
    """Ends a process of the bench's own (None: none), killing it when it
    does not end within 10 s."""
    if not process:
        return
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


class WineSession:
    """The bench's prefix and its wineserver, bound to one display at a
    time: without one (DISPLAY unset), or an Xvfb of the bench's own. A
    wineserver keeps the desktop it made on the display it first met, so
    the server is stopped whenever the display changes, and at the end.

    The server, the Xvfb and every timed program run on one processor
    (BENCH_CPU): a program under Wine asks the server for nearly everything
    (some 660 round trips for a start that does nothing), and when the two
    are on different processors every round trip wakes the other one,
    which in a virtual machine costs tens of microseconds: a start then
    takes some 40 ms instead of 8, at random, on a quiet machine too."""

    def __init__(self):
        self.mode = None
        self.xvfb = None
        self.window_manager = None
        self.display = None
        self.env = dict(os.environ, WINEPREFIX=str(WINE_PREFIX))
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        cpu = os.environ.get("BENCH_CPU", "")
        allowed = sorted(os.sched_getaffinity(0))
        if cpu == "none":
            self.cpu = None
        elif cpu:
            if not cpu.isdigit() or int(cpu) not in allowed:
                sys.exit(f"bench: BENCH_CPU takes none or one of {', '.join(map(str, allowed))}")
            self.cpu = int(cpu)
        else:
            self.cpu = allowed[-1]

    def pinned(self, command):
        """`command` on the bench's processor, when it has one."""
        return (["taskset", "-c", str(self.cpu)] if self.cpu is not None else []) + command

    def stop_server(self):
        subprocess.run(["bash", str(WINE_STOP)], stdin=subprocess.DEVNULL, env=self.env)

    def start_xvfb(self):
        """Xvfb on a display number it chooses (-displayfd tells it once
        the server takes connections)."""
        if not shutil.which("Xvfb"):
            sys.exit("bench: Xvfb is missing (scripts/setup.sh installs it); BENCH_DISPLAY=none runs without")
        reader, writer = os.pipe()
        self.xvfb = subprocess.Popen(self.pinned(["Xvfb", "-displayfd", str(writer), "-screen", "0", XVFB_SCREEN,
                                                  "-nolisten", "tcp"]), pass_fds=(writer,),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(writer)
        said = b""
        deadline = time.monotonic() + 30
        while not said.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([reader], [], [], 1)
            if ready:
                chunk = os.read(reader, 64)
                if not chunk:
                    break
                said += chunk
        os.close(reader)
        if not said.strip().isdigit():
            self.stop_xvfb()
            sys.exit("bench: Xvfb did not start")
        self.display = ":" + said.strip().decode()

    def start_window_manager(self):
        """A window manager on the Xvfb, as on a player's desktop. Without
        one, Wine waits two seconds on every window it hides for the
        manager's answer that never comes, and each row with a window would
        measure that wait."""
        if not shutil.which("openbox"):
            sys.exit("bench: openbox is missing (scripts/setup.sh bench installs it)")
        self.window_manager = subprocess.Popen(self.pinned(["openbox"]), env=dict(self.env, DISPLAY=self.display),
                                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                               stderr=subprocess.DEVNULL)
        # It takes the screen within a moment; a window made before that is
        # merely unmanaged.
        time.sleep(1)
        if self.window_manager.poll() is not None:
            sys.exit("bench: openbox did not start on the bench's Xvfb")

    def stop_xvfb(self):
        """The window manager, then the Xvfb it runs on."""
        stop_process(self.window_manager)
        self.window_manager = None
        stop_process(self.xvfb)
        self.xvfb = None
        self.display = None

    def enter(self, mode):
        """The Wine runs from here on in `mode` ("none" or "display")."""
        self.stop_server()
        if mode == "display":
            if not self.xvfb:
                self.start_xvfb()
                self.start_window_manager()
            self.env["DISPLAY"] = self.display
        else:
            self.env.pop("DISPLAY", None)
        self.mode = mode
        # The server starts here, on the bench's processor (it keeps the
        # processor it started on; the programs of the prefix's own
        # services start with it).
        run(self.pinned([str(WINE_RUN), "cmd", "/c", "exit"]), env=self.env)
        print(f"\n== Wine {DISPLAY_LABEL[mode]}" + (f" (Xvfb {self.display}, {XVFB_SCREEN}, openbox)" if self.display and
                                                   mode == "display" else "") + f", prefix {WINE_PREFIX}"
              + (f", on processor {self.cpu}" if self.cpu is not None else ", on any processor"), flush=True)

    def close(self):
        self.stop_server()
        self.stop_xvfb()


WINE = WineSession()


class Wine:
    """Programs run under Wine through the timer, in the bench's session."""

    def __init__(self, timer, poll_ms):
        self.timer = timer
        self.poll_ms = poll_ms
        self.line_file = WORK / "spawn.line"
        # What the last program printed: its output before the timer's
        # line, then Wine's and its error output.
        self.output = ""

    def timed(self, command_line, timeout_ms=600000, cwd=None, pinned=True):
        """Runs a command line (text; its first token names the program),
        in the folder `cwd` when given, on the bench's processor unless
        `pinned` is false (a program of many threads), and returns
        (seconds, peak working set bytes, exit code)."""
        self.line_file.parent.mkdir(parents=True, exist_ok=True)
        self.line_file.write_bytes(command_line.encode("gbk"))
        command = [str(WINE_RUN), str(self.timer), win(self.line_file), str(timeout_ms), str(self.poll_ms)]
        done = run(WINE.pinned(command) if pinned else command, cwd=cwd, env=WINE.env)
        # The program shares the timer's output: the timer's line is the last.
        lines = done.stdout.decode(errors="replace").splitlines()
        fields = lines[-1].split() if lines else []
        if len(fields) != 4:
            sys.exit(f"bench: the timer said {done.stdout!r}")
        self.output = "\n".join(lines[:-1] + done.stderr.decode(errors="replace").splitlines())
        return float(fields[0]), int(fields[1]), int(fields[3])


class WinBuild:
    """One Windows build's programs under Wine, timed by its own timer."""

    def __init__(self, folder, poll_ms):
        folder = folder.resolve()
        self.folder = folder
        self.name = folder.name
        self.launcher = folder / "src" / "app" / "launcher.exe"
        self.standin = folder / "testbin" / "e2e_patcher_standin.exe"
        self.zpk = folder / "tools" / "zpk" / "zpk.exe"
        bench_bin = folder / "bench"
        self.floor = bench_bin / "bench_floor.exe"
        self.empty = bench_bin / "bench_empty.exe"
        self.start_floor = bench_bin / "bench_start_floor.exe"
        self.touch = bench_bin / "bench_touch.exe"
        self.wine = Wine(bench_bin / "bench_spawn.exe", poll_ms)
        self.memory_checked = False

    def programs(self, rows):
        """What the chosen rows run of this build."""
        needed = []
        if rows & {"apply-big", "apply-small", "start"}:
            needed += [self.launcher, self.standin, self.floor, self.empty, self.start_floor, self.touch]
        if rows & {"zpk-1g", "stage-wine"}:
            needed.append(self.zpk)
        return needed + [self.wine.timer] if needed else []


def processes(matches):
    """Process ids (but this one's) whose arguments, as a list of bytes,
    `matches` accepts."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit() or int(entry.name) == os.getpid():
            continue
        try:
            arguments = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if matches(arguments):
            found.append(int(entry.name))
    return found


def wine_processes(marker):
    """Process ids whose command line holds `marker` (Wine shows a Windows
    program's full path there)."""
    return processes(lambda arguments: any(marker in a for a in arguments))


def wait_for_patcher(root, timeout=60):
    """Until the stand-in that a run started has logged its exit and its
    process is gone, so that it takes nothing from the next run."""
    log = root / "bin" / "ZorPatch.log"
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if log.exists() and "exit 1" in log.read_text("ascii", errors="replace"):
            break
        time.sleep(0.02)
    else:
        sys.exit(f"bench: the patcher stand-in did not run in {root}")
    marker = win(root / "bin" / "ZorPatch.dat").encode()
    while time.monotonic() < deadline:
        if not wine_processes(marker):
            return
        time.sleep(0.02)
    sys.exit(f"bench: the patcher stand-in in {root} did not end")


def restore(template, root, programs):
    """A fresh install at `root`: hard links of the template's files (the
    runs replace and delete files, never write into one) and of the
    programs; then everything pending is written out, so that no earlier
    run's writing falls into the next timing."""
    if root.exists():
        shutil.rmtree(root)
    root.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cp", "-al", str(template), str(root)], check=True)
    for relative, program in programs.items():
        (root / relative).parent.mkdir(parents=True, exist_ok=True)
        os.link(program, root / relative)
    os.sync()


def plural(count, noun):
    return f"{count} {noun}" + ("" if count == 1 else "s")


def median(values):
    return statistics.median(values)


class Spread:
    """Figures of one list: median, least, most and the quartiles."""

    def __init__(self, values):
        self.values = list(values)
        self.median = median(self.values)
        self.low, self.high = min(self.values), max(self.values)
        if len(self.values) > 1:
            self.q1, _, self.q3 = statistics.quantiles(self.values, n=4, method="inclusive")
        else:
            self.q1 = self.q3 = self.values[0]

    def text(self, unit="x", digits=2):
        f = f"{{:.{digits}f}}"
        return (f"{f.format(self.low)}-{f.format(self.high)}{unit} "
                f"(IQR {f.format(self.q1)}-{f.format(self.q3)}{unit})")


class Rounds:
    """Two sides' times from the same rounds, and their ratio round by
    round: numerator / denominator."""

    def __init__(self, numerator, denominator):
        self.numerator, self.denominator = Spread(numerator), Spread(denominator)
        self.ratios = Spread(n / d for n, d in zip(numerator, denominator))
        self.of_medians = self.numerator.median / self.denominator.median


def interleaved(sides, runs, once):
    """Runs once(side) for a warm-up, then `runs` rounds of every side, the
    order turned round each round (A B, B A, ...): a side that always ran
    right after another would inherit what that one left behind (writing
    still under way, a server still busy). Returns {side: [result, ...]}
    of the measured rounds, in round order."""
    for side in sides:
        once(side)
    results = {side: [] for side in sides}
    for round_ in range(runs):
        order = sides if round_ % 2 == 0 else list(reversed(sides))
        for side in order:
            results[side].append(once(side))
        line = f"  round {round_ + 1}/{runs}: " + ", ".join(
            f"{side} {describe(results[side][-1])}" for side in sides)
        if len(sides) > 1:
            line += f"; {sides[0]}/{sides[1]} {results[sides[0]][-1][0] / results[sides[1]][-1][0]:.2f}"
        print(line, flush=True)
        RUN_LOG.append(line)
    return results


def describe(result):
    seconds, peak = result[0], result[1] if len(result) > 1 else None
    return f"{seconds:.3f} s" + (f" ({mib(peak):.0f} MiB)" if peak else "")


def heading(text):
    print(f"\n== {text}", flush=True)
    RUN_LOG.append(f"{text}:")


def ratio_cells(rounds, unit="x"):
    """The ratio and spread cells of a row: the median of the per-round
    ratios, the ratio of the medians beside it, and the per-round ratios'
    spread."""
    return (f"{rounds.ratios.median:.3f}{unit} ({rounds.of_medians:.3f}{unit})", rounds.ratios.text(unit, 3))


# ---------------------------------------------------------------- A/B

def git(*arguments, cwd=SOURCE):
    return run(["git", *arguments], cwd=cwd).stdout.decode().strip()


def ab_launcher(commit):
    """launcher.exe of `commit`, built in its own checkout under
    build/bench/ab/<hash> (a detached git worktree, made once) with the
    cmake preset win64, target launcher alone. Returns (path, short hash)."""
    sha = git("rev-parse", "--verify", f"{commit}^{{commit}}")
    tree = AB / sha
    if not (tree / ".git").exists():
        print(f"bench: checking out {commit} ({sha[:10]}) into {tree}", flush=True)
        AB.mkdir(parents=True, exist_ok=True)
        shutil.rmtree(tree, ignore_errors=True)
        git("worktree", "add", "--detach", str(tree), sha)
    # The third-party sources are unpacked by scripts/setup.sh into this
    # tree's third_party/ (ignored by git); the checkout shares them.
    third = tree / "third_party"
    if not third.exists() and (SOURCE / "third_party").exists():
        third.symlink_to(SOURCE / "third_party")
    build = tree / "build" / "win64"
    print(f"bench: building the launcher of {commit} ({sha[:10]}) in {build}", flush=True)
    run(["cmake", "--preset", "win64", "-B", str(build), "-DLAUNCHER_TESTS=OFF"], cwd=tree)
    run(["cmake", "--build", str(build), "-j", str(os.cpu_count() or 2), "--target", "launcher"], cwd=tree)
    launcher = build / "src" / "app" / "launcher.exe"
    if not launcher.is_file():
        sys.exit(f"bench: building {commit} gave no {launcher}")
    return launcher, sha[:10]


# ---------------------------------------------------------------- the rows

class Bench:
    def __init__(self, native, win_builds, runs, poll_ms, ab=None):
        native = native.resolve()
        self.runs = runs
        self.zpk = native / "tools" / "zpk" / "zpk"
        self.package_bench = native / "bench" / "package_bench"
        self.builds = [WinBuild(folder, poll_ms) for folder in win_builds]
        # A/B: ((launcher A, hash), (launcher B, hash)) instead of the floors.
        self.ab = ab
        # (row, ours, peer, ratio, spread, target, met); met None: nothing judged.
        self.rows = []
        # times: (label, ours, peer); ratios: (label, median ratio, target, quartiles);
        # memory: the 256 MiB apply's peaks; zpk: zpk-1g's (label, MiB).
        self.plot = {"times": [], "ratios": [], "memory": [], "zpk": []}
        self.notes = []

    def check_programs(self, names):
        for program in names:
            if not Path(program).exists():
                sys.exit(f"bench: {program} is missing: build first (make bench builds it)")

    def rounds_of(self, key):
        return self.runs * ROUND_FACTOR.get(key, 1)

    # -- the installs

    def template(self, name, new_files):
        """An install staged by zpk from the data set `new_files`: old
        versions of the destinations (a few bytes each), the packages beside
        them and bin/preUpd.xml. Remade when the data or zpk changed."""
        template = WORK / "templates" / name
        key = f"{DATA_VERSION} {program_hash(self.zpk)}"
        stamp = template.parent / (name + ".stamp")
        if stamp.exists() and stamp.read_text() == key and template.exists():
            return template
        print(f"bench: staging the {name} install with zpk stage", flush=True)
        shutil.rmtree(template, ignore_errors=True)
        (template / "bin").mkdir(parents=True)
        for path in sorted(p for p in new_files.rglob("*") if p.is_file()):
            old = template / path.relative_to(new_files)
            old.parent.mkdir(parents=True, exist_ok=True)
            old.write_bytes(b"old version\r\n")
        run([str(self.zpk), "stage", str(template), str(new_files)])
        stamp.write_text(key)
        return template

    # -- the Wine rows

    def where(self, build):
        """The Wine rows' label: build and display."""
        return f"Wine, {build.name}, {DISPLAY_LABEL[WINE.mode]}"

    def sides(self, build, floor_exe, floor):
        """The sides of a Wine row, ours first: (name, file name in the
        install, program). The launcher and its floor, or launcher B and
        launcher A, each as launcher.exe."""
        if self.ab:
            (a, a_hash), (b, b_hash) = self.ab
            return [(f"B {b_hash}", "launcher.exe", b), (f"A {a_hash}", "launcher.exe", a)]
        return [("launcher", "launcher.exe", build.launcher), ("floor", floor_exe, floor)]

    def wine_rounds(self, build, key, template, sides, arguments, check):
        """Interleaved rounds of `sides` in fresh installs of `template`;
        check(side name, root) after each run. Returns {side name: [(seconds,
        peak), ...]}."""
        root = WORK / "install" / "Game"
        by_name = {name: (exe, program) for name, exe, program in sides}

        def once(name):
            exe, program = by_name[name]
            restore(template, root, {exe: program, "bin/ZorPatch.dat": build.standin})
            seconds, peak, code = build.wine.timed(f'"{win(root)}\\{exe}" "{arguments}"')
            if code != 0:
                sys.exit(f"bench: {name} exited with {code}:\n{build.wine.output}")
            check(name, root)
            return seconds, peak

        results = interleaved([name for name, _, _ in sides], self.rounds_of(key), once)
        shutil.rmtree(root.parent, ignore_errors=True)
        return results

    def time_row(self, row, chart_label, results, names, target):
        """A row of times, ours (names[0]) against names[1], by the
        per-round ratios."""
        ours, peer = names
        rounds = Rounds([r[0] for r in results[ours]], [r[0] for r in results[peer]])
        ratio, spread = ratio_cells(rounds)
        met = None if target is None else rounds.ratios.median <= target
        self.rows.append((row, f"{ours} {rounds.numerator.median:.3f} s", f"{peer} {rounds.denominator.median:.3f} s",
                          ratio, spread, "-" if target is None else f"<= {target:.2f}x", met))
        self.plot["times"].append((chart_label, rounds.numerator.median, rounds.denominator.median))
        self.plot["ratios"].append((chart_label, rounds.ratios.median, target or 1.0, rounds.ratios.q1,
                                    rounds.ratios.q3))
        return rounds

    def apply_row(self, build, key, title, short, name, manifest):
        new_files = DATA / name
        template = self.template(name, new_files)
        packages = sorted(template.rglob("*.zpk"))
        stored = sum(p.stat().st_size for p in packages)
        total = sum(size for size, _ in manifest.values())
        row = f"{'A/B: ' if self.ab else ''}{title} ({self.where(build)})"
        heading(f"{row}: {len(manifest)} file(s), {mib(total):.1f} MiB, "
                f"{len(packages)} package(s) of {mib(stored):.1f} MiB; {plural(self.rounds_of(key), 'round')}")
        checked = set()

        def check(side, root):
            wait_for_patcher(root)
            left = sorted(root.rglob("*.zpk"))
            if left:
                sys.exit(f"bench: {side} left {len(left)} package(s), {left[0]} first")
            check_files(manifest, root, side, checked, "write")

        sides = self.sides(build, "bench_floor.exe", build.floor)
        results = self.wine_rounds(build, key, template, sides, RERUN, check)
        names = [s[0] for s in sides]
        self.time_row(row, f"{short}, {build.name}, {DISPLAY_LABEL[WINE.mode]}", results, names,
                      None if self.ab else TARGET[key])
        return results, names

    def apply_big(self, build, sets):
        results, names = self.apply_row(build, "apply-big", "Re-run, one 256 MiB file", "apply 256 MiB",
                                        "apply-big", sets["apply-big"])
        self.memory_row(build, results, names)

    def check_memory_figure(self, build):
        """What the peak figure gives for a program that takes nothing and
        for one that takes 100 MiB, each living 100 ms (a program that ends
        within the first sample gives none): once per build."""
        if build.memory_checked:
            return
        build.memory_checked = True
        heading(f"peak working set under Wine ({build.name}): the figure checked")
        root = WORK / "install" / "Game"
        restore(WORK / "templates" / "empty", root, {"bench_touch.exe": build.touch})
        nothing, touched = (median([build.wine.timed(f'"{win(root)}\\bench_touch.exe" {size} 100')[1]
                                    for _ in range(3)]) for size in (0, 100))
        shutil.rmtree(root.parent, ignore_errors=True)
        line = (f"Peak working set as measured ({build.name}): a program that takes nothing {mib(nothing):.1f} MiB, "
                f"one that takes and touches 100 MiB {mib(touched):.1f} MiB ({mib(touched - nothing):+.1f} MiB).")
        print("  " + line, flush=True)
        self.notes.append(line)
        self.plot["memory"].append((f"nothing {build.name}", mib(nothing)))

    def memory_row(self, build, results, names):
        """The 256 MiB apply's peak working set, from its runs."""
        ours, peer = names
        peaks = {name: Spread(r[1] for r in results[name]) for name in names}
        if not self.ab:
            self.check_memory_figure(build)
        aim = TARGET["memory"]
        met = None if self.ab else peaks[ours].median <= aim
        self.rows.append((f"{'A/B: ' if self.ab else ''}Peak memory of the 256 MiB apply ({self.where(build)})",
                          f"{ours} {mib(peaks[ours].median):.1f} MiB", f"{peer} {mib(peaks[peer].median):.1f} MiB",
                          f"{peaks[ours].median / peaks[peer].median:.2f}x" if peaks[peer].median else "-",
                          f"{mib(peaks[ours].low):.1f}-{mib(peaks[ours].high):.1f} MiB",
                          "-" if self.ab else f"<= {mib(aim):.0f} MiB", met))
        mode = DISPLAY_LABEL[WINE.mode]
        self.plot["memory"] += [(f"{ours} {build.name}, {mode}", mib(peaks[ours].median)),
                                (f"{peer} {build.name}, {mode}", mib(peaks[peer].median))]

    def apply_small(self, build, sets):
        self.apply_row(build, "apply-small", "Re-run, 2000 files of 1-64 KiB", "apply 2000 files", "apply-small",
                       sets["apply-small"])

    def first_start(self, build):
        template = WORK / "templates" / "start"
        (template / "bin").mkdir(parents=True, exist_ok=True)
        row = f"{'A/B: ' if self.ab else ''}First start ({self.where(build)})"
        sides = self.sides(build, "bench_start_floor.exe", build.start_floor)
        if not self.ab:
            sides.append(("empty", "bench_empty.exe", build.empty))
        heading(f"{row}: {', '.join(s[0] for s in sides)}; {plural(self.rounds_of('start'), 'round')}")

        def check(side, root):
            if side == "empty":
                return
            wait_for_patcher(root)
            if not (root / "cmdparam.par").is_file():
                sys.exit(f"bench: {side} wrote no cmdparam.par")

        results = self.wine_rounds(build, "start", template, sides, ARGUMENTS, check)
        names = [s[0] for s in sides]
        rounds = self.time_row(row, f"first start, {build.name}, {DISPLAY_LABEL[WINE.mode]}", results, names[:2],
                               None if self.ab else TARGET["start"])
        if not self.ab:
            empty = Rounds([r[0] for r in results[names[0]]], [r[0] for r in results["empty"]])
            line = (f"{row}: an empty program (bench_empty.exe) {empty.denominator.median:.3f} s; the launcher "
                    f"{empty.ratios.median:.2f}x of it (median of rounds), the floor "
                    f"{median(r[0] for r in results['floor']) / empty.denominator.median:.2f}x (of medians).")
            self.notes.append(line)
            print("  " + line, flush=True)
        return rounds

    def zpk_1g(self, build, big):
        """zpk.exe of `build` packs the 1 GiB file (in its own folder, as
        `zpk pack OUT.zpk big.bin`), then extracts the package into an empty
        folder: one run of each, no warm-up, each through the build's timer
        for its time and peak working set. The extracted file must be the
        original, size and bytes."""
        size, digest = big
        files = DATA / "zpk-1g"
        work = WORK / "zpk-1g"
        package, out = work / "big.zpk", work / "out"
        heading(f"zpk-1g ({self.where(build)}): zpk.exe pack of one {mib(size):.0f} MiB mixed file, "
                "then extract into an empty folder; one run of each")
        shutil.rmtree(work, ignore_errors=True)
        out.mkdir(parents=True)
        os.sync()
        zpk = win(build.zpk)
        # zpk.exe packs on every processor: not pinned.
        pack = build.wine.timed(f'"{zpk}" pack "{win(package)}" big.bin', ZPK_1G_TIMEOUT_MS, cwd=files, pinned=False)
        if pack[2] != 0 or not package.is_file():
            sys.exit(f"bench: zpk.exe pack ({build.name}) exited with {pack[2]}:\n{build.wine.output}")
        stored = package.stat().st_size
        os.sync()
        extract = build.wine.timed(f'"{zpk}" extract "{win(package)}" -C "{win(out)}"', ZPK_1G_TIMEOUT_MS,
                                   pinned=False)
        if extract[2] != 0:
            sys.exit(f"bench: zpk.exe extract ({build.name}) exited with {extract[2]}:\n{build.wine.output}")
        written = sorted(p.name for p in out.iterdir())
        if written != ["big.bin"]:
            sys.exit(f"bench: zpk.exe extract ({build.name}) wrote {written}, not big.bin alone")
        got = out / "big.bin"
        if got.stat().st_size != size or file_hash(got) != digest:
            sys.exit(f"bench: zpk.exe extract ({build.name}) did not give back big.bin: "
                     f"{got.stat().st_size} bytes against {size}, or other bytes")
        shutil.rmtree(work, ignore_errors=True)
        line = (f"  pack {describe(pack)}, package {mib(stored):.1f} MiB; extract {describe(extract)}; "
                "the extracted file is the original")
        print(line, flush=True)
        RUN_LOG.append(line)
        peak = max(pack[1], extract[1])
        met = 0 < min(pack[1], extract[1]) and peak <= ZPK_1G_AIM
        self.rows.append((f"zpk, one 1 GiB file ({self.where(build)})",
                          f"pack {pack[0]:.1f} s, peak {mib(pack[1]):.1f} MiB; "
                          f"extract {extract[0]:.1f} s, peak {mib(extract[1]):.1f} MiB",
                          "- (one run of each)", "-", "-", f"peak <= {mib(ZPK_1G_AIM):.0f} MiB (aim)", met))
        self.notes.append(f"zpk-1g ({build.name}): the package of the {mib(size):.0f} MiB file is "
                          f"{mib(stored):.1f} MiB; pack and extract ran once each, without a warm-up.")
        self.plot["zpk"] += [(f"pack {build.name}", mib(pack[1])), (f"extract {build.name}", mib(extract[1]))]

    # -- zpk stage of many files

    def stage_staged(self, side, output):
        """Exits unless a stage run told that it staged every file."""
        told = f"staged {STAGE_FILES} files in {STAGE_FILES} packages"
        if told not in output:
            sys.exit(f"bench: zpk stage ({side}) did not tell \"{told}\":\n{output}")

    def stage_row(self, row, times, note):
        """A stage row: one folder against folders of 100, by the
        per-round ratios; nothing is judged."""
        one, hundreds = STAGE_LAYOUTS
        rounds = Rounds(times[one], times[hundreds])
        ratio, spread = ratio_cells(rounds) if len(times[one]) > 1 else (f"{rounds.ratios.median:.2f}x", note)
        self.rows.append((row, f"{one} {rounds.numerator.median:.3f} s", f"{hundreds} {rounds.denominator.median:.3f} s",
                          ratio, spread, "-", None))
        self.plot["times"].append((row.replace("zpk stage, ", "stage "), rounds.numerator.median,
                                   rounds.denominator.median))

    def stage_native(self, folders):
        """zpk stages the STAGE_FILES files into an empty install, all in one
        folder against folders of 100, in interleaved rounds."""
        install = WORK / "stage" / "install"
        heading(f"zpk stage of {STAGE_FILES} files into an empty install (native): in one folder against "
                f"folders of 100; {plural(self.rounds_of('stage'), 'round')}")

        def once(layout):
            shutil.rmtree(install.parent, ignore_errors=True)
            install.mkdir(parents=True)
            os.sync()
            began = time.perf_counter()
            done = run([str(self.zpk), "stage", str(install), str(folders[layout])])
            seconds = time.perf_counter() - began
            self.stage_staged(layout, done.stdout.decode(errors="replace"))
            return (seconds,)

        results = interleaved(list(STAGE_LAYOUTS), self.rounds_of("stage"), once)
        shutil.rmtree(install.parent, ignore_errors=True)
        self.stage_row(f"zpk stage, {STAGE_FILES} files (native)",
                       {layout: [r[0] for r in runs] for layout, runs in results.items()}, "")

    def stage_wine(self, build, folders):
        """zpk.exe of `build` stages the STAGE_FILES files into an empty
        install, in one folder and in folders of 100: one run of each, no
        warm-up, through the build's timer."""
        install = WORK / "stage" / "install"
        heading(f"zpk stage of {STAGE_FILES} files into an empty install ({self.where(build)}): in one folder, "
                "then in folders of 100; one run of each")
        times = {}
        for layout, folder in folders.items():
            shutil.rmtree(install.parent, ignore_errors=True)
            install.mkdir(parents=True)
            os.sync()
            # zpk.exe compresses on every processor: not pinned.
            result = build.wine.timed(f'"{win(build.zpk)}" stage "{win(install)}" "{win(folder)}"',
                                      STAGE_WINE_TIMEOUT_MS, pinned=False)
            if result[2] != 0:
                sys.exit(f"bench: zpk.exe stage ({build.name}, {layout}) exited with {result[2]}:\n{build.wine.output}")
            self.stage_staged(f"{build.name}, {layout}", build.wine.output)
            line = f"  {layout}: {describe(result)}"
            print(line, flush=True)
            RUN_LOG.append(line)
            times[layout] = [result[0]]
        shutil.rmtree(install.parent, ignore_errors=True)
        self.stage_row(f"zpk stage, {STAGE_FILES} files ({self.where(build)})", times, "- (one run of each)")

    # -- zpk against the zip tools, natively

    def archives(self, manifest):
        """The archive set as a zpk package and as a .zip, both made once."""
        files = DATA / "archive"
        names = sorted(manifest)
        package, zipped = WORK / "archive.zpk", WORK / "archive.zip"
        key = f"{DATA_VERSION} {program_hash(self.zpk)}"
        stamp = WORK / "archive.stamp"
        if not (stamp.exists() and stamp.read_text() == key and package.exists() and zipped.exists()):
            for path in (package, zipped):
                path.unlink(missing_ok=True)
            run([str(self.zpk), "pack", str(package)] + names, cwd=files)
            run(["zip", "-6", "-q", "-X", str(zipped)] + names, cwd=files)
            stamp.write_text(key)
        return files, names, package, zipped

    def timed_native(self, command, **kwargs):
        began = time.perf_counter()
        run(command, **kwargs)
        return (time.perf_counter() - began,)

    @staticmethod
    def speed_rounds(results, ours, peer):
        """Our speed against the peer's, round by round: its time / ours."""
        return Rounds([r[0] for r in results[peer]], [r[0] for r in results[ours]])

    def extract(self, sets):
        manifest = sets["archive"]
        files, names, package, zipped = self.archives(manifest)
        total = sum(size for size, _ in manifest.values())
        heading(f"zpk extract against unzip: {len(names)} files, {mib(total):.1f} MiB "
                f"(package {mib(package.stat().st_size):.2f} MiB, zip {mib(zipped.stat().st_size):.2f} MiB)")
        out = WORK / "extract"
        commands = {"zpk": [str(self.zpk), "extract", str(package), "-C", str(out)],
                    "unzip": ["unzip", "-q", "-o", str(zipped), "-d", str(out)]}
        checked = set()

        def once(side):
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir(parents=True)
            os.sync()
            result = self.timed_native(commands[side])
            check_files(manifest, out, side, checked, "extract")
            return result

        results = interleaved(["zpk", "unzip"], self.rounds_of("extract"), once)
        shutil.rmtree(out, ignore_errors=True)
        target = TARGET["extract"]
        rounds = self.speed_rounds(results, "zpk", "unzip")
        ratio, spread = ratio_cells(rounds)
        self.rows.append((f"zpk extract, {mib(total):.0f} MiB (native)", f"zpk {rounds.denominator.median:.3f} s",
                          f"unzip {rounds.numerator.median:.3f} s", f"{ratio} unzip's speed", spread,
                          f">= {target:.1f}x speed", rounds.ratios.median >= target))
        self.plot["times"].append(("zpk extract", rounds.denominator.median, rounds.numerator.median))
        self.plot["ratios"].append(("zpk extract, 1/speed", 1 / rounds.ratios.median, 1 / target,
                                    1 / rounds.ratios.q3, 1 / rounds.ratios.q1))

    def extract_table(self):
        """zpk extract, natively, of a package of 65535 records with 127-byte
        names and no stored bytes (every entry fails on its own), at each of
        EXTRACT_TABLE_JOBS writers: the peak resident memory of each run, one
        run each. However many threads, the table is loaded once."""
        sys.path.insert(0, str(SOURCE / "tests" / "support"))
        from package_format import hand_package
        work = WORK / "extract-table"
        shutil.rmtree(work, ignore_errors=True)
        work.mkdir(parents=True)
        package = work / "many.zpk"
        names = [(b"e%05d" % i) + b"n" * 121 for i in range(65535)]
        package.write_bytes(hand_package([(name, b"", {"stored": b"", "size": 1}) for name in names]))
        heading(f"zpk extract of a package of {len(names)} records, "
                f"{package.stat().st_size // 1024} KiB, at -j {', '.join(map(str, EXTRACT_TABLE_JOBS))}: "
                "the peak of each, one run")
        peaks = {}
        for jobs in EXTRACT_TABLE_JOBS:
            out = work / "out"
            shutil.rmtree(out, ignore_errors=True)
            # Through a small process of its own, so that the bench's memory
            # is not counted in the child's peak.
            peak_file = work / "peak.txt"
            with open(work / "stderr", "wb") as err:
                subprocess.run([sys.executable, str(SOURCE / "tests" / "support" / "peak_memory.py"), str(peak_file),
                                str(out), str(self.zpk), "extract", "-j", str(jobs), str(package), "-C", str(out)],
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=err)
            code, peak_kib = map(int, peak_file.read_text().split())
            failed = sum(1 for _ in open(work / "stderr", "rb"))
            if code != 1 or failed != len(names):
                sys.exit(f"bench: zpk extract -j {jobs} exited with {code} and {failed} lines, not 1 and one per entry")
            peaks[jobs] = peak_kib * 1024
            line = f"  -j {jobs}: peak {mib(peaks[jobs]):.1f} MiB"
            print(line, flush=True)
            RUN_LOG.append("extract-table" + line)
        shutil.rmtree(work, ignore_errors=True)
        most = max(peaks.values()) - peaks[EXTRACT_TABLE_JOBS[0]]
        self.rows.append((f"zpk extract, {len(names)} records (native)",
                          ", ".join(f"-j {j} {mib(p):.0f} MiB" for j, p in peaks.items()), "- (one run each)",
                          f"+{mib(most):.1f} MiB over -j 1", "-",
                          f"<= +{mib(EXTRACT_TABLE_AIM):.0f} MiB over -j 1", most <= EXTRACT_TABLE_AIM))

    def pack(self, sets):
        manifest = sets["archive"]
        files, names, _, _ = self.archives(manifest)
        total = sum(size for size, _ in manifest.values())
        big = files / "big.bin"
        heading(f"zpk pack against zip -6 (pigz -6 -p2 and gzip -6 on big.bin alone): "
                f"{len(names)} files, {mib(total):.1f} MiB")
        outputs = {"zpk": WORK / "pack.zpk", "zip": WORK / "pack.zip", "pigz": WORK / "pack.pigz.gz",
                   "gzip": WORK / "pack.gzip.gz"}
        sizes = {}

        def once(side):
            output = outputs[side]
            output.unlink(missing_ok=True)
            os.sync()
            if side == "zpk":
                result = self.timed_native([str(self.zpk), "pack", str(output)] + names, cwd=files)
            elif side == "zip":
                result = self.timed_native(["zip", "-6", "-q", "-X", str(output)] + names, cwd=files)
            else:
                tool = ["pigz", "-6", "-p2", "-c"] if side == "pigz" else ["gzip", "-6", "-c"]
                with open(output, "wb") as sink:
                    began = time.perf_counter()
                    subprocess.run(tool + [str(big)], stdout=sink, stdin=subprocess.DEVNULL, check=True)
                    result = (time.perf_counter() - began,)
            sizes[side] = output.stat().st_size
            return result

        results = interleaved(["zpk", "zip", "pigz", "gzip"], self.rounds_of("pack"), once)
        if run([str(self.zpk), "verify", str(outputs["zpk"])]).returncode != 0:
            sys.exit("bench: the package zpk packed does not verify")
        times = {side: median([r[0] for r in results[side]]) for side in results}
        for output in outputs.values():
            output.unlink(missing_ok=True)
        target, size_target = TARGET["pack"], TARGET["pack-size"]
        size_ratio = sizes["zpk"] / sizes["zip"]
        rounds = self.speed_rounds(results, "zpk", "zip")
        ratio, spread = ratio_cells(rounds)
        self.rows.append((f"zpk pack, {mib(total):.0f} MiB (native)",
                          f"zpk {rounds.denominator.median:.3f} s, {mib(sizes['zpk']):.2f} MiB",
                          f"zip -6 {rounds.numerator.median:.3f} s, {mib(sizes['zip']):.2f} MiB",
                          f"{ratio} zip's speed, {size_ratio:.3f}x its size", spread,
                          f">= {target:.1f}x speed at <= {size_target:.2f}x size",
                          rounds.ratios.median >= target and size_ratio <= size_target))
        self.notes.append(
            f"Anchors on big.bin alone (64 MiB): pigz -6 -p2 {times['pigz']:.3f} s, "
            f"{mib(sizes['pigz']):.2f} MiB; gzip -6 {times['gzip']:.3f} s, {mib(sizes['gzip']):.2f} MiB.")
        print("  " + self.notes[-1], flush=True)
        self.plot["times"].append(("zpk pack", rounds.denominator.median, rounds.numerator.median))
        self.plot["ratios"].append(("zpk pack, 1/speed", 1 / rounds.ratios.median, 1 / target,
                                    1 / rounds.ratios.q3, 1 / rounds.ratios.q1))

    def library(self):
        print("\n== the library's throughput (package_bench, native)", flush=True)
        done = run([str(self.package_bench)])
        sys.stdout.write(done.stdout.decode(errors="replace"))
        sys.stdout.flush()

    # -- the report

    def table(self):
        header = ("Row", "B (median)" if self.ab else "Ours (median)",
                  "A (median)" if self.ab else "Floor / peer (median)", "Ratio: median of rounds (of medians)",
                  "Spread of round ratios", "Target", "Met")
        met = {True: "yes", False: "no", None: "-"}
        rows = [header] + [(r[0], r[1], r[2], r[3], r[4], r[5], met[r[6]]) for r in self.rows]
        widths = [max(len(row[i]) for row in rows) for i in range(len(header))]
        text = []
        for index, row in enumerate(rows):
            text.append("  ".join(cell.ljust(widths[i]) for i, cell in enumerate(row)).rstrip())
            if index == 0:
                text.append("  ".join("-" * w for w in widths))
        markdown = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
        markdown += ["| " + " | ".join(row) + " |" for row in rows[1:]]
        return "\n".join(text), "\n".join(markdown)

    def chart(self):
        """build/bench/bench.png: median times, ours against the floor or
        peer; the median of the per-round time ratios with their quartiles,
        against the target; the peak memory of the 256 MiB apply;
        zpk-1g's peaks. A panel with nothing to show is left out."""
        if not shutil.which("gnuplot") or not any(self.plot.values()):
            return None
        ours, peer = ("B", "A") if self.ab else ("ours", "floor / peer")
        target_title = "no change" if self.ab else "target"
        panels = []
        if self.plot["times"]:
            times = OUT / "times.dat"
            times.write_text("".join(f'"{label}" {ours:.6f} {peer:.6f}\n' for label, ours, peer in self.plot["times"]))
            panels.append(f"""
set title "Median time (s, log scale)"
set style data histogram
set logscale y
set yrange [0.01:*]
plot "{times}" using 2:xtic(1) title "{ours}", "" using 3 title "{peer}"
unset logscale y
""")
        if self.plot["ratios"]:
            ratios = OUT / "ratios.dat"
            ratios.write_text("".join(f'"{label}" {ratio:.4f} {target:.4f} {low:.4f} {high:.4f}\n'
                                      for label, ratio, target, low, high in self.plot["ratios"]))
            panels.append(f"""
set title "Time, {ours} / {peer}: median of rounds, bars quartiles (points: {target_title})"
set yrange [0:*]
set style data boxes
set boxwidth 0.5
set xrange [-0.6:{len(self.plot['ratios']) - 0.4}]
plot "{ratios}" using 0:2:xtic(1) with boxes title "ratio", \\
     "" using 0:2:4:5 with yerrorbars lc rgb "black" pt 0 title "IQR of rounds", \\
     "" using 0:3 with points pt 7 ps 1.5 lc rgb "red" title "{target_title}", \\
     1 with lines dt 2 lc rgb "gray" notitle
""")
        aim = mib(TARGET["memory"])
        for key, data, title, line in (("memory", "memory.dat", "Peak working set, 256 MiB apply (MiB)", aim),
                                       ("zpk", "zpk-1g.dat", "Peak working set, zpk.exe on 1 GiB, one run (MiB)",
                                        mib(ZPK_1G_AIM))):
            if not self.plot[key]:
                continue
            (OUT / data).write_text("".join(f'"{label}" {value:.2f}\n' for label, value in self.plot[key]))
            panels.append(f"""
set title "{title}"
set yrange [0:*]
set style data boxes
set boxwidth 0.5
set xrange [-0.6:{len(self.plot[key]) - 0.4}]
plot "{OUT / data}" using 0:2:xtic(1) with boxes title "peak", {line:.0f} with lines dt 2 lc rgb "red" title "target {line:.0f} MiB"
""")
        png = OUT / "bench.png"
        title = f"make bench: {self.runs} rounds (some rows more)"
        if self.ab:
            (_, a), (_, b) = self.ab
            title = f"make bench, A/B: B {b} against A {a}, {self.runs} rounds (some rows more)"
        if self.plot["zpk"]:
            title += " (zpk-1g: one run)"
        script = f"""
set terminal pngcairo size {560 * len(panels)},560 font ",10"
set output "{png}"
set multiplot layout 1,{len(panels)} title "{title}, {time.strftime('%Y-%m-%d')}"
set style histogram clustered gap 1
set style fill solid 0.8 border -1
set xtics rotate by -30 scale 0
set key top right
set grid ytics
set offsets 0, 0, graph 0.15, 0
set bmargin 10
{"".join(panels)}
unset multiplot
"""
        (OUT / "bench.gp").write_text(script)
        done = subprocess.run(["gnuplot", str(OUT / "bench.gp")], capture_output=True)
        if done.returncode != 0:
            print("bench: gnuplot failed:", done.stderr.decode(errors="replace"))
            return None
        return png


def i386_handlers():
    """The binfmt_misc handlers registered for i386 programs (qemu-i386, say):
    a kernel that cannot run i386 code itself runs them through one."""
    names = []
    for entry in sorted(Path("/proc/sys/fs/binfmt_misc").glob("*")):
        try:
            lines = entry.read_text().splitlines()
        except OSError:
            continue
        magic = [line.split()[1] for line in lines if line.startswith("magic ")]
        if lines and lines[0] == "enabled" and magic and magic[0].startswith("7f454c4601") \
                and magic[0].endswith("0300"):
            names.append(entry.name)
    return names


def machine(bits):
    """What the figures were taken on; `bits`: those of the Windows builds."""
    model = "?"
    for line in Path("/proc/cpuinfo").read_text().splitlines():
        if line.startswith("model name"):
            model = line.split(":", 1)[1].strip()
            break
    memory = "?"
    for line in Path("/proc/meminfo").read_text().splitlines():
        if line.startswith("MemTotal:"):
            memory = f"{int(line.split()[1]) / (1 << 20):.1f} GiB"
    def version(package):
        done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True)
        return done.stdout.decode().strip() or "?"
    wine = ("wine64", "wine32") if 32 in bits else ("wine64",)
    tools = "  ".join(f"{p} {version(p)}" for p in wine + ("zip", "unzip", "pigz", "gzip", "zlib1g"))
    lines = [
        f"cores: {os.cpu_count()}  CPU: {model}  memory: {memory}",
        f"system: {platform.platform()}  load average: {' '.join(f'{x:.2f}' for x in os.getloadavg())}",
        f"packages: {tools}",
    ]
    if 32 in bits and i386_handlers():
        lines.append(f"i386 programs: binfmt_misc handler(s) {', '.join(i386_handlers())} registered; "
                     "when the kernel cannot run i386 code itself, 32-bit Wine runs emulated, and its "
                     "figures (memory too) are the emulator's")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", default=str(SOURCE / "build" / "native"))
    parser.add_argument("--win", action="append", metavar="BUILD",
                        help="a Windows build whose programs the Wine rows run; more than once for more "
                             "builds (default: build/win64)")
    args = parser.parse_args()
    win_builds = [Path(folder) for folder in args.win or [SOURCE / "build" / "win64"]]
    runs = int(os.environ.get("BENCH_RUNS", "5"))
    poll_ms = int(os.environ.get("BENCH_POLL_MS", "5"))
    ab = [c.strip() for c in os.environ.get("BENCH_AB", "").split(",") if c.strip()]
    default_rows = AB_ROWS if ab else ROWS
    chosen = [r.strip() for r in os.environ.get("BENCH_ROWS", ",".join(default_rows)).split(",") if r.strip()]
    unknown = set(chosen) - set(ROWS)
    display = os.environ.get("BENCH_DISPLAY", "both")
    if runs < 1 or unknown or display not in DISPLAY_MODES:
        sys.exit(f"bench: BENCH_RUNS must be 1 or more; BENCH_ROWS takes {', '.join(ROWS)}; "
                 f"BENCH_DISPLAY takes {', '.join(DISPLAY_MODES)}")
    if ab:
        if len(ab) != 2:
            sys.exit("bench: BENCH_AB takes two commits, A,B")
        left_out = [r for r in chosen if r not in AB_ROWS]
        if left_out:
            print(f"bench: A/B runs {', '.join(AB_ROWS)} only; left out: {', '.join(left_out)}", flush=True)
        chosen = [r for r in chosen if r in AB_ROWS]
        # The launchers of the commits are 64-bit: the win64 build's timer
        # and stand-in run them.
        win_builds = [b for b in win_builds if Path(b).name == "win64"][:1] or [SOURCE / "build" / "win64"]
    modes = DISPLAY_MODES[display]

    began = time.monotonic()
    bench = Bench(Path(args.native), win_builds, runs, poll_ms)
    names = [build.name for build in bench.builds]
    if len(set(names)) != len(names):
        sys.exit(f"bench: two --win builds share a folder name ({', '.join(names)}): the rows could not tell them apart")
    wine_rows = set(WINE_ROWS) & set(chosen)
    needed = [bench.zpk]
    for build in bench.builds:
        needed += build.programs(wine_rows)
    if "library" in chosen:
        needed.append(bench.package_bench)
    bench.check_programs(needed)
    if ab:
        bench.ab = (ab_launcher(ab[0]), ab_launcher(ab[1]))
    bits = [pe_bits(build.wine.timer) for build in bench.builds] if wine_rows else []
    print("\n".join(machine(bits)))
    rounds = ", ".join(f"{row} {runs * ROUND_FACTOR[row]}" for row in chosen if row in ROUND_FACTOR)
    print(f"rounds after a warm-up, the sides interleaved: {rounds}; rows: {', '.join(chosen)}", flush=True)
    if wine_rows:
        print(f"Windows builds: {', '.join(f'{b.name} ({b.folder})' for b in bench.builds)}; "
              f"displays: {', '.join(DISPLAY_LABEL[m] for m in modes)}", flush=True)
    if bench.ab:
        (a, a_hash), (b, b_hash) = bench.ab
        print(f"A/B: A = {ab[0]} ({a_hash}, {a}); B = {ab[1]} ({b_hash}, {b}); ratios B/A", flush=True)
    OUT.mkdir(parents=True, exist_ok=True)
    sets = make_data()
    big = make_big() if "zpk-1g" in chosen else None
    stage_sets = make_stage_sets() if {"stage", "stage-wine"} & set(chosen) else None
    (WORK / "templates" / "empty").mkdir(parents=True, exist_ok=True)
    try:
        for mode in modes if wine_rows else []:
            WINE.enter(mode)
            for build in bench.builds:
                if "apply-big" in chosen:
                    bench.apply_big(build, sets)
                if "apply-small" in chosen:
                    bench.apply_small(build, sets)
                if "start" in chosen:
                    bench.first_start(build)
                # zpk.exe opens no window: one display is enough.
                if "zpk-1g" in chosen and mode == modes[0]:
                    bench.zpk_1g(build, big)
                if "stage-wine" in chosen and mode == modes[0]:
                    bench.stage_wine(build, stage_sets)
    finally:
        WINE.close()
    if "stage" in chosen:
        bench.stage_native(stage_sets)
    if "extract" in chosen:
        bench.extract(sets)
    if "extract-table" in chosen:
        bench.extract_table()
    if "pack" in chosen:
        bench.pack(sets)
    if "library" in chosen:
        bench.library()

    text, markdown = bench.table()
    png = bench.chart()
    minutes = (time.monotonic() - began) / 60
    what = f"{plural(runs, 'round')} of each row ({rounds}); {minutes:.1f} min in all"
    print(f"\n== results ({what})\n")
    print(text)
    for note in bench.notes:
        print(note)
    report = [f"{time.strftime('%Y-%m-%d %H:%M')}: {what}.", ""]
    if bench.ab:
        (a, a_hash), (b, b_hash) = bench.ab
        report += [f"A/B: A = {ab[0]} ({a_hash}), B = {ab[1]} ({b_hash}); each ratio is B/A.", ""]
    report += [
        "Ratio: the median of the per-round ratios (ours / floor, or B / A, of the same round; for zpk the "
        "peer's time / ours), with the ratio of the medians in brackets. Spread: the least and most of the "
        "per-round ratios, and their quartiles (IQR). Met judges the median of the per-round ratios.", ""]
    report += machine(bits) + ["", markdown, ""] + bench.notes + ["", "Every run (seconds; peak working set):", ""]
    report += ["    " + line for line in RUN_LOG]
    (OUT / "results.md").write_text("\n".join(report) + "\n")
    print(f"\ntable: {OUT / 'results.md'}" + (f"  chart: {png}" if png else "  (no chart: gnuplot missing)"))


if __name__ == "__main__":
    main()

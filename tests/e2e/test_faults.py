#!/usr/bin/python3
"""Faults injected into a real pre-update under Wine: the launcher killed
part-way, the install's disk running full, packages torn or damaged.

After every fault each destination holds, byte for byte, either its old or
its new content; a package that is gone served only destinations that are
whole and new; and a re-run without the fault finishes the job: every
destination new, every package gone, and no temporary file left, not even
those of a killed run.

The apply writes every destination's new content beside it first and moves
them over their destinations only then, in one quick pass: a kill leaves a
mix of old and new destinations only when it lands inside that pass, when
every destination still old has its new content whole beside it.

The launcher is killed through its Unix process (the one that runs its
launcher.exe, rig.running: under 64-bit Wine the process that subprocess
starts, under 32-bit Wine one that start.exe starts for it), and SIGKILL ends
it with no chance to clean up, as a power cut or a task manager's kill would.
The kill is timed by watching the install: when a given destination's
temporary file appears, or when the destination has been replaced."""
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import package_format as packages  # noqa: E402
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

RERUN = rig.RERUN
RERUN_ARGUMENT = rig.RERUN_ARGUMENTS.decode("ascii")
LOCK = "bin/preUpd.lock"
# Longer than any run here takes on any machine; a launcher still running
# then is held by a box.
RUN_TIMEOUT = 300


def content(rng, size, tag):
    """`size` bytes, half random (incompressible), half a repeated tag, so
    packages are neither trivial to inflate nor as large as the files."""
    random_part = rng.randbytes(size // 2)
    filler = (tag * (size // max(len(tag), 1) + 1))[:size - len(random_part)]
    return random_part + filler


def package_of(relative):
    """The package beside a destination: its extension replaced by .zpk."""
    return str(Path(relative).with_suffix(".zpk"))


def temporary_files(root):
    return {str(p.relative_to(root)) for p in root.rglob("*.part") if p.is_file()}


def prepared(install, relative, content):
    """Whether a temporary file beside the destination holds `content`
    whole: its new content written, waiting to be moved over it."""
    target = install.path(relative)
    return any(p.read_bytes() == content for p in target.parent.glob(target.name + ".*.part") if p.is_file())


class Layout:
    """Destinations with old and new content, the packages that carry the new
    content (destinations with the same stem share one), and their list."""

    def __init__(self, sizes, seed):
        rng = random.Random(seed)
        self.order = [relative for relative, _ in sizes]
        self.old = {r: b"old " + content(rng, size + 5, r.encode()) for r, size in sizes}
        self.new = {r: content(rng, size, b"new " + r.encode()) for r, size in sizes}
        self.served = {}
        for relative in self.order:
            self.served.setdefault(package_of(relative), []).append(relative)
        self.package_bytes = {
            package: packages.hand_package([(Path(r).name.encode(), self.new[r]) for r in served])
            for package, served in self.served.items()}
        self.listing = packages.file_list([r.replace("/", "\\").encode() for r in self.order])

    def make(self, name, root_dir=None):
        install = rig.Install(PROGRAMS, root_dir or WORK / name)
        self.lay(install)
        return install

    def lay(self, install):
        install.put({relative: self.old[relative] for relative in self.order})
        install.put(self.package_bytes)
        install.put({"bin/preUpd.xml": self.listing})

    def state(self, install):
        """{destination: "old" | "new" | a description of anything else}."""
        states = {}
        for relative in self.order:
            path = install.path(relative)
            data = path.read_bytes() if path.is_file() else None
            states[relative] = ("old" if data == self.old[relative] else "new" if data == self.new[relative]
                                else "missing" if data is None else f"neither old nor new ({len(data)} bytes)")
        return states

    def packages_left(self, install):
        return {package for package in self.served if install.path(package).exists()}


class FaultTest(unittest.TestCase):

    def assertWholeAndKept(self, layout, install):
        """Every destination old or new; every package gone only when each
        destination it serves is new; a package left unchanged."""
        states = layout.state(install)
        for relative, state in states.items():
            self.assertIn(state, ("old", "new"), relative)
        left = layout.packages_left(install)
        for package, served in layout.served.items():
            if package in left:
                self.assertEqual(install.path(package).read_bytes(), layout.package_bytes[package], package)
            else:
                self.assertEqual([states[r] for r in served], ["new"] * len(served),
                                 f"{package} is gone before {served} were all written")
        return states, left

    def rerun(self, install, runs=1):
        started = install.start(RERUN, timeout=RUN_TIMEOUT)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(runs), install.log())

    def assertCompleted(self, layout, install):
        """All new, all packages gone, no temporary file."""
        self.assertEqual(layout.state(install), {r: "new" for r in layout.order})
        self.assertEqual(layout.packages_left(install), set())
        self.assertEqual(temporary_files(install.root), set())


# Destinations of the kill case, in list order: a few bytes to a few MiB, in
# two folders; bin/core.* and data/maps.* each share one package, listed far
# apart so a kill between them leaves the package half used.
KILL_SIZES = [
    ("bin/core.dll", 1_500_000), ("data/a01.txt", 3), ("data/a02.bin", 700), ("data/maps.dat", 3_000_000),
    ("bin/b03.dll", 40_000), ("data/a04.txt", 12), ("data/big1.pak", 2_500_000), ("bin/b05.dll", 250_000),
    ("data/a06.txt", 5_000), ("data/a07.bin", 90_000), ("bin/b08.dll", 1_000_000), ("data/a09.txt", 64),
    ("data/a10.bin", 16_384), ("bin/b11.dll", 600_000), ("data/big2.pak", 4_000_000), ("data/a12.txt", 1),
    ("bin/b13.dll", 128_000), ("data/a14.bin", 2_000_000), ("data/a15.txt", 333), ("bin/core.exe", 800_000),
    ("data/a16.bin", 300_000), ("data/maps.idx", 20_000), ("data/a17.txt", 7), ("bin/b18.dll", 1_200_000),
]

# When the launcher is killed: ("lock", None) once it holds the install's
# lock; ("part", k) once the temporary file of the k-th destination appears;
# ("written", k) once the k-th destination has changed in any way (replaced,
# or written where it lies).
KILL_POINTS = [("lock", None), ("part", 0), ("written", 0), ("part", 3), ("written", 3), ("written", 5),
               ("part", 6), ("written", 7), ("part", 10), ("written", 12), ("part", 14), ("written", 14),
               ("part", 17), ("written", 19), ("written", 21), ("written", 23)]


def start_killable(install):
    """The launcher in re-run mode, started by Wine's loader from here: the
    Popen ends when the launcher does."""
    return subprocess.Popen([str(PROGRAMS.wine_run), rig.win(install.path("launcher.exe")), RERUN_ARGUMENT],
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            env=rig.wine_env())


def wait_until(condition, timeout):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.01)
    return True


def kill_when(process, install, layout, point, timeout=RUN_TIMEOUT):
    """Kills the launcher that `process` started once `point` is reached;
    False when the launcher ended (or the timeout ran out) first."""
    kind, k = point
    target = install.path(layout.order[k]) if k is not None else None
    def identity():
        found = target.stat()
        return found.st_ino, found.st_size, found.st_mtime_ns

    first = identity() if target else None
    prefix = target.name + "." if target else None

    def reached():
        if kind == "lock":
            return install.path(LOCK).exists()
        if kind == "part":
            return any(n.startswith(prefix) and n.endswith(".part") for n in os.listdir(target.parent))
        try:
            return identity() != first
        except FileNotFoundError:
            return False

    image = install.path("launcher.exe")
    launcher = None
    deadline = time.monotonic() + timeout
    while process.poll() is None and time.monotonic() < deadline:
        # Its process is found once, before any point can be reached: it
        # exists before it takes the install's lock.
        if launcher is None:
            found = rig.running(image)
            launcher = found[0] if found else None
        if launcher is not None and reached():
            try:
                os.kill(launcher, signal.SIGKILL)
            except ProcessLookupError:
                break
            process.wait(timeout=RUN_TIMEOUT)
            return True
        time.sleep(0.0005)
    return False


class KilledPartWay(FaultTest):

    def test_killed_at_many_points_then_rerun(self):
        layout = Layout(KILL_SIZES, seed=1)

        # One apply left alone: how long a whole run takes (for the report).
        install = layout.make("kill_timing")
        began = time.monotonic()
        process = start_killable(install)
        self.assertEqual(process.wait(timeout=RUN_TIMEOUT), 0)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        whole_run = time.monotonic() - began
        self.assertCompleted(layout, install)

        report, leftover_bytes = [], 0
        landed = {"writing": 0, "moving": 0}
        for point in KILL_POINTS:
            with self.subTest(point=point):
                install = layout.make(f"kill_{point[0]}_{point[1]}")
                process = start_killable(install)
                killed = kill_when(process, install, layout, point)
                if not killed and process.poll() is None:
                    process.kill()
                    process.wait()
                    self.fail(f"the launcher neither reached {point} nor ended")
                if killed:
                    self.assertTrue(wait_until(lambda: not rig.running(install.path("launcher.exe")), 60),
                                    "the launcher runs on after its kill")
                states, left = self.assertWholeAndKept(layout, install)
                if killed and (install.patcher_running() or install.log()):
                    # A killed launcher goes no further: a patcher it started
                    # means that the kill came after its apply had ended.
                    self.assertEqual((states, left), ({r: "new" for r in layout.order}, set()),
                                     "the launcher started its patcher before its apply had ended")
                leftovers = temporary_files(install.root)
                leftover_bytes += sum(install.path(f).stat().st_size for f in leftovers)
                lock_left = install.path(LOCK).exists()
                new = sum(1 for s in states.values() if s == "new")
                report.append((point, killed, new, len(states) - new, len(left), len(leftovers), lock_left))

                # Where the kill landed, told by what it left: while the new
                # content was being written, some destination is old and
                # lacks its new content beside it; every destination must be
                # old then. A mix is left only by a kill in the move pass.
                unwritten = [r for r, state in states.items()
                             if state == "old" and not prepared(install, r, layout.new[r])]
                if killed and unwritten:
                    landed["writing"] += 1
                    self.assertEqual(new, 0, f"killed while {unwritten[0]} was not written yet, but "
                                             f"{[r for r, st in states.items() if st == 'new']} were replaced")
                elif killed and new < len(states):
                    landed["moving"] += 1

                # The next re-run, without the kill, finishes the job and
                # removes the killed run's temporary files.
                self.rerun(install)
                self.assertCompleted(layout, install)

        total = len(layout.order)
        # Mid-apply: killed once something was written or being written, before
        # every destination was new and every package gone.
        mid = [r for r in report
               if r[1] and (r[2] > 0 or r[4] < len(layout.served) or r[5] > 0) and (r[3] > 0 or r[4] > 0)]
        mixes = [r for r in report if 0 < r[2] < total]
        print(f"\nwhole apply, unkilled, from start to exit: {whole_run:.2f} s")
        print("kill point        killed  new  old  packages left  .part left  lock file left")
        for point, killed, new, old, left, parts, lock_left in report:
            print(f"{str(point):17} {str(killed):6} {new:4} {old:4} {left:14} {parts:11} {lock_left}")
        print(f"kill points: {len(report)}, mid-apply: {len(mid)}, old/new mixes: {len(mixes)}, "
              f"killed runs' .part files left: {sum(r[5] for r in report)} ({leftover_bytes} bytes), "
              f"all removed by the next re-run")
        print(f"kills that landed while the new content was written: {landed['writing']} (all old), "
              f"inside the move pass: {landed['moving']}")
        self.assertTrue(mid, "no kill landed inside the apply")
        self.assertTrue(landed["writing"], "no kill landed while the new content was written")


class FullDisk(FaultTest):
    """The install on a small tmpfs, filled so that the apply runs out of
    space: part-way, or at once for all but the smallest destination."""

    def mount(self, where, size):
        where.mkdir(parents=True, exist_ok=True)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", str(where)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {done.stderr.strip() or done.returncode}")
        self.addCleanup(subprocess.run, ["umount", "-l", str(where)], capture_output=True)

    def test_disk_runs_full_then_space_is_freed(self):
        mib = 1 << 20
        # shared.bin is written first and shares its package with shared.dat,
        # written last.
        sizes = [("data/shared.bin", 100_000), ("data/f0.bin", mib), ("data/f1.bin", mib), ("data/f2.bin", mib),
                 ("data/f3.bin", mib), ("data/f4.bin", 5_000), ("data/shared.dat", mib)]
        layout = Layout(sizes, seed=2)
        # Incompressible new content: each package is as large as what it
        # holds. Old files of a few bytes: each replacement takes the new
        # size in full.
        rng = random.Random(3)
        layout.new = {r: rng.randbytes(size) for r, size in sizes}
        layout.old = {r: b"old " + r.encode() for r in layout.order}
        layout.package_bytes = {
            package: packages.hand_package([(Path(r).name.encode(), layout.new[r]) for r in served])
            for package, served in layout.served.items()}

        mount_point = WORK / "disk_full"
        subprocess.run(["umount", "-l", str(mount_point)], capture_output=True)
        shutil.rmtree(mount_point, ignore_errors=True)
        needed = (PROGRAMS.launcher.stat().st_size + PROGRAMS.standin.stat().st_size +
                  sum(map(len, layout.old.values())) + sum(map(len, layout.package_bytes.values())))
        self.mount(mount_point, needed + 8 * mib)

        cases = [
            # name, bytes left free, destinations new afterwards (the others
            # old). The first pass runs out of room; then each package in
            # turn, and one that does not fit, file by file: the shared
            # package's two files fit together, no 1 MiB file fits after
            # them, the small one does.
            ("runs out while writing f1", 100_000 + mib + mib // 2,
             {"data/shared.bin", "data/shared.dat", "data/f4.bin"}),
            # Room for the launcher's and the patcher's own small files only.
            ("room for small files only", 64 * 1024, {"data/f4.bin"}),
        ]
        for name, free, expected_new in cases:
            with self.subTest(name):
                install = rig.Install(PROGRAMS, mount_point / "case")
                layout.lay(install)
                filler = install.path("filler")
                stats = os.statvfs(install.root)
                filler.write_bytes(b"\0" * max(stats.f_bavail * stats.f_frsize - free, 0))

                self.rerun(install)
                states, left = self.assertWholeAndKept(layout, install)
                print(f"\nfull disk, {name}: {states}; packages left: {sorted(left)}")
                self.assertEqual(states, {r: "new" if r in expected_new else "old" for r in layout.order})
                self.assertEqual(left, {package_of(r) for r in layout.order if r not in expected_new})
                self.assertEqual(temporary_files(install.root), set())
                # The log was written after the apply, in what room was left,
                # and says why each destination kept its old content.
                log = install.path("bin/preUpd.log").read_bytes().decode("gbk")
                self.assertIn("磁盘空间不足以同时写入全部文件：改为逐个更新包、逐个文件应用\r\n", log)
                for relative in layout.order:
                    if relative not in expected_new:
                        self.assertRegex(log, "未更新 " + re.escape(relative.replace("/", "\\")) +
                                         "：磁盘已满（系统错误 (39|112)(：[^\r\n]+)?）\r\n")

                filler.unlink()
                self.rerun(install, runs=2)
                self.assertCompleted(layout, install)


class TornPackages(FaultTest):
    """Packages cut short or with a byte changed, in one list beside intact
    ones: their destinations stay old, the packages stay as they were, the
    intact ones are applied, and no box holds the launcher."""

    # name, the damage done to an intact package of one entry: a function of
    # its bytes and where its stored table ends. The header's fields lie at
    # 0 magic, 20 packageSize, 32 recordCount, 36 tableStoredSize, 40 tableSize.
    CASES = [
        ("empty", lambda d, t: b""),
        ("header cut after 10 bytes", lambda d, t: d[:10]),
        ("header cut by one byte", lambda d, t: d[:43]),
        ("table cut after its first byte", lambda d, t: d[:45]),
        ("table cut in the middle", lambda d, t: d[:(44 + t) // 2]),
        ("table cut by one byte", lambda d, t: d[:t - 1]),
        ("data cut before its first byte", lambda d, t: d[:t]),
        ("data cut in the middle", lambda d, t: d[:(t + len(d)) // 2]),
        ("last byte cut", lambda d, t: d[:-1]),
        ("magic flipped", lambda d, t: flip(d, 0)),
        ("package size flipped", lambda d, t: flip(d, 22)),
        ("record count flipped", lambda d, t: flip(d, 32)),
        ("table stored size flipped", lambda d, t: flip(d, 36)),
        ("table size flipped", lambda d, t: flip(d, 40)),
        ("table byte flipped", lambda d, t: flip(d, (44 + t) // 2)),
        ("data byte flipped", lambda d, t: flip(d, (t + len(d)) // 2)),
        ("checksum byte flipped", lambda d, t: flip(d, len(d) - 1)),
    ]

    def test_torn_and_damaged_packages(self):
        rng = random.Random(4)
        install = rig.Install(PROGRAMS, WORK / "torn")
        old, new, intact, torn, listed = {}, {}, {}, {}, []

        def stage(relative, entries):
            """Old content for `relative`; the intact package of `entries`."""
            old[relative] = b"old " + relative.encode()
            new.update({str(Path(relative).with_name(n.decode())): data for n, data in entries})
            intact[package_of(relative)] = packages.hand_package(entries)
            listed.append(relative)

        for i, (name, damage) in enumerate(self.CASES):
            relative = f"data/t{i:02}.bin"
            stage(relative, [(Path(relative).name.encode(), content(rng, 6_000, name.encode()))])
            whole = intact[package_of(relative)]
            table_end = 44 + packages.HEADER.unpack(whole[:44])[8]
            torn[package_of(relative)] = (damage(whole, table_end), name)
            self.assertNotEqual(torn[package_of(relative)][0], whole, name)
            # An intact package between every two torn ones.
            good = f"data/g{i:02}.bin"
            stage(good, [(Path(good).name.encode(), b"new good " + name.encode())])
        # A torn package that serves two destinations.
        stage("data/s.bin", [(b"s.bin", content(rng, 9_000, b"s.bin")), (b"s.dat", b"new s.dat")])
        listed.append("data/s.dat")
        old["data/s.dat"] = b"old s.dat"
        torn["data/s.zpk"] = (intact["data/s.zpk"][:-50], "shared package, data cut")

        for relative, data in old.items():
            install.path(relative).parent.mkdir(parents=True, exist_ok=True)
            install.path(relative).write_bytes(data)
        for package, whole in intact.items():
            install.path(package).write_bytes(torn[package][0] if package in torn else whole)
        install.path("bin/preUpd.xml").write_bytes(
            packages.file_list([r.replace("/", "\\").encode() for r in listed]))

        # A box would hold the launcher until the timeout: exit 0 in time means none.
        self.rerun(install)
        for relative in listed:
            package = package_of(relative)
            if package in torn:
                with self.subTest(torn[package][1], destination=relative):
                    self.assertEqual(install.path(relative).read_bytes(), old[relative])
                    self.assertEqual(install.path(package).read_bytes(), torn[package][0])
            else:
                self.assertEqual(install.path(relative).read_bytes(), new[relative], relative)
                self.assertFalse(install.path(package).exists(), package)
        self.assertEqual(temporary_files(install.root), set())
        print(f"\ntorn packages: {len(torn)}, each kept with its destinations old")

        # Intact packages staged again: the next re-run applies them all.
        for package in torn:
            install.path(package).write_bytes(intact[package])
        self.rerun(install, runs=2)
        for relative in listed:
            self.assertEqual(install.path(relative).read_bytes(), new[relative], relative)
            self.assertFalse(install.path(package_of(relative)).exists(), relative)
        self.assertEqual(temporary_files(install.root), set())


def flip(data, at):
    return data[:at] + bytes([data[at] ^ 0xFF]) + data[at + 1:]


if __name__ == "__main__":
    unittest.main(verbosity=2)

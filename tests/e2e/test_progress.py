#!/usr/bin/python3
"""The progress window of a long pre-update, read from a real window (Wine
under Xvfb) by the progress probe: during a slow apply it shows the title and
text, the launcher's icon, a bar that moves with the bytes written and the
files in turn; the user's close leaves it open; it goes once the apply has
ended. A quick apply shows no window at all."""
import os
import re
import sys
import time
import unittest
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import package_format as packages  # noqa: E402
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

TITLE = "更新"
TEXT = "正在更新文件，请稍候……"
WINDOW_CLASS = b"xApplyProgressWindow"
# The window waits this long after it was asked for before it shows at all
# (progress_window_timing.h); the launcher's log tells how long its apply
# took, from before the window was asked for until after it was told that the
# apply ended.
DELAY_MS = int(re.search(r"kProgressWindowDelayMilliseconds = (\d+);",
                         (Path(__file__).resolve().parents[2] / "src" / "app" / "launch_sequence.h")
                         .read_text()).group(1))
# So an apply that took less than the delay showed no window; the window's
# clock (GetTickCount64) and the log's (steady_clock) are not one, and this
# much is left for their difference.
CLOCKS_MS = 100

# The slow apply: many files, each written in full under a temporary name
# before any is moved, so the bar moves while they are written. It is slow by
# the test's doing: the launcher's first thread, which applies, runs only in
# the steps the test gives it (rig.Paced), while the window's thread runs
# freely; it stands still from its first temporary file until the window
# shows, and then takes steps until the bar and the file name have moved
# while the probe watched. Its first destination is held open by another
# program for the whole run, and is left as it was. The bytes do not compress;
# the packages hold them in stored deflate blocks, quick to make.
HELD = "data\\held.pak"
SMALL_COUNT = 1500
SMALL_SIZE = 16 * 1024


def stored_package(name, data):
    return packages.hand_package([(name, data, {"stored": zlib.compress(data, 0)})])


def relative(dst_path):
    return dst_path.replace("\\", "/")


def package_of(dst_path):
    return relative(dst_path).rsplit(".", 1)[0] + ".zpk"


def by_name(records):
    """The probe's records, the values of each name in their order."""
    found = {}
    for name, value in records:
        found.setdefault(name, []).append(value)
    return found


class ProgressWindow(unittest.TestCase):

    def make_install(self, name, files, subdir="Game"):
        """An install whose list stages `files` {dstPath: new bytes}, in
        their order; each destination holds b"old"."""
        install = rig.Install(PROGRAMS, WORK / name, subdir=subdir,
                              update_list=packages.file_list([d.encode("gbk") for d in files]))
        for dst_path, data in files.items():
            install.put({relative(dst_path): b"old",
                         package_of(dst_path): stored_package(dst_path.rsplit("\\", 1)[1].encode("gbk"), data)})
        return install

    def rerun(self, install, lang=None):
        started = install.start(rig.RERUN, lang=lang, timeout=180)
        self.assertEqual(started.code, 0, started.output)
        self.assertPatcherStarted(install)

    def assertPatcherStarted(self, install):
        self.assertTrue(install.wait_for_patcher(1, timeout=180), install.log())
        self.assertEqual(install.received(), [install.patcher_command_line(b"-url u1")])

    def rerun_paced_for_the_window(self, install, probe, lang=None):
        """A paced re-run of `install`, held (below) until `probe` has seen
        its window; the launcher must end with exit code 0."""
        run = install.start_paced(rig.RERUN, lang=lang, timeout=300)
        self.assertIsNotNone(run.pid, run.first_line)
        try:
            self.hold_apply_for_the_window(run, install, probe)
        finally:
            started = run.finish()
        self.assertEqual(started.code, 0, started.output)

    def hold_apply_for_the_window(self, run, install, probe):
        """Paces the paced launcher `run` (the slow apply above): steps until
        its apply has made its first temporary file; then only rare short
        steps (the first thread may be held inside a lock that the window's
        thread needs) until the probe has seen the window and tried to close
        it; then short steps until the bar and the file name have moved
        twice. Gives up after two minutes: the checks then tell what was
        missing."""
        data = install.path("data")
        deadline = time.monotonic() + 120

        def seen(name):
            return sum(1 for found, _ in probe.records() if found == name)

        def wait_for(condition, seconds):
            until = min(time.monotonic() + seconds, deadline)
            while not condition() and time.monotonic() < until:
                time.sleep(0.01)
            return condition()

        while not any(n.endswith(".part") for n in os.listdir(data)):
            if time.monotonic() > deadline or not run.step(20):
                return
        while not wait_for(lambda: seen("close"), 0.25):
            if time.monotonic() > deadline or not run.step(2):
                return
        while seen("position") < 3 or seen("file") < 3:
            before = (seen("position"), seen("file"))
            if time.monotonic() > deadline or not run.step(5):
                return
            wait_for(lambda: (seen("position"), seen("file")) != before, 0.25)

    def assertApplied(self, install, files):
        for dst_path, data in files.items():
            self.assertEqual(install.path(relative(dst_path)).read_bytes(), data, dst_path)
            self.assertFalse(install.path(package_of(dst_path)).exists(), dst_path)

    def test_a_slow_apply_shows_its_progress_until_it_ends(self):
        cases = [
            # LANG of the launcher, a name among the files. The window's
            # texts are GBK whatever the ANSI code page; a GBK file name is
            # applied only where it is 936 (packages are found by the ANSI
            # path functions).
            (None, "data\\地图.pak"),
            ("C.UTF-8", "data\\map.pak"),
        ]
        for lang, named in cases:
            with self.subTest(lang=lang or "code page 936"):
                written = [f"data\\f{n:04}.pak" for n in range(SMALL_COUNT)]
                written.insert(SMALL_COUNT // 2, named)
                files = {HELD: b"new held" * 1000}
                files.update((d, os.urandom(SMALL_SIZE)) for d in written)
                install = self.make_install(f"slow-{lang or '936'}", files)
                watched = install.path(package_of(written[0]))
                probe = rig.ProgressProbe(PROGRAMS, install.base, rig.win(install.path("launcher.exe")), "watch",
                                          watched, timeout=300)
                holder = rig.Holder(PROGRAMS, install.path(relative(HELD)))
                try:
                    self.assertTrue(holder.holding, "the holder did not open the file")
                    self.rerun_paced_for_the_window(install, probe, lang)
                    self.assertPatcherStarted(install)
                    self.assertTrue(holder.holds(), "the holder ended before the re-run did")
                    self.assertEqual(holder.release(), 0)
                finally:
                    holder.stop()
                code, records = probe.finish()
                self.assertEqual(code, 0, records)
                found = by_name(records)

                self.assertEqual(found["title-a"], [TITLE.encode("gbk")])
                self.assertEqual(found["title-w"], [TITLE.encode("utf-16-le")])
                self.assertEqual(found["label"], [TEXT.encode("gbk")])
                self.assertEqual(found["icon"], [b"yes"])
                # The user's close, tried while the apply stood still, leaves
                # the window.
                self.assertEqual(found["close"], [b"open"])
                # The bar only moves forward, within its range, and moved
                # while the probe watched.
                positions = [int(p) for p in found["position"]]
                self.assertEqual(positions, sorted(positions))
                self.assertGreater(len(positions), 1, positions)
                self.assertLessEqual(positions[-1], int(found["range"][0]))
                # The files in the order of the list, several while the
                # window showed.
                shown = [f.decode("gbk") for f in found["file"] if f]
                self.assertGreater(len(shown), 1, shown)
                self.assertEqual(shown, sorted(set(shown), key=list(files).index))
                # Gone only after the apply: its packages were deleted first.
                self.assertEqual(found["gone"], [b"package-absent"])
                self.assertApplied(install, {d: files[d] for d in written})
                self.assertEqual(install.path(relative(HELD)).read_bytes(), b"old")
                self.assertTrue(install.path(package_of(HELD)).is_file())

    def test_the_window_shows_in_any_install_folder(self):
        """In folders GBK cannot spell and in one whose launcher path is 300
        characters, the slow apply shows its window with the files in turn,
        and the window goes once the packages are deleted."""
        deep = rig.folder_for_launcher_length(WORK / "folder-deep", 300)
        for name, subdir in (("hangul", "게임"), ("french", "François/Game"), ("deep", deep)):
            with self.subTest(folder=name):
                written = [f"data\\f{n:04}.pak" for n in range(300)]
                written.insert(150, "data\\地图.pak")
                files = {d: os.urandom(SMALL_SIZE) for d in written}
                install = self.make_install(f"folder-{name}", files, subdir)
                if name == "deep":
                    self.assertEqual(len(rig.win(install.path("launcher.exe"))), 300)
                # The probe watches the processes of the case's own folder;
                # from the install, where the ANSI code page cannot spell
                # its name, so that it names the package.
                cwd = None if rig.win(install.root).isascii() else install.root
                probe = rig.ProgressProbe(PROGRAMS, install.base, rig.win(install.base) + "\\", "watch",
                                          install.path(package_of(written[0])), timeout=300, cwd=cwd)
                self.rerun_paced_for_the_window(install, probe)
                self.assertTrue(install.wait_for_patcher(1, timeout=180), install.log())
                self.assertTrue(install.received()[0].endswith(b'\\bin\\ZorPatch.dat "-url u1"'), install.received())
                code, records = probe.finish()
                self.assertEqual(code, 0, records)
                found = by_name(records)
                self.assertEqual(found["title-w"], [TITLE.encode("utf-16-le")])
                self.assertEqual(found["label"], [TEXT.encode("gbk")])
                shown = [f.decode("gbk") for f in found["file"] if f]
                self.assertGreater(len(shown), 1, shown)
                self.assertEqual(found["gone"], [b"package-absent"])
                self.assertApplied(install, files)

    def test_a_quick_apply_shows_no_window(self):
        # Judged by how long the apply took, by the launcher's log: one that
        # took less than the window's delay showed no window, and nearly every
        # apply of two small files is that quick. One that took longer (a
        # machine under load) may have shown the window, and only that: it is
        # tried again in a fresh install, a few times.
        files = {"bin\\a.dll": b"new a" * 1000, "data\\中文.txt": b"new text"}
        took = []
        for attempt in range(3):
            install = self.make_install(f"quick-{attempt}", files)
            stop = install.base / "stop"
            probe = rig.ProgressProbe(PROGRAMS, install.base, rig.win(install.path("launcher.exe")), "none", stop)
            self.rerun(install)
            stop.write_bytes(b"")
            code, records = probe.finish()
            self.assertEqual(code, 0)
            self.assertApplied(install, files)
            log = install.path("bin/preUpd.log").read_bytes().decode("gbk")
            took.append(int(re.search(r"，用时 (\d+) 毫秒\r\n", log).group(1)))
            if took[-1] < DELAY_MS - CLOCKS_MS:
                self.assertEqual(records, [], f"the apply took {took[-1]} ms")
                return
            for name, value in records:
                self.assertEqual((name, value.split(b"\t")[0]), ("seen", WINDOW_CLASS), records)
        self.skipTest(f"no apply was quick enough to tell: they took {took} ms")

if __name__ == "__main__":
    unittest.main(verbosity=2)

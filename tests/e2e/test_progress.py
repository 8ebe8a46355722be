#!/usr/bin/python3
"""The progress window of a long pre-update, read from a real window (Wine
under Xvfb) by the progress probe: during a slow apply it shows the title and
text, the launcher's icon, a bar that moves with the bytes written and the
files in turn; the user's close leaves it open; it goes once the apply has
ended. A quick apply shows no window at all."""
import os
import sys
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
# The slow apply. The launcher writes every destination's new content before
# it replaces any, so the bar moves while files are written: the update holds
# many files, each costing a temporary file made, written, flushed and closed,
# which takes seconds under Wine whatever the disk: long enough that the
# window is worth showing early, and that it shows while the bar still moves
# on a loaded machine, where the window itself takes a second or more to
# come up. Its first destination is
# held open by another program for the whole run: at the end the launcher
# tries to replace it for one and a half seconds before it leaves it, so the
# window stays long enough for the probe to try to close it. The bytes do not
# compress; the packages hold them in stored deflate blocks, quick to make.
HELD = "data\\held.pak"
SMALL_COUNT = 1500
SMALL_SIZE = 16 * 1024


def stored_package(name, data):
    return packages.hand_package([(name, data, {"stored": zlib.compress(data, 0)})])


def relative(dst_path):
    return dst_path.replace("\\", "/")


def package_of(dst_path):
    return relative(dst_path).rsplit(".", 1)[0] + ".zpk"


class ProgressWindow(unittest.TestCase):

    def make_install(self, name, files):
        """An install whose list stages `files` {dstPath: new bytes}, in
        their order; each destination holds b"old"."""
        install = rig.Install(PROGRAMS, WORK / name,
                              update_list=packages.file_list([d.encode("gbk") for d in files]))
        for dst_path, data in files.items():
            install.put({relative(dst_path): b"old",
                         package_of(dst_path): stored_package(dst_path.rsplit("\\", 1)[1].encode("gbk"), data)})
        return install

    def rerun(self, install, lang=None):
        started = install.start(rig.RERUN, lang=lang, timeout=180)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1, timeout=180), install.log())
        self.assertEqual(install.received(), [install.patcher_command_line(b"-url u1")])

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
                                          watched, timeout=180)
                holder = rig.Holder(PROGRAMS, install.path(relative(HELD)))
                try:
                    self.assertTrue(holder.holding, "the holder did not open the file")
                    self.rerun(install, lang)
                    self.assertTrue(holder.holds(), "the holder ended before the re-run did")
                    self.assertEqual(holder.release(), 0)
                finally:
                    holder.stop()
                code, records = probe.finish()
                self.assertEqual(code, 0, records)
                found = {}
                for name, value in records:
                    found.setdefault(name, []).append(value)

                self.assertEqual(found["title-a"], [TITLE.encode("gbk")])
                self.assertEqual(found["title-w"], [TITLE.encode("utf-16-le")])
                self.assertEqual(found["label"], [TEXT.encode("gbk")])
                self.assertEqual(found["icon"], [b"yes"])
                # The user's close leaves the window; it can only have gone
                # because the apply ended (its packages deleted).
                self.assertIn(found["close"], ([b"open"], [b"closed", b"package-absent"]))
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

    def test_a_quick_apply_shows_no_window(self):
        files = {"bin\\a.dll": b"new a" * 1000, "data\\中文.txt": b"new text"}
        install = self.make_install("quick", files)
        stop = install.base / "stop"
        probe = rig.ProgressProbe(PROGRAMS, install.base, rig.win(install.path("launcher.exe")), "none", stop)
        self.rerun(install)
        stop.write_bytes(b"")
        code, records = probe.finish()
        self.assertEqual(code, 0)
        self.assertEqual(records, [])
        self.assertApplied(install, files)


if __name__ == "__main__":
    unittest.main(verbosity=2)

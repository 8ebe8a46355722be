#!/usr/bin/python3
"""The pre-update end to end: the launcher in re-run mode applies
bin\\preUpd.xml under Wine, replacing each destination from the package
beside it. A destination is only ever replaced whole; a package goes only when
every destination it serves was written."""
import os
import stat
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import package_format as packages  # noqa: E402
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

RERUN = rig.RERUN
# Temporary files are named "<destination>.<process id>-<number>.part".
TEMP_PATTERN = "*.part"


def make_install(name, files=(), pkgs=(), listing=None):
    """A fresh install holding `files` {relative: bytes}, packages
    {relative: [(entry name, content)]} and the list bytes, if given."""
    install = rig.Install(PROGRAMS, WORK / name, update_list=listing)
    install.put(files)
    install.put({relative: packages.hand_package(entries) for relative, entries in dict(pkgs).items()})
    return install


class InstallTest(unittest.TestCase):
    def assertNoTempFiles(self, install):
        left = [str(p) for p in install.root.rglob(TEMP_PATTERN) if p.is_file()]
        self.assertEqual(left, [])


class PreUpdate(InstallTest):

    def rerun(self, install):
        started = install.start(RERUN)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertEqual(install.received(), [install.patcher_command_line(b"-url u1")])

    def assertFiles(self, install, expected):
        """expected: {relative path: bytes, or None for absent}."""
        for relative, content in expected.items():
            path = install.path(relative)
            self.assertEqual(path.read_bytes() if path.is_file() else None, content, relative)

    def test_which_elements_are_walked(self):
        # Only the first flist's direct "file" children; blanks and a missing
        # dstPath are passed over; the entry is found whatever its case.
        listing = (b'<?xml version="1.0"?>\n<!-- staged -->\n<preUpd>\n  <flist>\n'
                   b'    <file dstPath="bin\\a.dll"/>\n    <file/>\n    <file dstPath=""/>\n'
                   b'    <other dstPath="bin\\b.dll"/>\n    <group><file dstPath="bin\\c.dll"/></group>\n'
                   b'  </flist>\n  <flist><file dstPath="bin\\d.dll"/></flist>\n</preUpd>\n')
        install = make_install(
            "walk",
            files={f"bin/{n}.dll": b"old " + n.encode() for n in "abcd"},
            pkgs={f"bin/{n}.zpk": [((n.upper() if n == "a" else n).encode() + b".DLL", b"new " + n.encode())]
                  for n in "abcd"},
            listing=listing)
        self.rerun(install)
        self.assertFiles(install, {"bin/a.dll": b"new a", "bin/b.dll": b"old b", "bin/c.dll": b"old c",
                                   "bin/d.dll": b"old d", "bin/a.zpk": None})
        for kept in "bcd":
            self.assertTrue(install.path(f"bin/{kept}.zpk").is_file(), kept)
        self.assertNoTempFiles(install)

    def test_cases(self):
        gbk = "中文".encode("gbk")
        cases = [
            # name, files, packages, listed destinations, files expected afterwards
            ("shared package, both applied",
             {"bin/a.dll": b"old dll", "bin/a.exe": b"old exe"},
             {"bin/a.zpk": [(b"a.dll", b"new dll"), (b"a.exe", b"new exe")]},
             [b"bin\\a.dll", b"bin\\a.exe"],
             {"bin/a.dll": b"new dll", "bin/a.exe": b"new exe", "bin/a.zpk": None}),
            ("destination without a dot",
             {"bin/readme": b"old"}, {"bin/readme.zpk": [(b"readme", b"new")]}, [b"bin\\readme"],
             {"bin/readme": b"old", "bin/readme.zpk": packages.hand_package([(b"readme", b"new")])}),
            ("entry of length 0",
             {"bin/e.dll": b"old"}, {"bin/e.zpk": [(b"e.dll", b"")]}, [b"bin\\e.dll"],
             {"bin/e.dll": b"old", "bin/e.zpk": packages.hand_package([(b"e.dll", b"")])}),
            ("package without the entry",
             {"bin/f.dll": b"old"}, {"bin/f.zpk": [(b"g.dll", b"new")]}, [b"bin\\f.dll"],
             {"bin/f.dll": b"old", "bin/f.zpk": packages.hand_package([(b"g.dll", b"new")])}),
            ("package missing", {"bin/m.dll": b"old"}, {}, [b"bin\\m.dll"], {"bin/m.dll": b"old"}),
            ("GBK destination name",
             {"bin/中文.dll": b"old"}, {"bin/中文.zpk": [(gbk + b".dll", b"new")]}, [b"bin\\" + gbk + b".dll"],
             {"bin/中文.dll": b"new", "bin/中文.zpk": None}),
            ("destination that does not exist yet",
             {}, {"data/n.zpk": [(b"n.txt", b"new")]}, [b"data\\n.txt"],
             {"data/n.txt": b"new", "data/n.zpk": None}),
            ("absolute destination path",
             {"bin/abs.dll": b"old"}, {"bin/abs.zpk": [(b"abs.dll", b"new")]}, None,
             {"bin/abs.dll": b"new", "bin/abs.zpk": None}),
        ]
        for name, files, pkgs, destinations, expected in cases:
            with self.subTest(name):
                install = make_install(name.replace(" ", "_").replace(",", ""), files, pkgs)
                if destinations is None:
                    destinations = [rig.wbytes(install.path("bin/abs.dll"))]
                install.path("bin/preUpd.xml").write_bytes(packages.file_list(destinations))
                self.rerun(install)
                self.assertFiles(install, expected)
                self.assertNoTempFiles(install)

    def test_lists_that_parse_badly(self):
        files = {f"bin/{n}.dll": b"old " + n.encode() for n in "abc"}
        pkgs = {f"bin/{n}.zpk": [(n.encode() + b".dll", b"new " + n.encode())] for n in "abc"}
        cases = [
            # A syntax error part-way: what was built before it is applied.
            ("syntax error part-way",
             b'<preUpd><flist><file dstPath="bin\\a.dll"/><file dstPath="bin\\b.dll"/><<<'
             b'<file dstPath="bin\\c.dll"/></flist></preUpd>',
             {"bin/a.dll": b"new a", "bin/b.dll": b"new b", "bin/c.dll": b"old c"}),
            # Only blanks: no node at all, which the parser reports; no box.
            ("only blanks", b"  \r\n\t \r\n", {"bin/a.dll": b"old a", "bin/b.dll": b"old b"}),
        ]
        for name, listing, expected in cases:
            with self.subTest(name):
                install = make_install(name.replace(" ", "_"), files, pkgs, listing)
                self.rerun(install)
                self.assertFiles(install, expected)

    def test_list_that_cannot_be_loaded_shows_a_box_then_starts_the_patcher(self):
        for name, listing in [("list missing", None), ("list empty", b"")]:
            with self.subTest(name):
                install = make_install(name.replace(" ", "_"), {"bin/a.dll": b"old"},
                                       {"bin/a.zpk": [(b"a.dll", b"new")]}, listing)
                probe = rig.Probe(PROGRAMS, install.base, install.root, count=1)
                self.rerun(install)
                code, boxes = probe.finish()
                self.assertEqual(code, 0)
                self.assertEqual(len(boxes), 1, boxes)
                caption, text, owner = boxes[0]
                self.assertEqual(caption, "xLib异常".encode("gbk"))
                self.assertEqual(owner, b"no-owner")
                head = (b"xLib EXCEPTION(1): " + "解析配置文件【".encode("gbk") + rig.wbytes(install.path("bin")) +
                        b"\\preUpd.xml" + "】失败！".encode("gbk") + b" in [unknown] at src/app/pre_update.cpp (line ")
                self.assertTrue(text.startswith(head) and text.endswith(b")") and text[len(head):-1].isdigit(), text)
                self.assertFiles(install, {"bin/a.dll": b"old"})
                self.assertTrue(install.path("bin/a.zpk").is_file())


class NothingIsLost(InstallTest):
    """Destinations that cannot be replaced keep their content, and their
    packages stay for the next re-run."""

    def rerun(self, install):
        started = install.start(RERUN)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())

    def test_destinations_that_cannot_be_replaced(self):
        def read_only(install):
            install.path("bin/a.dll").chmod(stat.S_IREAD)

        def folder(install):
            install.path("bin/a.dll").unlink()
            install.path("bin/a.dll").mkdir()
            (install.path("bin/a.dll") / "inside.txt").write_bytes(b"old")

        def content(install):
            target = install.path("bin/a.dll")
            return (target / "inside.txt").read_bytes() if target.is_dir() else target.read_bytes()

        for name, plant in [("read-only destination", read_only), ("destination is a folder", folder)]:
            with self.subTest(name):
                install = make_install(name.replace(" ", "_"), {"bin/a.dll": b"old"},
                                       {"bin/a.zpk": [(b"a.dll", b"new")]}, packages.file_list([b"bin\\a.dll"]))
                plant(install)
                self.rerun(install)
                self.assertEqual(content(install), b"old")
                self.assertTrue(install.path("bin/a.zpk").is_file())
                self.assertNoTempFiles(install)

    def test_package_stays_until_every_destination_it_serves_is_written(self):
        install = make_install("shared_one_fails", {"bin/a.dll": b"old dll", "bin/a.exe": b"old exe"},
                               {"bin/a.zpk": [(b"a.dll", b"new dll"), (b"a.exe", b"new exe")]},
                               packages.file_list([b"bin\\a.dll", b"bin\\A.EXE"]))
        install.path("bin/a.exe").chmod(stat.S_IREAD)
        self.rerun(install)
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new dll")
        self.assertEqual(install.path("bin/a.exe").read_bytes(), b"old exe")
        self.assertTrue(install.path("bin/a.zpk").is_file())

        # The next re-run, once the file can be written, finishes the job.
        install.path("bin/a.exe").chmod(stat.S_IREAD | stat.S_IWRITE)
        for leftover in ("ZorPatch.received", "ZorPatch.log"):
            install.path("bin/" + leftover).unlink()
        self.rerun(install)
        self.assertEqual(install.path("bin/a.exe").read_bytes(), b"new exe")
        self.assertFalse(install.path("bin/a.zpk").exists())

    def test_leftover_temporary_file_is_never_read(self):
        # A killed run's temporary file is never taken for new content: it
        # is removed, and the destination written from its package.
        leftover = "bin/a.dll.1-0.part"
        install = make_install("leftover_temp", {"bin/a.dll": b"old", leftover: b"half written garbage"},
                               {"bin/a.zpk": [(b"a.dll", b"new")]}, packages.file_list([b"bin\\a.dll"]))
        self.rerun(install)
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        self.assertFalse(install.path(leftover).exists())
        self.assertFalse(install.path("bin/a.zpk").exists())

    def test_leftovers_of_killed_runs_are_removed_and_look_alikes_kept(self):
        # Beside the listed destinations bin\a.dll, bin\中文.dll and
        # data\n.txt (no package): "<name>.<digits>-<digits>.part" in any
        # case goes; any other name, a folder, and what a link names stay.
        leftovers = ["bin/a.dll.123-4.part", "bin/A.DLL.5-6.PART", "bin/中文.dll.7-8.part", "data/n.txt.9-10.part"]
        look_alikes = ["bin/a.dll.1-2.part.bak", "bin/a.dll.x-2.part", "bin/a.dll.1-2-3.part", "bin/a.dll1-2.part",
                       "bin/xa.dll.1-2.part", "bin/b.dll.1-2.part", "data/a.dll.1-2.part", "bin/a.dll.1-2.partx"]
        gbk = "中文".encode("gbk")
        install = make_install(
            "leftovers", {"bin/a.dll": b"old", "bin/中文.dll": b"old", **{f: b"left" for f in leftovers + look_alikes}},
            {"bin/a.zpk": [(b"a.dll", b"new")], "bin/中文.zpk": [(gbk + b".dll", b"new")]},
            packages.file_list([b"bin\\a.dll", b"bin\\" + gbk + b".dll", b"data\\n.txt"]))
        install.put({"bin/a.dll.11-12.part/inside": b"inside", "outside/victim": b"victim",
                     "outside/folder/inside": b"inside", "outside/a.dll.17-18.part": b"victim"})
        os.symlink(install.path("outside/victim"), install.path("bin/a.dll.13-14.part"))
        os.symlink(install.path("outside/folder"), install.path("bin/a.dll.15-16.part"))
        # A link to a file of its own name elsewhere.
        os.symlink(install.path("outside/a.dll.17-18.part"), install.path("bin/a.dll.17-18.part"))
        self.rerun(install)
        for leftover in leftovers:
            self.assertFalse(install.path(leftover).exists(), leftover)
        for look_alike in look_alikes:
            self.assertEqual(install.path(look_alike).read_bytes(), b"left", look_alike)
        self.assertEqual(install.path("bin/a.dll.11-12.part/inside").read_bytes(), b"inside")
        self.assertEqual(install.path("outside/victim").read_bytes(), b"victim")
        self.assertEqual(install.path("outside/folder/inside").read_bytes(), b"inside")
        self.assertTrue(install.path("bin/a.dll.15-16.part").is_symlink())
        self.assertEqual(install.path("outside/a.dll.17-18.part").read_bytes(), b"victim")
        self.assertTrue(install.path("bin/a.dll.17-18.part").is_symlink())
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        self.assertEqual(install.path("bin/中文.dll").read_bytes(), b"new")
        log = install.path("bin/preUpd.log").read_bytes()
        for leftover in leftovers:
            shown = leftover.replace("/", "\\")
            # As the list spells the destination, with the leftover's own ending.
            shown = shown.replace("A.DLL", "a.dll")
            self.assertIn(("已删除临时文件 " + shown + "\r\n").encode("gbk"), log)

    def test_destination_in_use(self):
        install = make_install("in_use", {"bin/a.dll": b"old"}, {"bin/a.zpk": [(b"a.dll", b"new")]},
                               packages.file_list([b"bin\\a.dll"]))
        target = install.path("bin/a.dll")
        # Held until the re-run is over, however long it takes.
        holder = rig.Holder(PROGRAMS, target)
        try:
            self.assertTrue(holder.holding, "the holder did not open the file")
            self.rerun(install)
            self.assertTrue(holder.holds(), "the holder ended before the re-run did")
            self.assertEqual(holder.release(), 0)
        finally:
            holder.stop()
        self.assertEqual(target.read_bytes(), b"old")
        self.assertTrue(install.path("bin/a.zpk").is_file())
        self.assertNoTempFiles(install)
        # The log says so, with the system's own word: its code and text.
        log = install.path("bin/preUpd.log").read_bytes().decode("gbk")
        self.assertRegex(log, r"\r\n未更新 bin\\a\.dll：文件正被其他程序使用（系统错误 (5|32)(：[^\r\n]+)?）\r\n")
        self.assertIn("\r\n保留更新包 bin\\a.zpk\r\n", log)


class SupportLog(InstallTest):
    """bin\\preUpd.log: each re-run appends, in GBK, what it did."""

    def test_log_names_what_was_applied_and_what_was_kept(self):
        gbk = "中文".encode("gbk")
        install = make_install(
            "log", {"bin/a.dll": b"old a", "bin/b.dll": b"old b", "bin/中文.dll": b"old"},
            {"bin/a.zpk": [(b"a.dll", b"new a!")], "bin/b.zpk": [(b"x.dll", b"x")],
             "bin/中文.zpk": [(gbk + b".dll", b"new gbk")]},
            packages.file_list([b"bin\\a.dll", b"bin\\b.dll", b"bin\\c.dll", b"bin\\" + gbk + b".dll"]))
        install.put({"bin/a.dll.77-1.part": b"left by a killed run"})
        runs = []
        for run in (1, 2):
            started = install.start(RERUN)
            self.assertEqual(started.code, 0, started.output)
            self.assertTrue(install.wait_for_patcher(run), install.log())
            runs.append(started.pid)

        log = install.path("bin/preUpd.log").read_bytes()
        self.assertTrue(log.endswith(b"\r\n"), log[-40:])
        lines = log.decode("gbk").split("\r\n")[:-1]
        header = r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\] 启动器进程 %d 应用更新列表"
        footer = r"结束：已更新 %d 个，未更新 %d 个，跳过 %d 个，用时 \d+ 毫秒"
        expected = [
            header % runs[0],
            "更新列表已载入",
            r"已删除临时文件 bin\\a\.dll\.77-1\.part",
            r"未更新 bin\\b\.dll：更新包中没有此文件",
            r"已跳过 bin\\c\.dll：没有更新包",
            r"已更新 bin\\a\.dll（6 字节）",
            r"已更新 bin\\中文\.dll（7 字节）",
            r"已删除更新包 bin\\a\.zpk",
            r"保留更新包 bin\\b\.zpk",
            r"已删除更新包 bin\\中文\.zpk",
            footer % (2, 1, 1),
            # The second run finds only b.dll's package.
            header % runs[1],
            "更新列表已载入",
            r"已跳过 bin\\a\.dll：没有更新包",
            r"未更新 bin\\b\.dll：更新包中没有此文件",
            r"已跳过 bin\\c\.dll：没有更新包",
            r"已跳过 bin\\中文\.dll：没有更新包",
            r"保留更新包 bin\\b\.zpk",
            footer % (0, 1, 3),
        ]
        self.assertEqual(len(lines), len(expected), "\n".join(lines))
        for line, pattern in zip(lines, expected):
            self.assertRegex(line, "^" + pattern + "$")

    def test_a_damaged_list_is_logged_as_damaged(self):
        # What a write cut by a power loss leaves: a run of zero bytes where
        # the list's middle was. What comes before it is applied; the log
        # says where the damage begins and names what lies after it.
        listing = packages.file_list([b"bin\\a.dll", b"bin\\b.dll", b"bin\\c.dll"])
        cut = listing.index(b"<file dstPath=\"bin\\b.dll")
        listing = listing[:cut] + b"\0" * 4096 + listing[cut:]
        install = make_install(
            "damaged_log", {f"bin/{n}.dll": b"old" for n in "abc"},
            {f"bin/{n}.zpk": [(n.encode() + b".dll", b"new")] for n in "abc"}, listing)
        started = install.start(RERUN)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        for name in "bc":
            self.assertEqual(install.path(f"bin/{name}.dll").read_bytes(), b"old")
            self.assertTrue(install.path(f"bin/{name}.zpk").is_file())
        line = listing[:cut].count(b"\n") + 1
        lines = install.path("bin/preUpd.log").read_bytes().decode("gbk").split("\r\n")
        self.assertEqual(lines[1], f"更新列表已损坏：从第 {line} 行起无法读取，只应用此前列出的文件")
        self.assertEqual(lines[2:4], [f"未更新 bin\\{n}.dll：位于更新列表损坏处之后，未能读取" for n in "bc"])
        self.assertNotIn("更新列表已载入", lines)
        self.assertRegex(lines[-2], "^结束：已更新 1 个，未更新 2 个，跳过 0 个")


class WholeCycle(unittest.TestCase):
    """First start → the stand-in stages packages and the list, restarts the
    launcher in re-run mode with its own id and lingers → the launcher waits
    for it, applies, deletes the packages, and starts the stand-in again.

    The stand-in lingers until the launcher holds a handle to it (`opened`,
    patcher_standin.cpp), whatever the launcher's start-up takes, and a second
    more, in which a launcher that did not wait would apply while it runs."""

    def test_update_cycle(self):
        install = make_install("cycle", {"bin/a.dll": b"old a", "data/b.txt": b"old b"})
        staged = install.base / "staged"
        staged.mkdir()
        (staged / "a.zpk").write_bytes(packages.hand_package([(b"a.dll", b"new a")]))
        (staged / "b.zpk").write_bytes(packages.hand_package([(b"b.txt", b"new b")]))
        (staged / "preUpd.xml").write_bytes(packages.file_list([b"bin\\a.dll", b"data\\b.txt"]))
        s = rig.win(staged)
        install.commands(1, [
            ["copy", s + "\\a.zpk", "{dir}\\a.zpk"],
            ["copy", s + "\\b.zpk", "{root}\\data\\b.zpk"],
            ["copy", s + "\\preUpd.xml", "{dir}\\preUpd.xml"],
            ["waitparent"],
            ["start", '"{root}\\launcher.exe" "reRun prcId={pid} -rerun {pid} -url u1"'],
            ["opened", "1"],
            ["sleep", "1000"],
            # What the destination holds as this run ends: still the old bytes.
            ["copy", "{dir}\\a.dll", "{dir}\\a.dll.at-exit"],
        ])
        started = install.start(b'"{launcher}" "-url u1"')
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(2), install.log())
        log = install.log()
        self.assertEqual([line.split()[0] for line in log], ["start", "exit", "start", "exit"], log)
        self.assertEqual(install.received()[1], install.patcher_command_line(b"-url u1"))
        self.assertEqual(install.path("bin/a.dll.at-exit").read_bytes(), b"old a")
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new a")
        self.assertEqual(install.path("data/b.txt").read_bytes(), b"new b")
        self.assertFalse(install.path("bin/a.zpk").exists())
        self.assertFalse(install.path("data/b.zpk").exists())


if __name__ == "__main__":
    unittest.main(verbosity=2)

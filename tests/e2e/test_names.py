#!/usr/bin/python3
"""Install folders and file names as players have them, end to end under
Wine (code page 936): a folder whose name ends in a GBK character with the
second byte of '\\' (運 is DF 5C), folders that GBK cannot spell (게임,
François), a folder whose launcher path is 300 characters, two
destinations whose names a byte-by-byte fold takes for one, and paths
whose folders end in a dot, which Windows reads without it."""
import os
import stat
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import package_format as packages  # noqa: E402
import rig  # noqa: E402
import wine_start  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

CAPTION = "xLib异常".encode("gbk")
ZERO = b"\0"
# 鎖 (E6 69) and 鍵 (E6 49): one byte-by-byte fold of the second byte apart.
SUO, JIAN = "鎖".encode("gbk"), "鍵".encode("gbk")
CHINESE = "中文".encode("gbk")
# A launcher path past what the system's ANSI file calls and the shell take.
LONG_LAUNCHER_LENGTH = 300


def start(install, arguments, lang=None):
    """Starts the launcher with the argument text in double quotes. Its path
    goes on the command line as GBK; a folder GBK cannot spell, or any folder
    under another ANSI code page, is reached from the install as the current
    folder, by the bare program name."""
    cwd = None
    try:
        program = rig.win(install.root / "launcher.exe").encode("gbk" if lang is None else "ascii")
    except UnicodeEncodeError:
        program, cwd = b"launcher.exe", install.root
    line = program + b' "' + arguments + b'"'
    line_file = install.base / "spawn.line"
    line_file.write_bytes(line)
    done = wine_start.run([str(PROGRAMS.wine_run), str(PROGRAMS.spawn), rig.win(line_file), "60000"],
                          stdin=wine_start.subprocess.DEVNULL, env=rig.wine_env(lang), timeout=120, cwd=cwd)
    return done.returncode, done.stdout + done.stderr


def gbk_path(path):
    return rig.win(path).encode("gbk")


class InstallFolders(unittest.TestCase):
    def install(self, name, subdir, update_list=None):
        return rig.Install(PROGRAMS, WORK / name, subdir=subdir, update_list=update_list)

    def test_a_folder_whose_name_ends_in_a_second_byte_0x5c(self):
        listing = packages.file_list([b"bin\\a.dll", b"ui\\" + SUO + b".png", b"ui\\" + JIAN + b".png"])
        install = self.install("yun", "命運", update_list=listing)
        install.put({
            "bin/a.dll": b"old a",
            "bin/a.zpk": packages.hand_package([(b"a.dll", b"new a")]),
            "ui/鎖.zpk": packages.hand_package([(SUO + b".png", b"suo")]),
            "ui/鍵.zpk": packages.hand_package([(JIAN + b".png", b"jian")]),
        })
        patcher = gbk_path(install.root / rig.PATCHER)

        code, output = start(install, b"-url u1")
        self.assertEqual(code, 0, output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertEqual(install.parameter_file(), b"-url u1" + ZERO)
        self.assertFalse((install.base / "命運cmdparam.par").exists())
        pid = output.split(b"\n", 1)[0].strip()
        self.assertEqual(install.received(), [patcher + b' "reRun prcId=' + pid + b" -rerun " + pid + b' -url u1"'])

        code, output = start(install, rig.RERUN_ARGUMENTS)
        self.assertEqual(code, 0, output)
        self.assertTrue(install.wait_for_patcher(2), install.log())
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new a")
        self.assertEqual(install.path("ui/鎖.png").read_bytes(), b"suo")
        self.assertEqual(install.path("ui/鍵.png").read_bytes(), b"jian")
        self.assertEqual(sorted(p.name for p in install.path("ui").iterdir()), ["鍵.png", "鎖.png"])
        self.assertFalse(install.path("bin/a.zpk").exists())
        self.assertEqual(install.received()[1], patcher + b' "-url u1"')

    def test_one_encoding_whatever_the_ansi_code_page(self):
        """With Wine's default ANSI code page (not 936), the launcher in a
        Chinese-named folder finds itself and starts its patcher, and a
        Chinese-named destination and its package are both found under their
        GBK names."""
        name = "中文".encode("gbk")
        install = self.install("ansi", "中文", update_list=packages.file_list([b"bin\\" + name + b".dll"]))
        install.put({"bin/中文.dll": b"old", "bin/中文.zpk": packages.hand_package([(name + b".dll", b"new")])})
        code, output = start(install, b"-rerun 4000000000 -url u1", lang="C.UTF-8")
        self.assertEqual(code, 0, output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertEqual(install.parameter_file(), b"-rerun 4000000000 -url u1" + ZERO)
        self.assertEqual(install.path("bin/中文.dll").read_bytes(), b"new")
        self.assertFalse(install.path("bin/中文.zpk").exists())

    def boxes_of(self, install, arguments, count):
        """Starts the launcher while the probe presses OK on `count` boxes;
        returns the boxes as (caption, text)."""
        with_probe = rig.Probe(PROGRAMS, install.base, install.base, count)
        code, output = start(install, arguments)
        probe_code, boxes = with_probe.finish()
        self.assertEqual(code, 0, output)
        self.assertEqual(probe_code, 0, boxes)
        return [(caption, text) for caption, text, _ in boxes]

    def folder_cases(self):
        """(name, install) for folders GBK cannot spell and a folder whose
        launcher path is 300 characters, each with a list naming a
        destination with a Chinese name and its package beside it."""
        listing = packages.file_list([b"bin\\" + CHINESE + b".dll"])
        files = {"bin/中文.dll": b"old", "bin/中文.zpk": packages.hand_package([(CHINESE + b".dll", b"new")])}
        cases = []
        for name, subdir in (("hangul", "게임"), ("french", "Users/François/Game")):
            cases.append((name, self.install(name, subdir, update_list=listing)))
        deep = rig.folder_for_launcher_length(WORK / "deep", LONG_LAUNCHER_LENGTH)
        cases.append(("deep", self.install("deep", deep, update_list=listing)))
        self.assertEqual(len(rig.win(cases[-1][1].root / "launcher.exe")), LONG_LAUNCHER_LENGTH)
        for _, install in cases:
            install.put(files)
        return cases

    def test_folders_gbk_cannot_spell_and_deep_folders_run_the_whole_cycle(self):
        """The launcher in 게임, in François and at 300 characters: a first
        start writes cmdparam.par and starts the patcher from the install
        (GBK names the folder by its short form where it cannot spell the
        name); a re-run applies the list and deletes the package; the log
        says so."""
        for name, install in self.folder_cases():
            with self.subTest(folder=name):
                code, output = start(install, b"-url u1")
                self.assertEqual(code, 0, output)
                self.assertTrue(install.wait_for_patcher(1), install.log())
                self.assertEqual(install.parameter_file(), b"-url u1" + ZERO)
                pid = output.split(b"\n", 1)[0].strip()
                received = install.received()
                self.assertEqual(len(received), 1, received)
                patcher, arguments = received[0].split(b" ", 1)
                self.assertTrue(patcher.endswith(b"\\bin\\ZorPatch.dat"), patcher)
                if name == "deep":
                    self.assertEqual(patcher, gbk_path(install.root / rig.PATCHER))
                self.assertEqual(arguments, b'"reRun prcId=' + pid + b" -rerun " + pid + b' -url u1"')

                code, output = start(install, rig.RERUN_ARGUMENTS)
                self.assertEqual(code, 0, output)
                self.assertTrue(install.wait_for_patcher(2), install.log())
                self.assertEqual(install.path("bin/中文.dll").read_bytes(), b"new")
                self.assertFalse(install.path("bin/中文.zpk").exists())
                self.assertEqual(install.received()[1], patcher + b' "-url u1"')
                log = install.path("bin/preUpd.log").read_bytes()
                self.assertIn("已更新 bin\\中文.dll（3 字节）".encode("gbk"), log)
                self.assertIn("已删除更新包 bin\\中文.zpk".encode("gbk"), log)

    def test_a_box_names_such_a_folder_as_windows_names_it(self):
        """A patcher that cannot be started is named in the box with the
        install's own folder, not its short form and never as '?'."""
        for name, install in self.folder_cases():
            with self.subTest(folder=name):
                install.path(rig.PATCHER).unlink()
                with_probe = rig.Probe(PROGRAMS, install.base, install.base, 1)
                code, output = start(install, b"-url u1")
                probe_code, boxes = with_probe.finish()
                self.assertEqual(code, 0, output)
                self.assertEqual(probe_code, 0, boxes)
                self.assertEqual([caption for caption, _, _ in boxes], [CAPTION])
                texts = with_probe.wide_texts()
                self.assertEqual(len(texts), 1, texts)
                self.assertIn("启动更新程序【" + rig.win(install.root / rig.PATCHER) + "】失败", texts[0])
                self.assertEqual(install.parameter_file(), b"-url u1" + ZERO)


class FolderNamesEndingInADot(unittest.TestCase):
    """Windows reads "bin." before a separator as "bin": the launcher takes
    such a path for the file the system finds under it."""

    def rerun(self, install):
        started = install.start(rig.RERUN)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        return install.path("bin/preUpd.log").read_bytes().decode("gbk")

    def test_another_destinations_package_spelt_with_a_dot_is_passed_over(self):
        forged = packages.hand_package([(b"a.zpk.", b"forged")])
        install = rig.Install(PROGRAMS, WORK / "dot_package",
                              update_list=packages.file_list([b"bin.\\a.zpk.", b"bin\\a.dll"]))
        install.put({"bin/a.dll": b"old", "bin/a.zpk": packages.hand_package([(b"a.dll", b"new")]),
                     "bin/a.zpk.zpk": forged})
        log = self.rerun(install)
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        self.assertFalse(install.path("bin/a.zpk").exists())
        self.assertEqual(install.path("bin/a.zpk.zpk").read_bytes(), forged)
        self.assertIn("已跳过 bin.\\a.zpk.：路径无法使用", log)
        self.assertNotIn("已更新 bin.\\a.zpk.", log)

    def test_a_package_spelt_two_ways_stays_while_a_destination_kept_it(self):
        shared = packages.hand_package([(b"a.dll", b"new"), (b"a.txt", b"new")])
        install = rig.Install(PROGRAMS, WORK / "dot_kept",
                              update_list=packages.file_list([b"data.\\a.dll", b"data\\a.txt"]))
        install.put({"data/a.dll": b"old", "data/a.txt": b"old", "data/a.zpk": shared})
        install.path("data/a.dll").chmod(stat.S_IREAD)
        log = self.rerun(install)
        self.assertEqual(install.path("data/a.dll").read_bytes(), b"old")
        self.assertEqual(install.path("data/a.txt").read_bytes(), b"new")
        self.assertEqual(install.path("data/a.zpk").read_bytes(), shared)
        self.assertIn("保留更新包 data.\\a.zpk", log)
        self.assertNotIn("已删除更新包", log)


if __name__ == "__main__":
    unittest.main(verbosity=2)

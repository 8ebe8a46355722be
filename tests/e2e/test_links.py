#!/usr/bin/python3
"""Links in the install end to end: a symbolic link made from the Linux side,
which Wine shows as a plain file or folder and follows for opens, moves and
deletes. The launcher deletes, truncates and writes nothing through such a
link, at a file or at a folder on its way: what it names, outside the
install, stays as it was."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import package_format as packages  # noqa: E402
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

NOTES = b"a player's notes\r\n"


def staged_install(name):
    """A fresh install with bin\\a.dll staged from bin\\a.zpk, and a folder
    beside it, outside the install, for the files links name."""
    install = rig.Install(PROGRAMS, WORK / name, update_list=packages.file_list([b"bin\\a.dll"]))
    install.put({"bin/a.dll": b"old", "bin/a.zpk": packages.hand_package([(b"a.dll", b"new")])})
    outside = install.base / "outside"
    outside.mkdir()
    return install, outside


def log_of(install):
    path = install.path("bin/preUpd.log")
    return path.read_bytes() if path.is_file() else b""


class Links(unittest.TestCase):

    def rerun(self, install):
        started = install.start(rig.RERUN)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertEqual(install.received(), [install.patcher_command_line(b"-url u1")])

    def test_a_package_that_is_a_link_is_kept(self):
        install, outside = staged_install("package")
        package = packages.hand_package([(b"a.dll", b"new")])
        (outside / "a.zpk").write_bytes(package)
        install.path("bin/a.zpk").unlink()
        os.symlink(outside / "a.zpk", install.path("bin/a.zpk"))
        self.rerun(install)
        self.assertEqual((outside / "a.zpk").read_bytes(), package)
        self.assertTrue(install.path("bin/a.zpk").is_symlink())
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        log = log_of(install)
        self.assertIn("保留更新包 bin\\a.zpk：该文件是链接，未删除\r\n".encode("gbk"), log)
        self.assertNotIn("已删除更新包 bin\\a.zpk".encode("gbk"), log)

    def test_a_lock_file_that_is_a_link_is_refused(self):
        install, outside = staged_install("lock")
        (outside / "notes.txt").write_bytes(NOTES)
        os.symlink(outside / "notes.txt", install.path("bin/preUpd.lock"))
        # Without the lock no temporary file is taken for a leftover.
        install.put({"bin/a.dll.11-12.part": b"left"})
        self.rerun(install)
        self.assertEqual((outside / "notes.txt").read_bytes(), NOTES)
        self.assertTrue(install.path("bin/preUpd.lock").is_symlink())
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        self.assertFalse(install.path("bin/a.zpk").exists())
        self.assertEqual(install.path("bin/a.dll.11-12.part").read_bytes(), b"left")
        self.assertIn("锁文件 bin\\preUpd.lock 是链接，拒绝使用\r\n".encode("gbk"), log_of(install))

    def test_a_parameter_file_that_is_a_link_is_replaced_by_a_plain_file(self):
        install, outside = staged_install("parameter_file")
        (outside / "notes.txt").write_bytes(NOTES)
        os.symlink(outside / "notes.txt", install.path("cmdparam.par"))
        started = install.start(b'"{launcher}" "-url u1"')
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertEqual((outside / "notes.txt").read_bytes(), NOTES)
        self.assertFalse(install.path("cmdparam.par").is_symlink())
        self.assertEqual(install.parameter_file(), b"-url u1\0")

    def test_a_parameter_file_that_is_a_link_to_no_file_makes_none(self):
        install, outside = staged_install("parameter_file_dangling")
        os.symlink(outside / "new.txt", install.path("cmdparam.par"))
        started = install.start(b'"{launcher}" "-url u1"')
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        self.assertFalse((outside / "new.txt").exists())
        self.assertTrue(install.path("cmdparam.par").is_symlink())

    def test_nothing_below_a_folder_link_in_the_install_is_written_or_deleted(self):
        # data is a link to a folder outside the install that holds a.dll,
        # its package and a leftover of its name: all stay as they were.
        install, outside = staged_install("folder_link")
        install.put({"bin/preUpd.xml": packages.file_list([b"bin\\a.dll", b"data\\a.dll"])})
        files = {"a.dll": b"outside", "a.zpk": packages.hand_package([(b"a.dll", b"new")]),
                 "a.dll.11-12.part": b"another's"}
        for name, data in files.items():
            (outside / name).write_bytes(data)
        os.symlink(outside, install.path("data"))
        self.rerun(install)
        self.assertEqual({p.name: p.read_bytes() for p in outside.iterdir()}, files)
        self.assertTrue(install.path("data").is_symlink())
        self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
        log = log_of(install)
        self.assertIn("未更新 data\\a.dll：路径经过链接，未写入\r\n".encode("gbk"), log)
        self.assertIn("保留更新包 data\\a.zpk：路径经过链接，未删除\r\n".encode("gbk"), log)
        self.assertIn("已删除更新包 bin\\a.zpk".encode("gbk"), log)


if __name__ == "__main__":
    unittest.main()

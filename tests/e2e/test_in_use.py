#!/usr/bin/python3
"""Files in use replaced under Wine, which refuses, as Windows does, to
write over or delete the image of a running program or a loaded library,
but lets it be renamed: the launcher replacing its own launcher.exe, and a
game left running (bin\\game.exe, with bin\\game.dll loaded) beside a
file nobody holds. Each old file is moved aside as
"<file>.<process id>-<number>.inuse" and the new one moved in; the holder
runs on from its old image, and the next re-run after it has ended removes
the old file. A holder that allows no renaming still keeps its file old.

The holders are held until told: the game until its stop file appears,
hold.exe until it is released."""
import os
import re
import subprocess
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
BIN = Path(os.environ["E2E_BIN"])
LOADER = BIN / "e2e_load.exe"
LIBRARY = BIN / "held_library.dll"
# What the loader exits with when its library answered through the image it
# loaded, before and after the files under it were replaced.
UNAFFECTED = 42
# Long enough for any run here on a loaded machine: the holders wait for
# their stop, not for a time.
TIMEOUT = 120


def set_aside(install, relative):
    """The set-aside files of the destination `relative`, by name."""
    path = install.path(relative)
    pattern = re.compile(re.escape(path.name) + r"\.\d+-\d+\.inuse$")
    return sorted(p.name for p in path.parent.iterdir() if pattern.match(p.name))


def log_lines(install):
    path = install.path("bin/preUpd.log")
    return path.read_bytes().decode("gbk").split("\r\n") if path.exists() else []


class Game:
    """bin\\game.exe (the loader) running from the install with
    bin\\game.dll loaded, until stop()."""

    def __init__(self, install):
        self.stop_file = install.base / "game.stop"
        self.stop_file.unlink(missing_ok=True)
        ready = Path(str(self.stop_file) + ".ready")
        self.process = wine_start.start_until_ready(
            [str(PROGRAMS.wine_run), str(install.path("bin/game.exe")), rig.win(install.path("bin/game.dll")),
             rig.win(self.stop_file)], ready, TIMEOUT, env=rig.wine_env())
        self.running = ready.exists() and self.process.poll() is None

    def stop(self):
        """Tells the game to end; its exit code."""
        self.stop_file.write_bytes(b"")
        return self.process.wait(timeout=TIMEOUT)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=TIMEOUT)


class InUse(unittest.TestCase):

    def rerun(self, install, run):
        started = install.start(rig.RERUN, timeout=TIMEOUT)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(run, timeout=TIMEOUT), install.log())
        self.assertEqual(install.received()[-1], install.patcher_command_line(b"-url u1"))
        return started.pid

    def test_the_launcher_replaces_itself_and_the_new_one_runs_next(self):
        new_launcher = PROGRAMS.launcher.read_bytes() + b"appended by the publisher"
        install = rig.Install(PROGRAMS, WORK / "itself", update_list=packages.file_list([b"launcher.exe"]))
        install.put({"launcher.zpk": packages.hand_package([(b"launcher.exe", new_launcher)])})

        first = self.rerun(install, 1)
        self.assertEqual(install.path("launcher.exe").read_bytes(), new_launcher)
        self.assertFalse(install.path("launcher.zpk").exists())
        old = set_aside(install, "launcher.exe")
        self.assertEqual(len(old), 1, old)
        self.assertEqual(install.path(old[0]).read_bytes(), PROGRAMS.launcher.read_bytes())
        lines = log_lines(install)
        self.assertIn(f"已更新 launcher.exe（{len(new_launcher)} 字节）：旧文件是正在运行的启动器自身，已改名移开", lines)
        self.assertIn(f"旧文件 {old[0]} 仍被占用，留待以后启动时删除", lines)
        # Named by the process that ran from it.
        self.assertEqual(old[0].split(".")[2].split("-")[0], str(first))

        # The next start runs the new launcher: it removes the old one's image.
        second = self.rerun(install, 2)
        self.assertEqual(set_aside(install, "launcher.exe"), [])
        lines = log_lines(install)
        header = [i for i, line in enumerate(lines) if line.endswith(f"启动器进程 {second} 应用更新列表")]
        self.assertEqual(len(header), 1, lines)
        self.assertIn(f"已删除改名移开的旧文件 {old[0]}", lines[header[0]:])
        self.assertEqual(install.path("launcher.exe").read_bytes(), new_launcher)

    def test_a_running_game_and_its_library_are_replaced_beside_the_other_files(self):
        game_exe, game_dll = LOADER.read_bytes(), LIBRARY.read_bytes()
        new = {"bin/game.exe": game_exe + b"new exe", "bin/game.dll": game_dll + b"new dll",
               "data/map.pak": b"new map"}
        install = rig.Install(PROGRAMS, WORK / "game", update_list=packages.file_list(
            [b"bin\\game.exe", b"bin\\game.dll", b"data\\map.pak"]))
        install.put({"bin/game.exe": game_exe, "bin/game.dll": game_dll, "data/map.pak": b"old map",
                     "bin/game.zpk": packages.hand_package([(b"game.exe", new["bin/game.exe"]),
                                                            (b"game.dll", new["bin/game.dll"])]),
                     "data/map.zpk": packages.hand_package([(b"map.pak", b"new map")])})
        game = Game(install)
        try:
            self.assertTrue(game.running, "the game did not start with its library loaded")
            self.rerun(install, 1)
            self.assertIsNone(game.process.poll(), "the game ended before the update was over")
            for relative, content in new.items():
                self.assertEqual(install.path(relative).read_bytes(), content, relative)
            for package in ("bin/game.zpk", "data/map.zpk"):
                self.assertFalse(install.path(package).exists(), package)
            old = {relative: set_aside(install, relative) for relative in ("bin/game.exe", "bin/game.dll")}
            self.assertEqual(install.path("bin/" + old["bin/game.exe"][0]).read_bytes(), game_exe)
            self.assertEqual(install.path("bin/" + old["bin/game.dll"][0]).read_bytes(), game_dll)
            lines = log_lines(install)
            for relative, names in old.items():
                shown = relative.replace("/", "\\")
                self.assertEqual(len(names), 1, names)
                self.assertIn(f"已更新 {shown}（{len(new[relative])} 字节）：旧文件正被其他程序使用，已改名移开", lines)
                self.assertIn(f"旧文件 bin\\{names[0]} 仍被占用，留待以后启动时删除", lines)
            self.assertIn("已更新 data\\map.pak（7 字节）", lines)

            # Its old images served it to the end.
            self.assertEqual(game.stop(), UNAFFECTED)
        finally:
            game.kill()
        self.rerun(install, 2)
        for relative, names in old.items():
            self.assertEqual(set_aside(install, relative), [], relative)
            self.assertIn(f"已删除改名移开的旧文件 bin\\{names[0]}", log_lines(install))
        for relative, content in new.items():
            self.assertEqual(install.path(relative).read_bytes(), content, relative)

    def test_a_holder_that_allows_no_renaming_keeps_its_file_and_the_others_are_replaced(self):
        library = LIBRARY.read_bytes()
        install = rig.Install(PROGRAMS, WORK / "no_renaming", update_list=packages.file_list(
            [b"bin\\locked.dat", b"bin\\game.dll"]))
        install.put({"bin/locked.dat": b"old", "bin/locked.zpk": packages.hand_package([(b"locked.dat", b"new")]),
                     "bin/game.exe": LOADER.read_bytes(), "bin/game.dll": library,
                     "bin/game.zpk": packages.hand_package([(b"game.dll", library + b"new")])})
        game = Game(install)
        holder = rig.Holder(PROGRAMS, install.path("bin/locked.dat"))
        try:
            self.assertTrue(game.running and holder.holding)
            self.rerun(install, 1)
            self.assertTrue(holder.holds(), "the holder let go too early for the case to mean anything")
            self.assertEqual(install.path("bin/locked.dat").read_bytes(), b"old")
            self.assertTrue(install.path("bin/locked.zpk").is_file())
            self.assertEqual(set_aside(install, "bin/locked.dat"), [])
            self.assertEqual(install.path("bin/game.dll").read_bytes(), library + b"new")
            self.assertFalse(install.path("bin/game.zpk").exists())
            log = "\r\n".join(log_lines(install))
            self.assertRegex(log, r"\r\n未更新 bin\\locked\.dat：文件正被其他程序使用（系统错误 (5|32)(：[^\r\n]+)?）\r\n")
            self.assertIn("\r\n保留更新包 bin\\locked.zpk\r\n", log)
            self.assertEqual(game.stop(), UNAFFECTED)
        finally:
            holder.stop()
            game.kill()

    def test_zpk_extract_replaces_a_loaded_library_through_the_same_writer(self):
        library = LIBRARY.read_bytes()
        install = rig.Install(PROGRAMS, WORK / "zpk_extract")
        install.put({"bin/game.exe": LOADER.read_bytes(), "bin/game.dll": library,
                     "new.zpk": packages.hand_package([(b"game.dll", library + b"new")])})
        game = Game(install)
        try:
            self.assertTrue(game.running, "the game did not start with its library loaded")
            done = wine_start.run([str(PROGRAMS.wine_run), os.environ["E2E_ZPK"], "extract",
                                   rig.win(install.path("new.zpk")), "-C", rig.win(install.path("bin"))],
                                  stdin=subprocess.DEVNULL, env=rig.wine_env(), timeout=TIMEOUT)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
            self.assertEqual(install.path("bin/game.dll").read_bytes(), library + b"new")
            old = set_aside(install, "bin/game.dll")
            self.assertEqual(len(old), 1, old)
            self.assertIn(b"was in use: replaced, its old file left as ", done.stderr)
            self.assertIn(old[0].encode(), done.stderr)
            self.assertEqual(game.stop(), UNAFFECTED)
        finally:
            game.kill()
        # Only a launcher removes it, and only beside a file its list names.
        self.assertEqual(set_aside(install, "bin/game.dll"), old)


if __name__ == "__main__":
    unittest.main(verbosity=2)

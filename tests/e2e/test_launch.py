#!/usr/bin/python3
"""The launch sequence end to end: launcher.exe under Wine in a fresh install
per case, the patcher stand-in at bin\\ZorPatch.dat."""
import os
import re
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

DEAD = rig.DEAD
# "中文" in code page 936.
GBK = "中文".encode("gbk")
ZERO = b"\0"


class FirstStartAndReRun(unittest.TestCase):
    """One launcher run per case. In the expected texts, {pid} stands for the
    launcher's own process id."""

    CASES = [
        # name, command line, parameter file, argument text for the patcher
        ("shell start, path in quotes", b'"{launcher}"', b"{launcher}" + ZERO,
         b"reRun prcId={pid} -rerun {pid} "),
        ("quoted -url u1 -lang cn", b'{launcher} "-url u1 -lang cn"', b"-url u1 -lang cn" + ZERO,
         b"reRun prcId={pid} -lang cn -rerun {pid} -url u1"),
        ("no quoted section", b"{launcher} -url x", ZERO, b"reRun prcId={pid} -rerun {pid} "),
        ("GBK bytes pass unchanged", b'"{launcher}" "-name ' + GBK + b' -url u1"',
         b"-name " + GBK + b" -url u1" + ZERO, b"reRun prcId={pid} -name " + GBK + b" -rerun {pid} -url u1"),
        # Re-run, naming a process that does not exist: no wait, straight on.
        ("re-run, key and text marker", b'{launcher} "reRun prcId=' + DEAD + b" -rerun " + DEAD + b' -url u1"',
         b"reRun prcId=" + DEAD + b" -rerun " + DEAD + b" -url u1" + ZERO, b"-url u1"),
        ("re-run, text marker only", b'{launcher} "reRun prcId=' + DEAD + b' -url u1"',
         b"reRun prcId=" + DEAD + b" -url u1" + ZERO, b"reRun prcId=" + DEAD + b" -url u1"),
        ("re-run, -rerun abc", b'{launcher} "-rerun abc -url u1"', b"-rerun abc -url u1" + ZERO, b"-url u1"),
        # Nothing left after the key goes: the patcher gets no quotes at all.
        ("re-run, key only", b'{launcher} "-ReRun ' + DEAD + b'"', b"-ReRun " + DEAD + ZERO, b""),
    ]

    def run_case(self, name, command_line, parameter_file, arguments, lang=None, plant=None):
        install = rig.Install(PROGRAMS, WORK / name.replace(" ", "_").replace(",", ""),
                              update_list=rig.EMPTY_UPDATE_LIST)
        if plant is not None:
            plant(install)
        started = install.start(command_line, lang=lang)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        pid = str(started.pid).encode()

        def expand(text):
            return text.replace(b"{launcher}", install.launcher).replace(b"{pid}", pid)

        self.assertEqual(install.received(), [install.patcher_command_line(expand(arguments))])
        if parameter_file is not None:
            self.assertEqual(install.parameter_file(), expand(parameter_file))
        return install

    def test_cases(self):
        for name, command_line, parameter_file, arguments in self.CASES:
            with self.subTest(name):
                self.run_case(name, command_line, parameter_file, arguments)

    def test_default_code_page(self):
        for name, command_line, parameter_file, arguments in self.CASES[:2]:
            with self.subTest(name):
                self.run_case(name + " cp default", command_line, parameter_file, arguments, lang="C.UTF-8")

    def test_parameter_file_longer_one_is_truncated(self):
        def plant(install):
            install.path("cmdparam.par").write_bytes(b"x" * 1000)
        self.run_case("longer parameter file", b'{launcher} "-a 1"', b"-a 1" + ZERO,
                      b"reRun prcId={pid} -a 1 -rerun {pid} ", plant=plant)

    def test_parameter_file_not_writable_is_passed_over(self):
        def plant(install):
            install.path("cmdparam.par").mkdir()
        install = self.run_case("parameter file is a folder", b'{launcher} "-a 1"', None,
                                b"reRun prcId={pid} -a 1 -rerun {pid} ", plant=plant)
        self.assertTrue(install.path("cmdparam.par").is_dir())


class ReRunWaits(unittest.TestCase):
    """The whole exchange: a first start hands the stand-in its id; the
    stand-in starts the launcher in re-run mode with its own id and lingers
    before it exits. The launcher must wait for it: the stand-in's second run
    finds the first one gone, and its start comes after the first one's end.

    The stand-in lingers until the launcher holds a handle to it (`opened`,
    patcher_standin.cpp), however long the launcher takes to start: gone
    before that, it would leave the launcher nothing to wait for, and its id
    to another process. Then it lingers two seconds more, in which a launcher
    that did not wait would start the second run while the first still runs."""

    CASES = [
        # name, re-run argument text, what the stand-in's second run receives
        ("key and text marker", "reRun prcId={pid} -rerun {pid} -url u1", b"-url u1"),
        ("text marker only", "reRun prcId={pid} -url u1", b"reRun prcId={first} -url u1"),
    ]

    def test_wait_for_the_named_process(self):
        for name, rerun_arguments, second_arguments in self.CASES:
            with self.subTest(name):
                install = rig.Install(PROGRAMS, WORK / ("wait " + name).replace(" ", "_"),
                                      update_list=rig.EMPTY_UPDATE_LIST)
                install.commands(1, [["waitparent"],
                                     ["start", '"{root}\\launcher.exe" "' + rerun_arguments + '"'],
                                     ["opened", "1"], ["sleep", "2000"]])
                install.commands(2, [["alive", "1"]])
                started = install.start(b'"{launcher}" "-url u1"')
                self.assertEqual(started.code, 0, started.output)
                self.assertTrue(install.wait_for_patcher(2), install.log())

                log = install.log()
                pids = {line.split()[1]: line.split()[2] for line in log if line.startswith("start ")}
                first, second = pids.get("1", "?"), pids.get("2", "?")
                self.assertEqual(log, [f"start 1 {first}", "exit 1", f"start 2 {second}", f"alive {first} 0",
                                       "exit 2"])
                launcher_pid = str(started.pid).encode()
                self.assertEqual(install.received(), [
                    install.patcher_command_line(b"reRun prcId=" + launcher_pid + b" -rerun " + launcher_pid +
                                                 b" -url u1"),
                    install.patcher_command_line(second_arguments.replace(b"{first}", first.encode())),
                ])
                # The re-run wrote what it parsed, marker included.
                self.assertEqual(install.parameter_file(),
                                 rerun_arguments.replace("{pid}", first).encode() + ZERO)


class PatcherStart(unittest.TestCase):

    def test_a_missing_patcher_is_named_in_a_box(self):
        # Nothing started and nothing said would leave a player nothing to
        # report: the launcher says which program it could not start.
        install = rig.Install(PROGRAMS, WORK / "patcher_missing", patcher=False)
        probe = rig.Probe(PROGRAMS, install.base, install.root, count=1, timeout=120)
        started = install.start(b'"{launcher}" "-url u1"', timeout=120)
        code, boxes = probe.finish()
        self.assertEqual(started.code, 0, started.output)
        self.assertEqual(code, 0, boxes)
        self.assertEqual(install.parameter_file(), b"-url u1" + ZERO)
        self.assertEqual(sorted(p.name for p in install.path("bin").iterdir()), [])
        caption, text, _ = boxes[0]
        self.assertEqual(caption, "xLib异常".encode("gbk"))
        self.assertRegex(text, re.escape(b"xLib EXCEPTION(4): " + "启动更新程序【".encode("gbk") + install.patcher +
                                         "】失败：系统错误 ".encode("gbk")) + rb"[23]\b")

    def test_path_with_spaces_beside_a_planted_program(self):
        # <case>\Program Files\Game\launcher.exe, and <case>\Program.exe: a
        # command line whose first token is the unquoted patcher path would
        # run Program.exe with "Files\Game\bin\ZorPatch.dat ..." as arguments.
        install = rig.Install(PROGRAMS, WORK / "spaces", subdir="Program Files/Game")
        planted = install.base / "Program.exe"
        shutil.copy(PROGRAMS.standin, planted)
        started = install.start(b'"{launcher}" "-url u1"')
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        pid = str(started.pid).encode()
        self.assertEqual(install.received(),
                         [install.patcher_command_line(b"reRun prcId=" + pid + b" -rerun " + pid + b" -url u1")])
        self.assertFalse((install.base / "Program.received").exists())

        # The trap is real here: the same command line started by the usual
        # rules runs the planted program.
        control = rig.spawn(PROGRAMS, install.patcher_command_line(b"-url u1"), install.base / "control")
        self.assertEqual(control.code, 0, control.output)
        self.assertEqual((install.base / "Program.received").read_bytes(),
                         install.patcher_command_line(b"-url u1") + ZERO)


if __name__ == "__main__":
    unittest.main(verbosity=2)

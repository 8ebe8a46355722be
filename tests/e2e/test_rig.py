#!/usr/bin/python3
"""The rig's own parts that the launcher cases do not reach yet: the
stand-in's file commands, its wait for a program it runs, and its waits that
give up."""
import os
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])


class StandIn(unittest.TestCase):

    def test_commands(self):
        install = rig.Install(PROGRAMS, WORK / "standin")
        install.path("a.zpk").write_bytes(b"package\0bytes")
        install.path("old.txt").write_bytes(b"old")
        install.commands(1, [["copy", "{root}\\a.zpk", "{root}\\bin\\a.zpk"],
                             ["delete", "{root}\\old.txt"],
                             ["run", '"{dir}\\ZorPatch.dat" "nested {pid}"'],
                             ["sleep", "10"]])
        line = install.patcher + b' "x"'
        started = rig.spawn(PROGRAMS, line, install.base)
        self.assertEqual(started.code, 0, started.output)
        self.assertTrue(install.wait_for_patcher(1))
        self.assertEqual(install.path("bin/a.zpk").read_bytes(), b"package\0bytes")
        self.assertFalse(install.path("old.txt").exists())
        pid = str(started.pid)
        self.assertEqual(install.log(), [f"start 1 {pid}", f"start 2 {install.log()[1].split()[2]}", "exit 2",
                                         "ran 0", "exit 1"])
        self.assertEqual(install.received(), [line, b'"' + install.patcher + f'" "nested {pid}"'.encode()])


class StandInWaits(unittest.TestCase):
    """The waits by which the stand-in lingers until a launcher is waiting
    for it. Each gives up after its bound and says so in the log, so that a
    launcher case whose condition never came fails on that line; and a wait
    that would return at once, whatever happened, fails here."""

    CASES = [
        # name, commands of each run, lines the log holds ({1}: the id of run 1)
        ("opened: nobody opens it", {1: [["opened", "1", "300"]]}, ["not opened 0"]),
        # Starting a process gives that process no handle to this one.
        ("opened: a process it starts does not count",
         {1: [["start", '"{dir}\\ZorPatch.dat"'], ["opened", "1", "300"]], 2: [["sleep", "1000"]]},
         ["not opened 0"]),
        # spawn.exe started run 1 and waits for it.
        ("waitparent: the parent waits for it", {1: [["waitparent", "300"]]}, ["parent still running"]),
        # Run 2 waits for run 1, its parent, which lingers: then finds it gone.
        ("waitparent: the parent ends",
         {1: [["start", '"{dir}\\ZorPatch.dat"'], ["sleep", "500"]], 2: [["waitparent"], ["alive", "1"]]},
         ["alive {1} 0"]),
    ]

    def test_waits(self):
        for name, runs, expected in self.CASES:
            with self.subTest(name):
                install = rig.Install(PROGRAMS, WORK / name.replace(" ", "_").replace(":", ""))
                for run, commands in runs.items():
                    install.commands(run, commands)
                started = rig.spawn(PROGRAMS, install.patcher, install.base)
                self.assertEqual(started.code, 0, started.output)
                self.assertTrue(install.wait_for_patcher(len(runs)), install.log())
                log = install.log()
                first = str(started.pid)
                for line in expected:
                    self.assertIn(line.replace("{1}", first), log)


if __name__ == "__main__":
    unittest.main(verbosity=2)

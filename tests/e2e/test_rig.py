#!/usr/bin/python3
"""The rig's own parts that the launcher cases do not reach yet: the
stand-in's file commands and its wait for a program it runs."""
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


if __name__ == "__main__":
    unittest.main(verbosity=2)

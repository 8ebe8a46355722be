#!/usr/bin/python3
"""The launcher's error boxes read from a real window (Wine under Xvfb) by the
probe: caption and text byte for byte, no owner window. Until a launch path
shows a box of its own, the outer guard is driven by a small program that
throws each kind of exception through it."""
import os
import shutil
import sys
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])


class OuterGuardBoxes(unittest.TestCase):
    CASES = [
        # kind, caption, text
        ("xlib", "xLib异常".encode("gbk"),
         b"xLib EXCEPTION(1): " + "解析配置文件【".encode("gbk") + b"C:\\Game\\bin\\preUpd.xml" +
         "】失败！".encode("gbk") + b" in [unknown] at main (line 123)"),
        ("std", "std 异常".encode("gbk"), b"std failure from box_show"),
        ("other", "未知异常".encode("gbk"), b"??"),
    ]

    def test_boxes(self):
        for kind, caption, text in self.CASES:
            with self.subTest(kind):
                case = WORK / kind
                if case.exists():
                    shutil.rmtree(case)
                case.mkdir(parents=True)
                shutil.copy(PROGRAMS.box_show, case / "box_show.exe")
                probe = rig.Probe(PROGRAMS, case, case, count=1)
                started = rig.spawn(PROGRAMS, rig.wbytes(case / "box_show.exe") + b" " + kind.encode(), case)
                code, boxes = probe.finish()
                self.assertEqual(started.code, 0, started.output)
                self.assertEqual(code, 0)
                self.assertEqual(boxes, [(caption, text, b"no-owner")])


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""The launcher under hostile input, end to end under Wine: lists nested
deeper than the parser can take, a big package named by a long list full of
repeats, two launchers racing on one install, a file that stands for the
install's lock held by someone else, and parameter texts whose command line
for the patcher the system cannot pass."""
import ctypes
import os
import select
import struct
import sys
import threading
import time
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import package_format as packages  # noqa: E402
import rig  # noqa: E402

PROGRAMS = rig.Programs.from_env()
WORK = Path(os.environ["E2E_WORK"])

DEAD = rig.DEAD
RERUN = rig.RERUN
CAPTION = "xLib异常".encode("gbk")
# The longest command line a new process can be given, its terminating zero
# included (UTF-16 units).
MAX_UNITS = 32767


def make_install(name, files=(), pkgs=(), listing=None):
    """A fresh install holding `files` {relative: bytes}, packages
    {relative: package bytes} and the list bytes, if given."""
    install = rig.Install(PROGRAMS, WORK / name, update_list=listing)
    install.put(files)
    install.put(pkgs)
    return install


def wait_for_runs(install, runs, timeout=60):
    """Waits until `runs` runs of the stand-in have ended (counted by their
    "exit" lines: runs started at the same moment may share a number)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if sum(line.startswith("exit ") for line in install.log()) >= runs:
            return True
        time.sleep(0.05)
    return False


def inotify_watch(path, mask):
    """An inotify descriptor watching `path` for the events in `mask`."""
    libc = ctypes.CDLL(None, use_errno=True)
    fd = libc.inotify_init()
    if fd < 0 or libc.inotify_add_watch(fd, bytes(path), mask) < 0:
        raise OSError(ctypes.get_errno(), "inotify")
    return fd


class FileOpens:
    """The opens of one file, from the Linux side (inotify). Wine's server
    opens the file for every CreateFile of it, also for one that the sharing
    of a handle already open then refuses: each attempt of a launcher on a
    lock that another holds shows here."""
    IN_OPEN = 0x20

    def __init__(self, path):
        self.fd = inotify_watch(path, self.IN_OPEN)

    def forget(self):
        """Reads away the opens seen so far."""
        while select.select([self.fd], [], [], 0)[0]:
            os.read(self.fd, 65536)

    def wait(self, times, timeout, going=lambda: True):
        """Waits until opens were seen `times` times, one after another;
        False when the timeout ran out, or `going()` turned false, first.
        inotify folds an open into an unread one just like it, so the opens
        of one read may be one attempt or many; those of separate reads are
        separate attempts."""
        deadline = time.monotonic() + timeout
        while times > 0:
            if time.monotonic() > deadline or not going():
                return False
            if select.select([self.fd], [], [], 0.1)[0]:
                os.read(self.fd, 65536)
                times -= 1
        return True

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.fd)


class CreatedFiles:
    """The names of the files made in one folder while the context runs,
    in order, from the Linux side (inotify): every temporary file a writer
    makes is seen, however short its life."""
    IN_CREATE = 0x100
    EVENT = struct.Struct("iIII")

    def __init__(self, folder):
        self.fd = inotify_watch(folder, self.IN_CREATE)
        self.names, self.stopping = [], False
        self.thread = threading.Thread(target=self.read)

    def read(self):
        while True:
            if not select.select([self.fd], [], [], 0.1)[0]:
                if self.stopping:
                    return
                continue
            data = os.read(self.fd, 65536)
            at = 0
            while at < len(data):
                _, _, _, size = self.EVENT.unpack_from(data, at)
                at += self.EVENT.size
                self.names.append(data[at:at + size].rstrip(b"\0").decode("utf-8", "replace"))
                at += size

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping = True
        self.thread.join()
        os.close(self.fd)


class HostileTest(unittest.TestCase):

    def assertXLibBox(self, boxes, code, message, where):
        """One box: the xLib caption, the text "xLib EXCEPTION(<code>): " +
        message + " in [unknown] at <where> (line <n>)"."""
        self.assertEqual(len(boxes), 1, boxes)
        caption, text, _ = boxes[0]
        self.assertEqual(caption, CAPTION)
        head = b"xLib EXCEPTION(%d): " % code + message + b" in [unknown] at " + where + b" (line "
        self.assertTrue(text.startswith(head) and text.endswith(b")") and text[len(head):-1].isdigit(), text)

    def assertNoTempFiles(self, install):
        self.assertEqual([str(p) for p in install.root.rglob("*.part")], [])


class DeepLists(HostileTest):
    """A list nested deeper than 256 elements is refused before the parser
    sees it, exactly like a list that cannot be loaded: one box, nothing
    applied, the patcher started; the next re-run does the same."""

    def test_nesting_depth(self):
        # The list names bin\a.dll before the deep part; preUpd itself is
        # level 1, so n nested <d> elements make the list n + 1 deep.
        def nested(n, closed=True):
            return packages.file_list([b"bin\\a.dll"], after=b"<d>" * n + (b"</d>" * n if closed else b""))

        cases = [
            # name, list, refused
            ("256 deep", nested(255), False),
            ("257 deep", nested(256), True),
            ("7000 deep", nested(6999), True),
            # The parser recurses into every element it opens before it finds
            # the missing ends.
            ("7000 deep, never closed", nested(6999, closed=False), True),
            # Markup inside a comment opens no element.
            ("7000 deep inside a comment",
             packages.file_list([b"bin\\a.dll"], after=b"<!--" + b"<d>" * 6999 + b"-->"), False),
        ]
        for name, listing, refused in cases:
            with self.subTest(name):
                install = make_install("depth_" + name.replace(" ", "_").replace(",", ""),
                                       {"bin/a.dll": b"old"}, {"bin/a.zpk": packages.hand_package([(b"a.dll", b"new")])},
                                       listing)
                for run in (1, 2):
                    with self.subTest(run=run):
                        probe = rig.Probe(PROGRAMS, install.base, install.root, count=1, timeout=120) if refused else None
                        started = install.start(RERUN, timeout=120)
                        code, boxes = probe.finish() if probe else (None, [])
                        self.assertEqual(started.code, 0, started.output)
                        self.assertTrue(install.wait_for_patcher(run), install.log())
                        self.assertEqual(install.received()[run - 1], install.patcher_command_line(b"-url u1"))
                        if refused:
                            self.assertEqual(code, 0, boxes)
                            list_path = rig.wbytes(install.path("bin")) + b"\\preUpd.xml"
                            self.assertXLibBox(boxes, 1, "解析配置文件【".encode("gbk") + list_path +
                                               "】失败！".encode("gbk"), b"src/app/pre_update.cpp")
                            self.assertEqual(install.path("bin/a.dll").read_bytes(), b"old")
                            self.assertTrue(install.path("bin/a.zpk").is_file())
                        else:
                            # A box would hold the launcher: it ended, so there was none.
                            self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
                            self.assertFalse(install.path("bin/a.zpk").exists())
                            break


class BigPackage(HostileTest):

    def test_long_list_of_repeats_over_a_big_package(self):
        # 20000 small entries in one package; the list has 5000 lines naming
        # 2000 of them (each 2 or 3 times, spread out, in several spellings
        # of case). Reading the package's table for every line, or writing a
        # destination for every line, takes 10 minutes or more under Wine;
        # done once each, seconds. The bound leaves room for a loaded machine.
        entries = [(b"big.e%05d" % i, b"new %05d " % i + bytes([i % 251]) * (i % 64)) for i in range(20000)]
        listed = list(range(0, 20000, 10))  # 2000 destinations
        lines = []
        for round_ in range(3):
            for k, i in enumerate(listed):
                if round_ == 2 and k % 2:
                    continue
                name = b"bin\\big.e%05d" % i
                lines.append(name.upper() if round_ == 1 else name)
        self.assertEqual(len(lines), 5000)
        files = {"bin/big.e%05d" % i: b"old" for i in listed[::2]}  # half exist, half are new files
        files["bin/big.e00001"] = b"not listed"
        install = make_install("big_package", files, {"bin/big.zpk": packages.hand_package(entries)},
                               packages.file_list(lines))
        started = install.start(RERUN, timeout=400)
        print(f"\n  5000 lines over a package of 20000 entries: {started.seconds:.1f} s", file=sys.stderr)
        self.assertEqual(started.code, 0, started.output)
        self.assertLess(started.seconds, 300)
        self.assertTrue(install.wait_for_patcher(1), install.log())
        for i in listed:
            self.assertEqual(install.path("bin/big.e%05d" % i).read_bytes(), entries[i][1], i)
        self.assertEqual(install.path("bin/big.e00001").read_bytes(), b"not listed")
        self.assertFalse(install.path("bin/big.e00002").exists())
        self.assertFalse(install.path("bin/big.zpk").exists())
        self.assertNoTempFiles(install)


def race_install(name):
    """An install whose list names 48 destinations served by 6 packages;
    the first destination of 4 packages is about 1 MiB (incompressible), the
    rest a few KiB. Returns (install, {relative: (old, new)})."""
    versions, pkgs, listed = {}, {}, []
    for p in range(6):
        entries = []
        for f in range(8):
            size = (1 << 20) + 17 * p if f == 0 and p < 4 else 1000 + 513 * f + p
            relative = f"bin/p{p}.f{f}"
            versions[relative] = (os.urandom(size), os.urandom(size))
            entries.append((f"p{p}.f{f}".encode(), versions[relative][1]))
            listed.append(f"bin\\p{p}.f{f}".encode())
        pkgs[f"bin/p{p}.zpk"] = packages.hand_package(entries)
    install = make_install(name, {r: old for r, (old, _) in versions.items()}, pkgs, packages.file_list(listed))
    return install, versions


class TwoLaunchers(HostileTest):

    def test_two_reruns_released_by_one_exit(self):
        # The stand-in starts two launchers in re-run mode, waits until both
        # hold a handle to it (they wait for it then, patcher_standin.cpp),
        # and exits: both wake at once and race for one install. One applies
        # the list, the other waits for it and finds nothing left: every
        # destination is written once, by one of them.
        install, versions = race_install("race")
        command = '"{root}\\launcher.exe" "reRun prcId={pid} -rerun {pid} -url u1"'
        install.commands(1, [["waitparent"], ["start", command], ["start", command], ["opened", "2"]])
        probe = rig.Probe(PROGRAMS, install.base, install.root, count=1, timeout=300)
        with CreatedFiles(install.path("bin")) as created:
            started = install.start(b'{launcher} "-url u1"', timeout=120)
            self.assertEqual(started.code, 0, started.output)
            finished = wait_for_runs(install, 3, timeout=120)
        # A box would have held its launcher until the probe answered it:
        # with the stand-in's runs all over, every box is in.
        self.assertEqual(probe.stop(), [])
        self.assertTrue(finished, install.log())
        # Nothing but starts and ends: the stand-in's waits did not give up.
        self.assertEqual({line.split()[0] for line in install.log()}, {"start", "exit"}, install.log())
        received = install.received()
        self.assertEqual(len(received), 3, received)
        self.assertEqual(received[1:], [install.patcher_command_line(b"-url u1")] * 2)
        for relative, (old, new) in versions.items():
            content = install.path(relative).read_bytes()
            self.assertIn(content, (old, new), f"{relative} is neither version ({len(content)} bytes)")
            self.assertTrue(content == new, f"{relative} kept its old bytes")
        for p in range(6):
            self.assertFalse(install.path(f"bin/p{p}.zpk").exists(), p)
        self.assertFalse(install.path("bin/preUpd.lock").exists())
        self.assertNoTempFiles(install)
        # Temporary files are named "<destination>.<process id>-<n>.part":
        # one launcher wrote, and each destination once. Each launcher then
        # wrote its lines to the log, one after the other.
        parts = [name[:-len(".part")].rsplit(".", 1) for name in created.names
                 if name.endswith(".part") and not name.startswith("preUpd.log.")]
        log = install.path("bin/preUpd.log").read_bytes()
        self.assertEqual(log.count("启动器进程".encode("gbk")), 2, log.decode("gbk", "replace"))
        self.assertEqual(log.count("已更新 bin\\p".encode("gbk")), len(versions), log.decode("gbk", "replace"))
        self.assertEqual(len({part[1].split("-")[0] for part in parts}), 1, created.names)
        self.assertEqual(sorted(part[0] for part in parts), sorted(r.split("/")[1] for r in versions), created.names)

    def test_lock_held_by_another_process(self):
        # bin\preUpd.lock held open by another process, as a launcher in the
        # middle of its apply holds it: a re-run waits for it (at most 30 s),
        # then applies; when it is held longer, the re-run goes on without
        # applying and starts the patcher. The holder lets go when the test
        # says: in the first case once the re-run has been seen trying the
        # lock again and again (it waits) and has not given up (no log yet);
        # in the second only after the re-run has ended.
        busy = "另一个启动器正在应用更新列表，等待 30000 毫秒后仍未结束：本次未应用任何文件".encode("gbk")
        for name, released in [("released while the re-run waits", True), ("held until the re-run ends", False)]:
            with self.subTest(name):
                install = make_install("lock_" + name.replace(" ", "_"), {"bin/a.dll": b"old"},
                                       {"bin/a.zpk": packages.hand_package([(b"a.dll", b"new")])},
                                       packages.file_list([b"bin\\a.dll"]))
                lock = install.path("bin/preUpd.lock")
                lock.write_bytes(b"")
                runs = []
                rerun = threading.Thread(target=lambda: runs.append(install.start(RERUN, timeout=300)))
                with FileOpens(lock) as opens:
                    holder = rig.Holder(PROGRAMS, lock)
                    try:
                        self.assertTrue(holder.holding, "the holder did not open the lock file")
                        opens.forget()
                        rerun.start()
                        if released:
                            self.assertTrue(opens.wait(2, timeout=240, going=rerun.is_alive),
                                            "the re-run did not try the lock again and again")
                            self.assertFalse(install.path("bin/preUpd.log").exists(), "the re-run gave up already")
                            self.assertEqual(install.path("bin/a.dll").read_bytes(), b"old")
                            self.assertTrue(holder.holds())
                            self.assertEqual(holder.release(), 0)
                        rerun.join()
                        if not released:
                            self.assertTrue(holder.holds(), "the holder let go before the re-run ended")
                            self.assertEqual(holder.release(), 0)
                    finally:
                        holder.stop()
                        if rerun.ident:
                            rerun.join()
                self.assertTrue(runs, "the re-run's start failed")
                started = runs[0]
                print(f"\n  lock {name}: the re-run took {started.seconds:.1f} s", file=sys.stderr)
                self.assertEqual(started.code, 0, started.output)
                self.assertTrue(install.wait_for_patcher(1), install.log())
                self.assertEqual(install.received(), [install.patcher_command_line(b"-url u1")])
                self.assertEqual(install.path("bin/a.dll").read_bytes(), b"old" if not released else b"new")
                self.assertEqual(install.path("bin/a.zpk").is_file(), not released)
                # A wait that runs out is in the log, with what it waited for.
                log = install.path("bin/preUpd.log").read_bytes()
                self.assertEqual(busy in log, not released, log.decode("gbk", "replace"))
                if not released:
                    # It waited its 30 s (the run holds the wait), and then
                    # went on: well within the spawn's 300 s on any machine.
                    self.assertGreater(started.seconds, 29)
                    self.assertLess(started.seconds, 200)

    def test_a_box_holds_no_lock(self):
        # A re-run whose list cannot be loaded (an empty file) shows its box;
        # while nobody answers it, the next re-run with a good list applies at
        # once.
        install = make_install("box_lock", {"bin/a.dll": b"old"},
                               {"bin/a.zpk": packages.hand_package([(b"a.dll", b"new")])}, b"")
        lock = install.path("bin/preUpd.lock")
        # The first re-run's box stays until the probe below answers it.
        first = threading.Thread(target=install.start, args=(RERUN,), kwargs={"timeout": 600})
        first.start()
        try:
            # It writes its log, then gives up the lock (the file goes with its
            # last handle), then shows its box.
            deadline = time.monotonic() + 120
            while (not install.path("bin/preUpd.log").exists() or lock.exists()) and first.is_alive() and \
                    time.monotonic() < deadline:
                time.sleep(0.05)
            self.assertTrue(install.path("bin/preUpd.log").exists(), "the first re-run wrote no log")
            self.assertFalse(lock.exists(), "the first re-run kept the lock")
            install.path("bin/preUpd.xml").write_bytes(packages.file_list([b"bin\\a.dll"]))
            second = rig.spawn(PROGRAMS, RERUN.replace(b"{launcher}", install.launcher), install.base / "second",
                               timeout=120)
            print(f"\n  a re-run beside an unanswered box took {second.seconds:.1f} s", file=sys.stderr)
            self.assertEqual(second.code, 0, second.output)
            self.assertEqual(install.path("bin/a.dll").read_bytes(), b"new")
            self.assertNotIn("另一个启动器正在应用更新列表".encode("gbk"),
                             install.path("bin/preUpd.log").read_bytes())
            self.assertTrue(first.is_alive(), "the first re-run ended: it showed no box")
        finally:
            probe = rig.Probe(PROGRAMS, install.base, install.root, count=1, timeout=120)
            code, boxes = probe.finish()
            first.join()
        # The box that the first re-run showed all along.
        self.assertEqual(code, 0, boxes)
        self.assertXLibBox(boxes, 1, "解析配置文件【".encode("gbk") + rig.wbytes(install.path("bin")) +
                           b"\\preUpd.xml" + "】失败！".encode("gbk"), b"src/app/pre_update.cpp")


class LongCommandLines(HostileTest):
    """The patcher's command line is its path, a space and the argument text
    in double quotes: one the system cannot pass is shown in a box and the
    patcher is not started; one that just fits is passed whole."""

    def run_launcher(self, name, make_text, expect_box):
        """Starts the launcher with `{launcher} "<text>"`, the text made
        from the fresh install by `make_text` (paths differ per install)."""
        install = make_install(name, listing=rig.EMPTY_UPDATE_LIST)
        text = make_text(install)
        launcher_line = install.launcher + b' "' + text + b'"'
        self.assertLessEqual(len(launcher_line.decode("gbk")) + 1, MAX_UNITS, "the launcher's own line must fit")
        probe = rig.Probe(PROGRAMS, install.base, install.root, count=1, timeout=120) if expect_box else None
        started = install.start(launcher_line, timeout=120)
        code, boxes = probe.finish() if probe else (None, [])
        self.assertEqual(started.code, 0, started.output)
        # The launcher got its whole text.
        self.assertEqual(install.parameter_file(), text + b"\0")
        if expect_box:
            self.assertEqual(code, 0, boxes)
            self.assertXLibBox(boxes, 2, "启动更新程序【".encode("gbk") + install.patcher +
                               "】失败：命令行超过 32767 个字符，系统无法传递".encode("gbk"),
                               b"src/app/launch_sequence.cpp")
            # No patcher runs, and none ran: a stand-in writes what it
            # received first of all. In this order, one started just before
            # the launcher ended is caught either way.
            self.assertFalse(install.patcher_running(), "a patcher runs")
            self.assertEqual(install.received(), [])
        return install

    def test_first_start_whose_rebuilt_line_is_too_long(self):
        # The launcher's line is 10 units short of the limit; on a first
        # start the patcher's line adds "reRun prcId=<id> " and "-rerun <id> "
        # and a path 4 bytes longer: at least 25 more.
        def text(install):
            return b"-url " + b"x" * (MAX_UNITS - 1 - 10 - len(install.launcher + b' "-url "'))

        self.run_launcher("first_start_too_long", text, expect_box=True)

    def test_rerun_lines_at_the_limit(self):
        # In re-run mode with the marker given only as text, the argument
        # text passes unchanged: the patcher's line is the launcher's with a
        # path 4 bytes longer, so its length is known exactly.
        marker = b"reRun prcId=" + DEAD + b" -url "

        def filled(units):
            # A text that makes the patcher's line `units` long, its zero included.
            return lambda install: marker + b"y" * (units - 1 - len(install.patcher + b' "' + marker + b'"'))

        cases = [
            # name, text, too long
            ("patcher line of 32767 units", filled(MAX_UNITS), False),
            ("patcher line of 32768 units", filled(MAX_UNITS + 1), True),
            # 40000 bytes, but only 20000 UTF-16 units besides the rest.
            ("GBK text over 32767 bytes", lambda install: marker + "中".encode("gbk") * 20000, False),
        ]
        for name, make_text, too_long in cases:
            with self.subTest(name):
                install = self.run_launcher("rerun_" + name.replace(" ", "_"), make_text, too_long)
                text = install.parameter_file()[:-1]
                if not too_long:
                    self.assertTrue(install.wait_for_patcher(1), install.log())
                    self.assertEqual(install.received(), [install.patcher_command_line(text)])


if __name__ == "__main__":
    unittest.main(verbosity=2)

#!/usr/bin/python3
"""The package tool end to end: pack -> verify -> extract gives the same
bytes, packages made here by hand are read, every refusal exits 1 with its
message (the reader's own GBK text where the reader refuses), usage errors
exit 2, and stage lays packages and bin/preUpd.xml out for the launcher.

Run with --zpk=PATH, --hold-lock=PATH (zpk_hold_lock, a holder of an
install's stage lock) and --work=FOLDER; --emulator=RUNNER runs a Windows
build (through the project's Wine runner)."""

import argparse
import contextlib
import os
import random
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree
import zlib
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import wine_start  # noqa: E402
from package_format import HEADER, hand_package, parse_package  # noqa: E402

ARGS = None


def gbk(text):
    return text.encode("gbk")


def reader_open_text(path):
    return gbk("打开压缩包【") + path.encode() + gbk("】出错！")


def reader_parse_text(path, suffix):
    return gbk("解析压缩包【") + path.encode() + gbk(suffix)


class ZpkTest(unittest.TestCase):
    def setUp(self):
        os.makedirs(ARGS.work, exist_ok=True)
        self.dir = tempfile.mkdtemp(prefix="zpk", dir=ARGS.work)

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    # Runs zpk in the test folder; arguments are text or bytes.
    # address_space and file_size limit the process (native only): its
    # address space, and the length of any file it writes (a write beyond
    # fails as on a full disk).
    def zpk(self, *args, env=None, address_space=None, file_size=None, timeout=120):
        command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.zpk] + list(args)
        environment = dict(os.environ)
        environment["LANG"] = environment["LC_ALL"] = "C.UTF-8"
        if ARGS.emulator:
            environment.pop("LANG")
            environment.pop("LC_ALL")
        environment.update(env or {})

        def limit():
            import resource
            import signal
            if address_space:
                resource.setrlimit(resource.RLIMIT_AS, (address_space, address_space))
            if file_size:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (file_size, file_size))
        try:
            options = dict(cwd=self.dir, env=environment, timeout=timeout,
                           preexec_fn=limit if address_space or file_size else None)
            if ARGS.emulator:
                return wine_start.run(command, **options)
            return subprocess.run(command, capture_output=True, **options)
        except subprocess.TimeoutExpired:
            self.fail(f"zpk {args} still runs after {timeout} s")

    def zpk_peak(self, watch, *args):
        """Runs zpk as zpk() does, without limits, through peak_memory.py:
        the result and its peak resident memory in KiB. `watch` is a text
        of the arguments that no other process has: under Wine it finds the
        Windows program's process. A start-up loss is started again."""
        result_file = self.path("peak.txt")
        command = [sys.executable, str(Path(__file__).resolve().parent.parent / "support" / "peak_memory.py"),
                   result_file, watch] + ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.zpk] + list(args)
        environment = dict(os.environ)
        if not ARGS.emulator:
            environment["LANG"] = environment["LC_ALL"] = "C.UTF-8"
        run = wine_start.run if ARGS.emulator else lambda c, **o: subprocess.run(c, capture_output=True, **o)
        result = run(command, cwd=self.dir, env=environment, stdin=subprocess.DEVNULL, timeout=600)
        with open(result_file) as f:
            peak = int(f.read().split()[1])
        return result, peak

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, relative, data):
        full = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data)
        return relative

    def read(self, relative):
        with open(self.path(*relative.split("/")), "rb") as f:
            return f.read()

    def assertExit(self, result, code, stderr_has=None):
        self.assertEqual(result.returncode, code, result.stderr.decode("gbk", "replace"))
        if stderr_has is not None:
            self.assertIn(stderr_has, result.stderr)

    def sample_files(self):
        rng = random.Random(7)
        files = {
            "random.bin": bytes(rng.getrandbits(8) for _ in range(200000)),
            "text.txt": b"".join(b"line %d\n" % i for i in range(100000)),
            "one.byte": b"x",
            "中文.txt": gbk("中文内容"),
        }
        for name, data in files.items():
            self.write(name, data)
        return files

    def test_round_trip_at_every_level_and_thread_count(self):
        files = self.sample_files()
        for options in (["-0"], ["--level=9", "-j", "3"], ["-l", "1", "--jobs=1"]):
            with self.subTest(options=options):
                result = self.zpk("pack", *options, "out.zpk", *files)
                self.assertExit(result, 0)
                self.assertEqual(result.stderr, b"")
                dir_mode, entries = parse_package(self.read("out.zpk"))
                self.assertEqual(dir_mode, 1)
                self.assertEqual([name for name, _ in entries], [gbk(name) for name in files])
                self.assertEqual([data for _, data in entries], list(files.values()))

                self.assertExit(self.zpk("verify", "out.zpk"), 0)
                shutil.rmtree(self.path("x"), ignore_errors=True)
                self.assertExit(self.zpk("extract", "out.zpk", "-C", "x"), 0)
                for name, data in files.items():
                    self.assertEqual(self.read("x/" + name), data, name)

        listing = self.zpk("list", "out.zpk")
        self.assertExit(listing, 0)
        self.assertIn(b"200000", listing.stdout)
        self.assertIn(gbk("中文.txt"), listing.stdout)

    def test_pack_options_names_and_dir_mode(self):
        self.write("a.txt", b"alpha")
        self.write("b.txt", b"beta")
        self.assertExit(self.zpk("pack", "--dir-mode", "0", "p.zpk", "-n", "First.DLL", "a.txt", "b.txt"), 0)
        dir_mode, entries = parse_package(self.read("p.zpk"))
        self.assertEqual(dir_mode, 0)
        self.assertEqual(entries, [(b"First.DLL", b"alpha"), (b"b.txt", b"beta")])
        # extract finds names whatever their case, and only those asked for,
        # and writes them as they were packed
        self.assertExit(self.zpk("extract", "p.zpk", "-C", "one", "FIRST.dll"), 0)
        self.assertEqual(os.listdir(self.path("one")), ["First.DLL"])
        self.assertEqual(self.read("one/First.DLL"), b"alpha")
        self.assertExit(self.zpk("extract", "p.zpk", "-C", "two", "nope.dll"), 1, b"nope.dll")
        self.assertFalse(os.path.exists(self.path("two")))

    def test_pack_refusals(self):
        self.write("a.txt", b"alpha")
        self.write("A.TXT.bak", b"other")
        self.write("empty.txt", b"")
        os.makedirs(self.path("folder"))
        cases = [
            (["empty.txt"], b"empty"),
            (["a.txt", "-n", "a.TXT", "A.TXT.bak"], b"the same to the reader"),
            (["-n", "n" * 128, "a.txt"], b"127"),
            (["-n", "sub/a.txt", "a.txt"], b"plain Windows file name"),
            (["-n", "..", "a.txt"], b"plain Windows file name"),
            (["folder"], b"folder"),
            (["missing.txt"], b"cannot open"),
        ]
        for files, message in cases:
            with self.subTest(files=files):
                self.assertExit(self.zpk("pack", "bad.zpk", *files), 1, message)
                self.assertFalse(os.path.exists(self.path("bad.zpk")))
        self.assertExit(self.zpk("pack", "-n", "n" * 127, "ok.zpk", "a.txt"), 0)

    # Sparse files, so this stays quick: sizes measured in 32 bits would
    # take 4 GiB + 100 bytes for 100 and 5 GiB for 1 GiB.
    def test_files_beyond_what_a_package_holds_are_refused_not_cut(self):
        for length in (4 * 2**30 + 100, 5 * 2**30):
            with self.subTest(length=length):
                self.write("big.bin", b"head")
                os.truncate(self.path("big.bin"), length)
                self.assertExit(self.zpk("pack", "bad.zpk", "big.bin"), 1, b"too large for a package")
                self.assertFalse(os.path.exists(self.path("bad.zpk")))
                os.makedirs(self.path("install"), exist_ok=True)
                os.makedirs(self.path("new"), exist_ok=True)
                os.replace(self.path("big.bin"), self.path("new", "big.bin"))
                self.assertExit(self.zpk("stage", "install", "new"), 1, b"too large for a package")
                self.assertEqual(os.listdir(self.path("install")), [])
                os.remove(self.path("new", "big.bin"))
        # A valid package with 4 GiB of junk behind it: its size is not the
        # header's, whatever 32 bits of it say.
        self.write("a.txt", b"alpha")
        self.assertExit(self.zpk("pack", "junk.zpk", "a.txt"), 0)
        os.truncate(self.path("junk.zpk"), os.path.getsize(self.path("junk.zpk")) + 4 * 2**30)
        for command in (["verify", "junk.zpk"], ["list", "junk.zpk"], ["extract", "junk.zpk", "-C", "out"]):
            with self.subTest(command=command[0]):
                self.assertExit(self.zpk(*command), 1, reader_parse_text("junk.zpk", "】出错:包头无效"))
        self.assertFalse(os.path.exists(self.path("out", "a.txt")))

    def test_pack_onto_its_own_input_keeps_it_unless_written_whole(self):
        data = random.Random(11).randbytes(300000)
        cases = [("read-only", {}, b"read-only")]
        if not ARGS.emulator:  # Wine's server would inherit the limit
            cases.append(("file size limit", {"file_size": 100000}, b"cannot write"))
        for what, limits, message in cases:
            with self.subTest(what):
                self.write("self.bin", data)
                if what == "read-only":
                    os.chmod(self.path("self.bin"), 0o444)
                self.assertExit(self.zpk("pack", "self.bin", "self.bin", **limits), 1, message)
                os.chmod(self.path("self.bin"), 0o644)
                self.assertEqual(self.read("self.bin"), data)
                self.assertEqual(os.listdir(self.dir), ["self.bin"])
        self.assertExit(self.zpk("pack", "self.bin", "self.bin"), 0)
        self.assertEqual(parse_package(self.read("self.bin"))[1], [(b"self.bin", data)])
        self.assertEqual(os.listdir(self.dir), ["self.bin"])

    def test_usage_errors_exit_2_on_stderr(self):
        for args in ([], ["bogus"], ["pack"], ["pack", "only.zpk"], ["pack", "--bogus", "o.zpk", "a"],
                     ["pack", "-l", "10", "o.zpk", "a"], ["pack", "--dir-mode=x", "o.zpk", "a"],
                     ["pack", "o.zpk", "a", "-n"], ["list"], ["list", "a", "b"], ["verify"],
                     ["extract"], ["extract", "p.zpk", "-C"], ["stage", "one"], ["stage", "-j", "0", "a", "b"]):
            with self.subTest(args=args):
                result = self.zpk(*args)
                self.assertExit(result, 2)
                self.assertEqual(result.stdout, b"")
                self.assertIn(b"zpk: ", result.stderr)
                self.assertIn(b"--help", result.stderr)

    def test_help(self):
        for args in (["--help"], ["help"], ["pack", "--help"], ["help", "stage"]):
            with self.subTest(args=args):
                result = self.zpk(*args)
                self.assertExit(result, 0)
                self.assertIn(b"Usage", result.stdout)
        self.assertIn(b"zpk stage", self.zpk("--help").stdout)

    def test_names_are_listed_and_extracted_as_packed(self):
        # The reader finds names by a fold of A-Z that also changes the second
        # byte of a GBK character: 機 (99 43) would become 檆 (99 63). What is
        # shown and written is the name as packed.
        files = {"機.dat": b"machine", "Readme.TXT": b"read me", "说明.txt": gbk("说明")}
        for name, data in files.items():
            self.write("in/" + name, data)
        self.write("hand.zpk", hand_package([(gbk(n), d, {}) for n, d in files.items()]))
        made = ("pack", "packed.zpk", *("in/" + n for n in files))
        for package, make in (("packed.zpk", made), ("hand.zpk", None)):
            with self.subTest(package=package):
                if make:
                    self.assertExit(self.zpk(*make), 0)
                self.assertEqual([n for n, _ in parse_package(self.read(package))[1]], [gbk(n) for n in files])
                listing = self.zpk("list", package)
                self.assertExit(listing, 0)
                shown = [line.split(b"  ")[-1] for line in listing.stdout.splitlines()[2:-1]]
                self.assertEqual(shown, [gbk(n) for n in files])
                self.assertExit(self.zpk("verify", package), 0)
                shutil.rmtree(self.path("out"), ignore_errors=True)
                self.assertExit(self.zpk("extract", package, "-C", "out"), 0)
                self.assertEqual(self.tree("out"), files)
                # a name asked for in another case still writes the packed one
                shutil.rmtree(self.path("one"), ignore_errors=True)
                self.assertExit(self.zpk("extract", package, "-C", "one", "README.txt", "機.DAT"), 0)
                self.assertEqual(self.tree("one"), {"機.dat": b"machine", "Readme.TXT": b"read me"})

    def test_faults_report_the_readers_own_text(self):
        good = (b"good.txt", b"fine", {})
        hello = zlib.compress(b"hello")
        # Large enough for extract to inflate it whole, and damaged midway.
        text = b"".join(b"line %d\n" % i for i in range(400000))
        stored = bytearray(zlib.compress(text))
        stored[len(stored) // 2] ^= 0x10
        cases = [
            ("missing.zpk", None, reader_open_text("missing.zpk")),
            ("short.zpk", hand_package([good])[:43], reader_parse_text("short.zpk", "】出错:文件尺寸太小，没有包头信息")),
            ("size.zpk", hand_package([good]) + b"!", reader_parse_text("size.zpk", "】出错:包头无效")),
            ("table.zpk", hand_package([good], table=b"junk"), reader_parse_text("table.zpk", "】出错：压缩失败")),
            ("corrupt.zpk", hand_package([good, (b"e", b"hello", {"stored": hello[:3] + b"\xff" + hello[4:]})]),
             gbk("压缩失败")),
            ("short_entry.zpk", hand_package([good, (b"e", b"hello", {"size": 6})]), gbk("压缩失败")),
            ("corrupt_large.zpk", hand_package([good, (b"e", text, {"stored": bytes(stored)})]), gbk("压缩失败")),
            ("claim.zpk", hand_package([good, (b"e", b"hello", {"size": 0xFFFFFFFF})]), gbk("压缩失败")),
            ("empty_entry.zpk", hand_package([good, (b"e", b"hello", {"size": 0})]), gbk("目标数据缓存大小无效")),
            ("range.zpk", hand_package([good, (b"e", b"hello", {"offset": 1 << 20})]), b"runs past the end"),
            ("stored0.zpk", hand_package([good, (b"e", b"hello", {"storedSize": 0})]), b"stored size is 0"),
        ]
        for name, data, text in cases:
            with self.subTest(package=name):
                if data is not None:
                    self.write(name, data)
                self.assertExit(self.zpk("verify", name), 1, text)
                self.assertExit(self.zpk("extract", name, "-C", "out"), 1, text)
        # An offset that puts the data beyond 4 GiB is shown as the record
        # makes it, not held to 32 bits.
        far = hand_package([good, (b"e", b"hello", {"offset": 0xFFFFFFF0})])
        self.write("far.zpk", far)
        table_stored = HEADER.unpack(far[:44])[-2]  # tableStoredSize
        self.assertExit(self.zpk("verify", "far.zpk"), 1,
                        b"bytes at %d) runs past the end" % (44 + table_stored + 0xFFFFFFF0))
        # A truncated prefix of a real package: always refused, never a crash.
        self.sample_files()
        self.assertExit(self.zpk("pack", "whole.zpk", "text.txt", "one.byte"), 0)
        whole = self.read("whole.zpk")
        for length in sorted({0, 1, 43, 44, 45, 60, len(whole) // 2, len(whole) - 1}):
            self.write("cut.zpk", whole[:length])
            result = self.zpk("verify", "cut.zpk")
            self.assertExit(result, 1)
            self.assertIn(gbk("压缩包【cut.zpk】出错"), result.stderr)

    def test_records_sharing_stored_bytes_are_refused_by_every_command(self):
        # Two records of one stream: refused whole at the load with the
        # reader's own text, before anything is inflated or written.
        data = b"shared " * 1000
        self.write("shared.zpk", hand_package([(b"a.txt", data), (b"b.txt", data, {"offset": 0})]))
        text = reader_parse_text("shared.zpk", "】出错：包里的记录数据相互重叠")
        for command in (["list", "shared.zpk"], ["verify", "shared.zpk"], ["extract", "shared.zpk", "-C", "out"]):
            with self.subTest(command=command[0]):
                result = self.zpk(*command)
                self.assertExit(result, 1, text)
                self.assertEqual(result.stdout, b"")
        self.assertFalse(os.path.exists(self.path("out", "a.txt")))
        # The same entries, each with its own stream, are read.
        self.write("sound.zpk", hand_package([(b"a.txt", data), (b"b.txt", data)]))
        self.assertExit(self.zpk("verify", "sound.zpk"), 0)

    def test_each_entry_fault_is_its_own(self):
        # An entry whose fault has a reader text, then one whose fault has
        # none: each line tells its own entry's fault, never the one before.
        hello = zlib.compress(b"hello")
        data = hand_package([(b"good.txt", b"fine", {}), (b"a", b"hello", {"stored": b"plain bytes"}),
                             (b"b", b"hello", {"offset": 1 << 20})])
        self.write("two.zpk", data)
        table_stored = HEADER.unpack(data[:44])[8]
        expected = [gbk("zpk: two.zpk: entry a: 压缩失败"),
                    b"zpk: two.zpk: entry b: its stored data (%d bytes at %d) runs past the end of the package"
                    b" (%d bytes)" % (len(hello), 44 + table_stored + (1 << 20), len(data))]
        for command in (["verify", "two.zpk"], ["extract", "two.zpk", "-C", "out"]):
            with self.subTest(command=command[0]):
                result = self.zpk(*command)
                self.assertExit(result, 1)
                self.assertEqual([line for line in result.stderr.splitlines() if b": entry " in line], expected)
        self.assertEqual(os.listdir(self.path("out")), ["good.txt"])

    def test_size_claims_within_an_address_space_limit(self):
        if not ARGS.limit_memory:
            self.skipTest("needs a native build without sanitizers")
        limit = 1 << 30
        # A claim that deflate cannot meet is refused before anything of its
        # size is allocated: the inflate text, not the allocation's.
        self.write("claim.zpk", hand_package([(b"good.txt", b"fine", {}),
                                              (b"e", b"hello", {"size": 0xFFFFFFFF})]))
        result = self.zpk("verify", "claim.zpk", address_space=limit)
        self.assertExit(result, 1, gbk("压缩失败"))
        self.assertNotIn(gbk("目标数据缓存大小无效"), result.stderr)
        # A claim that deflate could meet but memory cannot: verify inflates a
        # piece at a time, so the claim costs no memory, and the junk fails
        # as junk; the other entries still read.
        junk = random.Random(3).randbytes(2 << 20)
        self.write("big.zpk", hand_package([(b"good.txt", b"fine", {}),
                                            (b"e", b"", {"stored": junk, "size": 2000 << 20})]))
        result = self.zpk("verify", "big.zpk", address_space=limit)
        self.assertExit(result, 1, b"entry e: " + gbk("压缩失败"))
        self.assertIn(b"1 of 2 entries", result.stderr)

    def test_duplicate_names_verify_with_a_warning(self):
        self.write("dup.zpk", hand_package([(b"A.txt", b"first", {}), (b"a.TXT", b"second", {})]))
        result = self.zpk("verify", "dup.zpk")
        self.assertExit(result, 0, b"entries A.txt and a.TXT are one name to the reader")
        listing = self.zpk("list", "dup.zpk")
        rows = [line.split() for line in listing.stdout.splitlines()[2:]]
        self.assertEqual([(row[0], row[-1]) for row in rows], [(b"5", b"A.txt"), (b"6", b"a.TXT"), (b"11", b"(total)")])
        result = self.zpk("extract", "dup.zpk", "-C", "out")
        self.assertExit(result, 0, b"entries A.txt and a.TXT are one file; only the later one is written")
        self.assertEqual(self.tree("out"), {"a.TXT": b"second"})  # the later record, as the launcher reads it

    # Pairs that differ only in case beyond A-Z: one file on Windows, two
    # files elsewhere, where the file system tells them apart.
    ONE_FILE_ON_WINDOWS = [("Ａ.txt", "ａ.txt"), ("Σ.txt", "σ.txt"), ("Д.txt", "д.txt")]

    def test_names_that_are_one_file_on_windows_are_refused_by_pack_and_stage(self):
        windows = bool(ARGS.emulator)
        for first, second in self.ONE_FILE_ON_WINDOWS + [("Ab.txt", "aB.txt")]:
            one_file = windows or first.encode().lower() == second.encode().lower()  # A-Z only
            with self.subTest(pack=(first, second)):
                self.write("in/" + first, b"first")
                self.write("in/x/" + second, b"second")
                result = self.zpk("pack", "p.zpk", "in/" + first, "in/x/" + second)
                if one_file:
                    self.assertExit(result, 1, gbk(first))
                    self.assertIn(gbk(second), result.stderr)
                    self.assertFalse(os.path.exists(self.path("p.zpk")))
                else:
                    self.assertExit(result, 0)
                    self.assertEqual(parse_package(self.read("p.zpk"))[1],
                                     [(gbk(first), b"first"), (gbk(second), b"second")])
                    os.remove(self.path("p.zpk"))
                shutil.rmtree(self.path("in"))
            with self.subTest(stage=(first, second)):
                shutil.rmtree(self.path("install"), ignore_errors=True)
                os.makedirs(self.path("install"))
                self.write("new/bin/" + first, b"first")
                self.write("new/bin/" + second, b"second")
                result = self.zpk("stage", "install", "new")
                if one_file:
                    self.assertExit(result, 1, gbk("bin\\" + first))
                    self.assertIn(gbk("bin\\" + second) + b" are one file in the install", result.stderr)
                    self.assertEqual(os.listdir(self.path("install")), [])
                else:
                    self.assertExit(result, 0, b"")
                    self.assertIn(b"staged 2 files in 2 packages", result.stdout)
                shutil.rmtree(self.path("new"))

    def test_stage_shares_a_package_between_names_that_are_one_file(self):
        # Destinations A.dll and a.exe both find their package at a.zpk,
        # whatever its case: one package, named after the first. 機.dll and
        # 檆.exe are different files, and so are their packages, though the
        # reader's fold takes them for one name.
        windows = bool(ARGS.emulator)
        cases = [(("A.dll", "a.exe"), ["A.zpk"]),
                 (("Ａ.dll", "ａ.exe"), ["Ａ.zpk"] if windows else ["Ａ.zpk", "ａ.zpk"]),
                 (("機.dll", "檆.exe"), ["機.zpk", "檆.zpk"])]
        for names, packages in cases:
            with self.subTest(names=names):
                shutil.rmtree(self.path("install"), ignore_errors=True)
                shutil.rmtree(self.path("new"), ignore_errors=True)
                os.makedirs(self.path("install"))
                for name in names:
                    self.write("new/bin/" + name, name.encode())
                result = self.zpk("stage", "install", "new")
                self.assertExit(result, 0)
                self.assertIn(b"staged 2 files in %d package" % len(packages), result.stdout)
                self.assertEqual(sorted(os.listdir(self.path("install", "bin"))), sorted(packages + ["preUpd.xml"]))
                entries = [entry for package in packages
                           for entry in parse_package(self.read("install/bin/" + package))[1]]
                self.assertEqual(sorted(entries), sorted((gbk(n), n.encode()) for n in names))

    def test_extract_of_names_that_are_one_file_is_the_same_whatever_the_threads(self):
        # A package the tool would not make: on Windows each pair is one file,
        # and the later record of it is written, the earlier told and left out.
        windows = bool(ARGS.emulator)
        entries = [(b"A.txt", b"A first"), (gbk("中文.txt"), b"chinese")]
        expected = {"中文.txt": b"chinese", "a.TXT": b"a second"}
        for n, (first, second) in enumerate(self.ONE_FILE_ON_WINDOWS):
            entries += [(gbk(first), b"first %d" % n), (b"f%d.bin" % n, os.urandom(50000)),
                        (gbk(second), b"second %d" % n)]
            expected[second] = b"second %d" % n
            expected["f%d.bin" % n] = entries[-2][1]
            if not windows:
                expected[first] = b"first %d" % n
        entries.append((b"a.TXT", b"a second"))
        self.write("pairs.zpk", hand_package(entries))
        for jobs in ("1", "2", "8"):
            for run in range(3):
                with self.subTest(jobs=jobs, run=run):
                    shutil.rmtree(self.path("out"), ignore_errors=True)
                    result = self.zpk("extract", "pairs.zpk", "-j", jobs, "-C", "out")
                    self.assertExit(result, 0, b"entries A.txt and a.TXT are one file")
                    self.assertIn(b"extracted %d entries" % len(expected), result.stdout)
                    self.assertEqual(self.tree("out"), expected)
                    for first, second in self.ONE_FILE_ON_WINDOWS:
                        told = b"entries " + gbk(first) + b" and " + gbk(second) + b" are one file"
                        self.assertEqual(told in result.stderr, windows)

    def test_extract_never_writes_outside_its_folder(self):
        bad = [b"../evil.txt", b"..", b".", b"sub/x.txt", b"sub\\x.txt", b"C:x.txt", b"/abs.txt",
               b"\\abs.txt", b"a\nb.txt", b"q?.txt"]
        entries = [(name, b"bad", {}) for name in bad] + [(b"ok.txt", b"good", {}), (gbk("乗.txt"), b"5c", {})]
        self.write("evil.zpk", hand_package(entries))
        result = self.zpk("extract", "evil.zpk", "-C", "inside/deeper")
        self.assertExit(result, 1, b"plain Windows file name")
        os.makedirs(self.path("inside"), exist_ok=True)
        written = sorted(os.path.relpath(os.path.join(root, f), self.dir)
                         for root, _, names in os.walk(self.dir) for f in names)
        # The GBK character 乗 ends in byte 0x5C, the backslash: still one file.
        self.assertEqual(written, sorted(["evil.zpk", os.path.join("inside", "deeper", "ok.txt"),
                                          os.path.join("inside", "deeper", "乗.txt")]))
        self.assertEqual(self.read("inside/deeper/乗.txt"), b"5c")

    def files_under(self, relative):
        top = self.path(relative)
        return sorted(os.fsencode(os.path.relpath(os.path.join(root, f), top))
                      for root, _, names in os.walk(top) for f in names)

    def test_names_windows_would_change_are_refused_everywhere(self):
        # Windows opens a device for a device name whatever its extension,
        # drops a trailing dot or blank, and reads a GBK lead byte followed
        # by '/' as a byte and a separator.
        refused = [b"nul.txt", b"AUX.dll", b"com1.txt", b"Lpt9", b"nul.tar.gz", b"con .log", b"a.txt.", b"b.txt "]
        allowed = [b"con1.txt", b"com0.txt", b"lpt10.txt", b"nullx.txt", b"auxiliary.dll"]
        self.write("p.zpk", hand_package([(name, b"x", {}) for name in refused + [b"\x81/x.txt"] + allowed]))
        # With bytes for names (no UTF-8 locale), the lead byte reaches the file system natively too.
        result = self.zpk("extract", "p.zpk", "-C", "out", env={"LANG": "C", "LC_ALL": "C"})
        self.assertExit(result, 1)
        for name in refused + [b"\x81/x.txt"]:
            self.assertIn(b"entry " + name + b": refused: an entry name must be a plain Windows file name",
                          result.stderr)
        self.assertEqual(self.files_under("out"), sorted(allowed))

        self.write("a.txt", b"alpha")
        for name in refused:
            with self.subTest(pack=name):
                self.assertExit(self.zpk("pack", "bad.zpk", "-n", name, "a.txt"), 1, b"plain Windows file name")
                self.assertFalse(os.path.exists(self.path("bad.zpk")))
        os.makedirs(self.path("install"))
        for name in [b"nul.txt", b"AUX.dll", b"sub/com1.txt", b"lpt1/a.txt"]:
            with self.subTest(stage=name):
                shutil.rmtree(self.path("new"), ignore_errors=True)
                self.write("new/fine.dll", b"fine")
                self.write("new/" + name.decode(), b"data")
                self.assertExit(self.zpk("stage", "install", "new"), 1, b"cannot be a file name on Windows")
                self.assertEqual(os.listdir(self.path("install")), [])

    def test_inputs_that_are_no_regular_files_are_refused_without_waiting(self):
        # Opening a FIFO waits for a writer and reading it for data; Wine
        # shows a FIFO as a pipe. A device is no package or entry either.
        os.mkfifo(self.path("fifo.zpk"))
        self.write("a.txt", b"alpha")
        for path in ["fifo.zpk", "NUL" if ARGS.emulator else "/dev/null"]:
            for args in (["pack", "out.zpk", "a.txt", "-n", "b.txt", path], ["list", path], ["verify", path],
                         ["extract", path, "-C", "out"]):
                with self.subTest(args=args):
                    result = self.zpk(*args, timeout=20)
                    self.assertExit(result, 1, path.encode() + b": is not a regular file")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.txt", "fifo.zpk"])

    def test_extract_writes_many_entries_whole_and_tells_faults_in_order(self):
        # More entries than writer threads, one of them over several inflate
        # pieces, with refused names among them.
        entries, bad = [], []
        for n in range(40):
            if n % 9 == 4:
                bad.append(b"bad%02d?.txt" % n)
                entries.append((bad[-1], b"x", {}))
            else:
                entries.append((b"f%02d.bin" % n, os.urandom(997 * n + 1), {}))
        entries.append((b"big.bin", os.urandom(3 * 1024 * 1024 + 5), {}))
        self.write("many.zpk", hand_package(entries))
        result = self.zpk("extract", "many.zpk", "-C", "out")
        self.assertExit(result, 1, b"plain Windows file name")
        shown = [result.stderr.find(b"entry " + name + b":") for name in bad]
        self.assertNotIn(-1, shown)
        self.assertEqual(shown, sorted(shown))
        good = [(name, data) for name, data, _ in entries if name not in bad]
        self.assertEqual(self.files_under("out"), sorted(name for name, _ in good))
        for name, data in good:
            self.assertEqual(self.read("out/" + name.decode()), data, name)

    def test_extract_keeps_files_it_cannot_replace(self):
        self.write("p.zpk", hand_package([(b"a.txt", b"new a"), (b"b.txt", b"new b")]))
        self.write("out/a.txt", b"old a")
        os.chmod(self.path("out", "a.txt"), 0o444)
        self.write("out/b.txt", b"old b")
        result = self.zpk("extract", "p.zpk", "-C", "out")
        os.chmod(self.path("out", "a.txt"), 0o644)
        separator = b"\\" if ARGS.emulator else os.sep.encode()
        self.assertExit(result, 1, b"entry a.txt: out" + separator + b"a.txt is read-only")
        self.assertEqual(self.read("out/a.txt"), b"old a")
        self.assertEqual(self.read("out/b.txt"), b"new b")
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["a.txt", "b.txt"])

    def test_extract_replaces_links_never_writes_through_them(self):
        self.write("outside/victim.txt", b"keep")
        os.makedirs(self.path("outside", "folder"))
        os.makedirs(self.path("out"))
        links = {"a.txt": "../outside/victim.txt", "b.txt": self.path("outside", "folder"),
                 "c.txt": "../outside/missing.txt"}
        for name, target in links.items():
            os.symlink(target, self.path("out", name))
        self.write("p.zpk", hand_package([(name.encode(), b"new " + name.encode(), {}) for name in links]))
        result = self.zpk("extract", "p.zpk", "-C", "out")
        # A link to a folder is taken for that folder (as Windows shows it),
        # which no file replaces; the link stays.
        separator = b"\\" if ARGS.emulator else os.sep.encode()
        self.assertExit(result, 1, b"entry b.txt: out" + separator + b"b.txt is a folder")
        self.assertTrue(os.path.islink(self.path("out", "b.txt")))
        for name in ("a.txt", "c.txt"):
            self.assertFalse(os.path.islink(self.path("out", name)), name)
            self.assertEqual(self.read("out/" + name), b"new " + name.encode())
        self.assertEqual(self.read("outside/victim.txt"), b"keep")
        self.assertEqual(sorted(os.listdir(self.path("outside"))), ["folder", "victim.txt"])
        self.assertEqual(os.listdir(self.path("outside", "folder")), [])

    def test_stage_lays_packages_beside_destinations(self):
        files = {
            "bin/a.dll": b"new a.dll" * 100,
            "bin/a.exe": b"new a.exe",
            "bin/sub/x.txt": b"x",
            "data/中文 & 'q'.dat": gbk("数据"),
            "game.exe": b"game",
        }
        for name, data in files.items():
            self.write("new/" + name, data)
        os.makedirs(self.path("install", "bin"))
        self.write("install/bin/a.dll", b"old")
        result = self.zpk("stage", "-j", "2", "install", "new")
        self.assertExit(result, 0)

        packages = {"bin/a.zpk": ["a.dll", "a.exe"], "bin/sub/x.zpk": ["x.txt"],
                    "data/中文 & 'q'.zpk": ["中文 & 'q'.dat"], "game.zpk": ["game.exe"]}
        for package, names in packages.items():
            folder = os.path.dirname(package)
            _, entries = parse_package(self.read("install/" + package))
            self.assertEqual(entries, [(gbk(n), files[(folder + "/" if folder else "") + n]) for n in names])
            self.assertExit(self.zpk("verify", "install/" + package), 0)
        self.assertEqual(self.read("install/bin/a.dll"), b"old")

        text = self.read("install/bin/preUpd.xml")
        self.assertTrue(text.startswith(b'<?xml version="1.0"'))
        # expat reads no GBK: parse the decoded text without its declaration.
        declaration, body = text.decode("gbk").split("\n", 1)
        self.assertEqual(declaration, '<?xml version="1.0" encoding="GBK"?>')
        root = ElementTree.fromstring(body)
        lists = root.findall("flist")
        self.assertEqual(len(lists), 1)
        destinations = [element.get("dstPath") for element in lists[0].findall("file")]
        self.assertEqual(sorted(destinations), sorted(name.replace("/", "\\") for name in files))
        self.assertIn(gbk("data\\中文 &amp; &apos;q&apos;.dat"), text)

    def listed(self, install):
        text = self.read(install + "/bin/preUpd.xml").decode("gbk").split("\n", 1)[1]
        return sorted(e.get("dstPath") for e in ElementTree.fromstring(text).find("flist").findall("file"))

    def test_stage_changed_stages_only_what_differs(self):
        new = {"bin/a.dll": b"same", "bin/a.exe": b"same too", "bin/b.dll": b"1234",
               "bin/c.dll": b"longer now", "bin/d.dll": b"new file", "e.dat": b"new too"}
        installed = {"bin/a.dll": b"same", "bin/a.exe": b"same too", "bin/b.dll": b"1235",
                     "bin/c.dll": b"short"}
        for name, data in new.items():
            self.write("new/" + name, data)
        for name, data in installed.items():
            self.write("install/" + name, data)
        result = self.zpk("stage", "--changed", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"staged 4 files in 4 packages; skipped 2 unchanged", result.stdout)
        self.assertEqual(self.listed("install"), ["bin\\b.dll", "bin\\c.dll", "bin\\d.dll", "e.dat"])
        self.assertFalse(os.path.exists(self.path("install", "bin", "a.zpk")))
        _, entries = parse_package(self.read("install/bin/b.zpk"))
        self.assertEqual(entries, [(b"b.dll", b"1234")])

        # Nothing changed: a list that names nothing; without the option,
        # everything is staged as before.
        for name, data in new.items():
            self.write("install/" + name, data)
        result = self.zpk("stage", "--changed", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"staged 0 files in 0 packages; skipped 6 unchanged", result.stdout)
        self.assertEqual(self.listed("install"), [])
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"staged 6 files in 5 packages; wrote", result.stdout)
        self.assertNotIn(b"skipped", result.stdout)
        self.assertEqual(len(self.listed("install")), 6)

    def test_stage_removes_the_packages_its_earlier_list_named_and_the_new_one_does_not(self):
        for name in ("bin/a.dll", "bin/a.exe", "bin/b.dll", "c/d.dat", "e.txt"):
            self.write("new/" + name, b"first " + name.encode())
        self.write("install/bin/a.dll", b"old")
        self.assertExit(self.zpk("stage", "install", "new"), 0)
        # bin\a.dll and c\d.dat are now as staged and e.txt no longer
        # staged: only bin\a.exe (sharing bin\a.zpk with a.dll) and
        # bin\b.dll stay listed.
        self.write("install/bin/a.dll", b"first bin/a.dll")
        self.write("install/c/d.dat", b"first c/d.dat")
        os.remove(self.path("new", "e.txt"))
        self.write("new/bin/b.dll", b"second")
        result = self.zpk("stage", "--changed", "install", "new")
        self.assertExit(result, 0)
        self.assertEqual(sorted(result.stdout.splitlines()[:2]),
                         [b"removed c\\d.zpk: the list no longer names it",
                          b"removed e.zpk: the list no longer names it"])
        self.assertIn(b"staged 2 files in 2 packages; skipped 2 unchanged", result.stdout)
        self.assertEqual(self.listed("install"), ["bin\\a.exe", "bin\\b.dll"])
        self.assertEqual(sorted(p for p in self.tree("install") if p.endswith(".zpk")),
                         ["bin/a.zpk", "bin/b.zpk"])
        self.assertEqual(parse_package(self.read("install/bin/a.zpk"))[1], [(b"a.exe", b"first bin/a.exe")])
        # A list of another making is left as it is: nothing of it is removed.
        self.write("install/bin/preUpd.xml", b'<?xml version="1.0" encoding="GBK"?>\n<preUpd><flist>'
                                              b'<file dstPath="bin\\b.dll"/></flist></preUpd>\n')
        shutil.rmtree(self.path("new"))
        self.write("new/f.dll", b"f")
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertNotIn(b"removed", result.stdout)
        self.assertTrue(os.path.exists(self.path("install", "bin", "b.zpk")))

    def test_stage_never_deletes_or_writes_through_a_link_in_the_install(self):
        # Links another user left in the install, to files and folders
        # outside it: what they name stays as it was, and the stage says so.
        def folder_link(install, name):
            os.symlink(self.path("outside"), self.path(install, name))

        def staged_then_linked(install, name):
            # An earlier stage named link\x.dll; then link became a link to
            # a folder outside that holds the same names.
            shutil.copytree(self.path(install, name), self.path("outside"), dirs_exist_ok=True)
            shutil.rmtree(self.path(install, name))
            folder_link(install, name)

        def file_link(install, relative):
            self.write("outside/notes.txt", b"a player's notes")
            path = self.path(install, *relative.split("/"))
            if os.path.exists(path):
                os.remove(path)
            os.symlink(self.path("outside", "notes.txt"), path)

        cases = [
            # name, earlier new files, what is linked, new files, exit, message
            ("a stale package behind a folder link", ["link/x.dll"], lambda i: staged_then_linked(i, "link"),
             ["bin/a.dll"], 0, b"left link\\x.zpk as it is: the list no longer names it, but it is reached through a link"),
            ("a stale package that is a link", ["c.dll"], lambda i: file_link(i, "c.zpk"),
             ["bin/a.dll"], 0, b"left c.zpk as it is: the list no longer names it, but it is reached through a link"),
            ("the list", [], lambda i: file_link(i, "bin/preUpd.xml"), ["bin/a.dll"], 1,
             b"preUpd.xml: the old file is reached through a link, and no link is moved; the previous stage is kept"),
            ("a new package's folder", [], lambda i: folder_link(i, "data"), ["data/x.dll"], 1,
             b"data\\x.zpk: the package file is reached through a link; nothing was written"),
            ("the list's folder", [], lambda i: folder_link(i, "bin"), ["bin/a.dll"], 1,
             b"zpk-stage.lock: the stage's lock cannot be made"),
        ]
        for what, earlier, link, new, code, message in cases:
            with self.subTest(what):
                for folder in ("install", "outside", "new"):
                    shutil.rmtree(self.path(folder), ignore_errors=True)
                os.makedirs(self.path("install", "bin"))
                os.makedirs(self.path("outside"))
                for name in earlier:
                    self.write("new/" + name, b"earlier " + name.encode())
                if earlier:
                    self.assertExit(self.zpk("stage", "install", "new"), 0)
                    shutil.rmtree(self.path("new"))
                if what == "the list's folder":
                    shutil.rmtree(self.path("install", "bin"))
                link("install")
                for name in new:
                    self.write("new/" + name, b"new " + name.encode())
                before = self.tree("outside")
                result = self.zpk("stage", "install", "new")
                self.assertExit(result, code)
                self.assertIn(message, result.stdout + result.stderr)
                self.assertEqual(self.tree("outside"), before)

    def test_stage_refusals_leave_the_install_untouched(self):
        os.makedirs(self.path("install"))
        cases = [("noext", b"without an extension"), ("old.zpk", b"taken for a package"),
                 ("empty.dll", b"empty"), ("bin/" + "n" * 124 + ".dll", b"127")]
        for name, message in cases:
            with self.subTest(name=name):
                shutil.rmtree(self.path("new"), ignore_errors=True)
                self.write("new/fine.dll", b"fine")
                self.write("new/" + name, b"" if name == "empty.dll" else b"data")
                self.assertExit(self.zpk("stage", "install", "new"), 1, message)
                self.assertEqual(os.listdir(self.path("install")), [])
        # A file where the install has a folder: the launcher cannot replace
        # it, so nothing is staged.
        self.write("install/bin/a.zpk", b"earlier package")
        self.write("install/data/e.dat/inside.txt", b"kept")
        before = self.tree("install")
        shutil.rmtree(self.path("new"))
        self.write("new/bin/a.dll", b"a")
        self.write("new/data/e.dat", b"a file now")
        self.assertExit(self.zpk("stage", "install", "new"), 1,
                        b"data\\e.dat: is a folder in the install; a file cannot replace it")
        self.assertEqual(self.tree("install"), before)
        shutil.rmtree(self.path("install"))
        os.makedirs(self.path("install"))
        self.assertExit(self.zpk("stage", "install", "missing"), 1, b"not a folder")
        os.makedirs(self.path("none"))
        self.assertExit(self.zpk("stage", "install", "none"), 1, b"no files")

    def test_stage_follows_links_to_files_and_refuses_what_it_cannot_stage(self):
        self.write("real/r.dll", b"linked content")
        os.makedirs(self.path("real", "folder"))
        self.write("new/fine.dll", b"fine")
        os.makedirs(self.path("new", "bin"))
        os.symlink("../../real/r.dll", self.path("new", "bin", "link.dll"))
        os.makedirs(self.path("install"))
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"staged 2 files", result.stdout)
        self.assertEqual(parse_package(self.read("install/bin/link.zpk"))[1], [(b"link.dll", b"linked content")])

        cases = [("folder link", lambda at: os.symlink("../real/folder", at), b"is a link to a folder"),
                 ("FIFO", os.mkfifo, b"is not a regular file")]
        if not ARGS.emulator:  # Wine does not list a link whose target is missing
            cases.append(("dangling link", lambda at: os.symlink("../real/missing.dll", at),
                          b"is a link whose target cannot be found"))
        for what, make, message in cases:
            with self.subTest(what):
                shutil.rmtree(self.path("install"))
                os.makedirs(self.path("install"))
                shutil.rmtree(self.path("new"))
                self.write("new/fine.dll", b"fine")
                make(self.path("new", "odd.dll"))
                result = self.zpk("stage", "install", "new", timeout=20)
                self.assertExit(result, 1, b"odd.dll: " + message)
                self.assertEqual(os.listdir(self.path("install")), [])

    def test_stage_failure_keeps_the_old_package(self):
        # One package compresses on its writer's threads, several on one pool
        # of package tasks: either way the failure is named and the old bytes
        # stay.
        for new_files in (["bin/a.dll"], ["bin/a.dll", "b.dll", "c/d.dll"]):
            with self.subTest(new_files=new_files):
                shutil.rmtree(self.path("new"), ignore_errors=True)
                shutil.rmtree(self.path("install"), ignore_errors=True)
                for name in new_files:
                    self.write("new/" + name, b"new " + name.encode())
                self.write("install/bin/a.zpk", b"old package")
                os.chmod(self.path("install", "bin", "a.zpk"), 0o444)
                self.assertExit(self.zpk("stage", "-j", "2", "install", "new"), 1,
                                b"bin\\a.zpk: the package file is read-only")
                self.assertEqual(self.read("install/bin/a.zpk"), b"old package")
                self.assertEqual(os.listdir(self.path("install", "bin")), ["a.zpk"])

    # Every file and folder under `relative`, with the bytes of each file.
    def tree(self, relative):
        root = self.path(*relative.split("/"))
        found = {}
        for folder, folders, files in os.walk(root):
            for name in folders:
                found[os.path.relpath(os.path.join(folder, name), root)] = None
            for name in files:
                with open(os.path.join(folder, name), "rb") as f:
                    found[os.path.relpath(os.path.join(folder, name), root)] = f.read()
        return found

    def stage_previous(self, install):
        shutil.rmtree(self.path("old"), ignore_errors=True)
        self.write("old/bin/a.dll", b"old a")
        self.write("old/bin/b.dll", b"old b")
        os.makedirs(self.path(*install.split("/")), exist_ok=True)
        self.assertExit(self.zpk("stage", install, "old"), 0)
        return self.tree(install)

    def test_stage_is_all_or_nothing(self):
        # bin\a.zpk is written before bin\z.zpk fails (a folder is where
        # it goes): the previous stage stays whole. Moves that fail once
        # everything is written are put back (unit-tested through the fake).
        self.stage_previous("install")
        os.makedirs(self.path("install", "bin", "z.zpk"))
        self.write("install/bin/z.zpk/keep.txt", b"a folder where a package goes")
        previous = self.tree("install")
        for name in ("bin/a.dll", "bin/z.dll", "data/c.dll"):
            self.write("new/" + name, b"new " + name.encode())
        self.assertExit(self.zpk("stage", "-j", "1", "install", "new"), 1, b"bin\\z.zpk: the package file is a folder")
        self.assertEqual(self.tree("install"), previous)

    def mount_small_disk(self, size):
        where = self.path("disk")
        os.makedirs(where)
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={size}", "tmpfs", where],
                              capture_output=True, text=True)
        if done.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {done.stderr.strip() or done.returncode}")
        self.addCleanup(subprocess.run, ["umount", "-l", where], capture_output=True)
        return where

    def test_a_full_disk_loses_nothing(self):
        disk = self.mount_small_disk(2 * 2**20)
        rng = random.Random(5)
        big = rng.randbytes(3 * 2**20)  # incompressible, more than the disk holds
        self.write("big.zpk", hand_package([(b"big.bin", big), (b"small.txt", b"small", {})]))
        self.write("new/bin/a.dll", b"new a")
        self.write("new/bin/b.dll", big)

        def clear():
            for name in os.listdir(disk):
                shutil.rmtree(os.path.join(disk, name)) if os.path.isdir(os.path.join(disk, name)) \
                    else os.remove(os.path.join(disk, name))

        with self.subTest("extract over an old file"):
            clear()
            self.write("disk/out/big.bin", b"old big")
            self.assertExit(self.zpk("extract", "big.zpk", "-C", "disk/out"), 1, b"big.bin")
            self.assertEqual(self.tree("disk/out"), {"big.bin": b"old big", "small.txt": b"small"})
        with self.subTest("pack onto its own input"):
            clear()
            own = rng.randbytes(1536 * 1024)
            self.write("disk/self.bin", own)
            self.assertExit(self.zpk("pack", "disk/self.bin", "disk/self.bin"), 1, b"cannot write")
            self.assertEqual(self.tree("disk"), {"self.bin": own})
        with self.subTest("stage over a previous stage"):
            clear()
            previous = self.stage_previous("disk/install")
            self.assertExit(self.zpk("stage", "disk/install", "new"), 1, b"cannot write")
            self.assertEqual(self.tree("disk/install"), previous)

    def test_an_entry_that_found_no_room_is_tried_again_after_the_others(self):
        # In pages of 4 KiB: a disk of 256, the old map.dat 240, each part 25
        # (none fits beside the old map.dat; all eight and the new map.dat fit
        # together), huge.bin 384 (fits on no such disk). Entries are begun
        # largest first, and the new map.dat, smaller than any part, after all
        # of them: at most one entry per other writer can then still be under
        # way, so with as many parts as writers at least one part has been
        # written beside the old map.dat, and found no room, at any -j.
        disk = self.mount_small_disk(256 * 4096)
        old = random.Random(9).randbytes(240 * 4096)
        parts = {f"part{n}.bin": bytes([n]) * (25 * 4096) for n in range(8)}
        new = b"new map"
        separator = b"\\" if ARGS.emulator else os.sep.encode()
        for jobs in ("1", "2", "8"):
            for huge in (False, True):
                with self.subTest(jobs=jobs, huge=huge):
                    shutil.rmtree(os.path.join(disk, "out"), ignore_errors=True)
                    self.write("disk/out/map.dat", old)
                    entries = [(name.encode(), data, {}) for name, data in parts.items()] + [(b"map.dat", new, {})]
                    if huge:
                        entries.append((b"huge.bin", b"\xa5" * (384 * 4096), {}))
                    self.write("p.zpk", hand_package(entries))
                    result = self.zpk("extract", "-j", jobs, "p.zpk", "-C", "disk/out")
                    found, expected = self.tree("disk/out"), {**parts, "map.dat": new}
                    self.assertEqual(sorted(found), sorted(expected), result.stderr.decode("gbk", "replace"))
                    for name, data in expected.items():
                        self.assertTrue(found[name] == data, name)
                    if huge:
                        self.assertExit(result, 1)
                        shown = b"disk/out" + separator + b"huge.bin"
                        self.assertEqual(result.stderr.splitlines(), [b"zpk: p.zpk: entry huge.bin: cannot write " + shown])
                        self.assertEqual(result.stdout, b"")
                    else:
                        self.assertExit(result, 0)
                        self.assertEqual(result.stderr, b"")
                        self.assertEqual(result.stdout.splitlines(), [b"extracted 9 entries into disk/out"])

    def test_extract_threads_share_one_table(self):
        # 65535 records with names of 127 bytes and no stored bytes: a small
        # package whose loaded table takes tens of MiB, and whose every entry
        # fails on its own. However many writers, the table is loaded once:
        # more of them cost a small, fixed amount each, and a -j beyond what
        # helps is lowered, saying so.
        names = [(b"e%05d" % i) + b"n" * 121 for i in range(65535)]
        self.write("many.zpk", hand_package([(name, b"", {"stored": b"", "size": 1}) for name in names]))
        peaks = {}
        for jobs in ("1", "8", "32", "64"):
            with self.subTest(jobs=jobs):
                # The folder's name is the test's own: it finds the process.
                out = os.path.basename(self.dir) + "-out"
                result, peaks[jobs] = self.zpk_peak(out, "extract", "-j", jobs, "many.zpk", "-C", out)
                err = result.stderr
                self.assertEqual(result.returncode, 1, err[-2000:])
                lines = err.splitlines()
                self.assertEqual(len(lines), len(names), lines[-3:])
                self.assertEqual(lines[0], b"zpk: many.zpk: entry " + names[0] + b": its stored size is 0")
                self.assertEqual(lines[-1], b"zpk: many.zpk: entry " + names[-1] + b": its stored size is 0")
                for line in result.stdout.splitlines():
                    self.assertRegex(line, rb"^-j %s lowered to [0-9]+: two per processor help, more do not$" %
                                     jobs.encode())
                self.assertFalse(os.listdir(self.path(out)))
        # Where memory runs out before the table is loaded, every command
        # ends with a word and exit 1 (an address space limit: natively).
        if ARGS.limit_memory:
            for command in (["list", "many.zpk"], ["verify", "many.zpk"], ["extract", "-j", "8", "many.zpk"]):
                with self.subTest(command=command[0]):
                    result = self.zpk(*command, address_space=60 << 20)
                    self.assertExit(result, 1)
                    self.assertEqual(result.stderr, b"zpk: %s: stopped: out of memory\n" % command[0].encode())
        print(f"\n  peak resident memory of extract, KiB by -j: {peaks}", file=sys.stderr)
        for jobs in ("8", "32", "64"):
            self.assertLess(peaks[jobs] - peaks["1"], 256 * 1024, peaks)

    # -- a journal left beside the list is input; one stage of an install at a time

    def environment(self):
        environment = dict(os.environ)
        if ARGS.emulator:
            environment.pop("LANG", None)
            environment.pop("LC_ALL", None)
        return environment

    @contextlib.contextmanager
    def lock_held(self, relative, wait_ms=0):
        """zpk_hold_lock holding the lock file at `relative` (waiting at most
        `wait_ms` for it) until the block ends; yields the holder's process.
        A holder that Wine lost at its start-up, before it said anything, is
        started again."""
        command = ([ARGS.emulator] if ARGS.emulator else []) + [ARGS.hold_lock, relative, str(wait_ms)]
        for _ in range(3):
            holder = subprocess.Popen(command, cwd=self.dir, env=self.environment(), stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            said = holder.stdout.readline().strip()
            if said:
                break
            holder.wait(timeout=60)
        self.assertEqual(said, b"held")
        try:
            yield holder
        finally:
            if holder.poll() is None:
                holder.stdin.close()
            holder.wait(timeout=60)
            holder.stdout.close()

    def put_journal(self, install, name, text):
        self.write(install + "/bin/" + name, text.encode() if isinstance(text, str) else text)

    def full(self, relative):
        """The full path of `relative`, as the system zpk runs on spells it."""
        absolute = os.path.abspath(self.path(*relative.split("/")))
        return "Z:" + absolute.replace("/", "\\") if ARGS.emulator else absolute

    def outside_target(self):
        """A package outside the install, and the three ways a Windows path
        names it from inside the install (given to zpk as a full path): by
        its drive, from the root, and through the install's parent."""
        self.write("outside/y.zpk", b"not the install's")
        absolute = os.path.abspath(self.path("outside", "y.zpk")).replace("/", "\\")
        return {"drive": "Z:" + absolute, "root": absolute, "parent": "..\\outside\\y.zpk"}

    def test_stage_refuses_a_journal_it_cannot_trust_and_changes_nothing(self):
        # Each journal lies beside the list with an empty temporary file of
        # the list of its run: an undo of it would remove every file it
        # names as placed. None is acted on: the stage stops, naming it.
        outside = self.outside_target()
        moved = "zpk journal 1\nP 1 bin/a.zpk\nL 1 bin/preUpd.xml\nend\n"
        cases = [
            ("the user's files", "zpk journal 1\nP 0 bin/game.exe\nP 0 data/save.dat\nL 1 bin/preUpd.xml\nend\n"),
            ("a drive", "zpk journal 1\nP 0 %s\nL 1 bin/preUpd.xml\nend\n" % outside["drive"]),
            ("the root", "zpk journal 1\nP 0 %s\nL 1 bin/preUpd.xml\nend\n" % outside["root"]),
            ("a parent", "zpk journal 1\nP 0 %s\nL 1 bin/preUpd.xml\nend\n" % outside["parent"]),
            ("a parent, by elements", "zpk journal 1\nP 0 ../outside/y.zpk\nL 1 bin/preUpd.xml\nend\n"),
            ("one byte more", moved + "x"),
            ("cut off", moved[:-4]),
            ("a line broken", moved.replace("P 1", "P 2")),
        ]
        for what, text in cases:
            with self.subTest(what):
                shutil.rmtree(self.path("install"), ignore_errors=True)
                self.stage_previous("install")
                self.write("install/bin/game.exe", b"game")
                self.write("install/data/save.dat", b"save")
                self.put_journal("install", "preUpd.xml.77-1.move", text)
                self.put_journal("install", "preUpd.xml.77-2.part", b"")
                shutil.rmtree(self.path("new"), ignore_errors=True)
                self.write("new/bin/a.dll", b"newer a")
                before = self.tree(".")
                result = self.zpk("stage", self.full("install"), "new")
                self.assertExit(result, 1, b"preUpd.xml.77-1.move: a stage journal that cannot be trusted")
                self.assertIn(b"nothing was changed", result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(self.tree("."), before)

    def test_stage_undoes_a_run_cut_off_only_from_its_journal_whole(self):
        # A run cut off once the old list and bin\a.zpk were set aside and
        # its new bin\a.zpk moved in: no list. With a byte added to its
        # journal the stage refuses and keeps every file of the run; with the
        # journal whole again it undoes the run and stages.
        self.stage_previous("install")
        os.replace(self.path("install", "bin", "preUpd.xml"), self.path("install", "bin", "preUpd.xml.77-1.old"))
        os.replace(self.path("install", "bin", "a.zpk"), self.path("install", "bin", "a.zpk.77-1.old"))
        self.write("install/bin/a.zpk", b"the cut-off run's a.zpk")
        self.write("install/bin/preUpd.xml.77-5.part", b"the cut-off run's list")
        journal = "zpk journal 1\nP 1 bin/a.zpk\nL 1 bin/preUpd.xml\nend\n"
        self.put_journal("install", "preUpd.xml.77-1.move", journal + "\n")
        self.write("new/bin/c.dll", b"c")
        before = self.tree("install")
        self.assertExit(self.zpk("stage", "install", "new"), 1, b"preUpd.xml.77-1.move: a stage journal")
        self.assertEqual(self.tree("install"), before)

        self.put_journal("install", "preUpd.xml.77-1.move", journal)
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"undid a stage that was cut off", result.stdout)
        # The old list came back before this stage read it: the packages it
        # named went with the moves of this one.
        self.assertEqual(sorted(line for line in result.stdout.splitlines() if line.startswith(b"removed")),
                         [b"removed bin\\a.zpk: the list no longer names it",
                          b"removed bin\\b.zpk: the list no longer names it"])
        self.assertEqual(self.listed("install"), ["bin\\c.dll"])
        self.assertEqual(sorted(self.tree("install/bin")), ["c.zpk", "preUpd.xml"])

    def test_stage_leaves_files_only_named_like_a_journal(self):
        # Not of the tool's making: a name whose numbers the tool does not
        # write so ("06"), and a journal's name over bytes that are no
        # journal. Both stay as they are; the second is told.
        self.stage_previous("install")
        mine = {"preUpd.xml.2024-06.plan": b"zpk journal 1\nP 0 bin/a.zpk\nL 0 bin/preUpd.xml\nend\n",
                "preUpd.xml.2024-6.plan": b"my notes for June",
                "a.zpk.2024-6.part": b"mine too"}
        for name, data in mine.items():
            self.write("install/bin/" + name, data)
        self.write("new/bin/a.dll", b"newer a")
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"preUpd.xml.2024-6.plan as it is: named like a stage journal, but not one", result.stdout)
        self.assertNotIn(b"2024-06", result.stdout)
        self.assertNotIn(b"a stage that was cut off", result.stdout)
        for name, data in mine.items():
            self.assertEqual(self.read("install/bin/" + name), data, name)

    def test_a_second_stage_of_an_install_changes_nothing_while_one_runs(self):
        # The install's stage lock held by another process, as by a stage
        # that runs: a second stage refuses at once, settles nothing (not
        # even the run cut off beside it) and writes nothing.
        self.stage_previous("install")
        self.put_journal("install", "preUpd.xml.77-1.plan", "zpk journal 1\nP 0 bin/a.zpk\nL 0 bin/preUpd.xml\nend\n")
        self.write("install/bin/a.zpk.77-3.part", b"the cut-off run's package")
        self.write("new/bin/a.dll", b"newer a")
        with self.lock_held("install/bin/zpk-stage.lock"):
            before = self.tree("install")
            result = self.zpk("stage", "install", "new")
            self.assertExit(result, 1, b"zpk-stage.lock: another zpk stage of this install is running")
            self.assertIn(b"nothing was changed", result.stderr)
            self.assertEqual(result.stdout, b"")
            self.assertEqual(self.tree("install"), before)
        # Let go, the lock leaves nothing behind, and the next stage runs.
        self.assertNotIn("zpk-stage.lock", os.listdir(self.path("install", "bin")))
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertIn(b"undid a stage that was cut off", result.stdout)
        self.assertEqual(sorted(self.tree("install/bin")), ["a.zpk", "preUpd.xml"])

    def test_a_stage_killed_gives_up_its_lock(self):
        # A holder killed, as a stage killed, keeps no claim on the install.
        # Wine lets go of a dead process's files in its own time: a second
        # holder waits for the lock there before the stage runs.
        self.write("new/bin/a.dll", b"a")
        os.makedirs(self.path("install", "bin"))
        with self.lock_held("install/bin/zpk-stage.lock") as holder:
            holder.kill()
        if ARGS.emulator:
            with self.lock_held("install/bin/zpk-stage.lock", wait_ms=60000):
                pass
        result = self.zpk("stage", "install", "new")
        self.assertExit(result, 0)
        self.assertEqual(sorted(self.tree("install/bin")), ["a.zpk", "preUpd.xml"])

    @unittest.skipIf(sys.platform != "linux", "a terminal is needed")
    def test_terminal_shows_texts_in_its_own_encoding(self):
        if ARGS.emulator:
            self.skipTest("Windows passes console bytes unchanged")
        import pty
        command = [ARGS.zpk, "verify", "missing.zpk"]
        pid, fd = pty.fork()
        if pid == 0:
            os.chdir(self.dir)
            os.environ["LANG"] = os.environ["LC_ALL"] = "C.UTF-8"
            os.execv(command[0], command)
        output = b""
        while True:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1)
        self.assertIn("打开压缩包【missing.zpk】出错！".encode("utf-8"), output)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--zpk", required=True)
    parser.add_argument("--hold-lock", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--limit-memory", action="store_true")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

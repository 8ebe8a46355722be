#!/usr/bin/python3
"""The memory of a re-run over many packages with large tables: COUNT
packages (default 24) of 65,535 records each, one listed destination in
each, applied by the launcher of BUILD (default build/win64) under Wine and
measured from inside Wine by bench_spawn.exe. Prints the seconds and the
peak working set.

    python3 bench/many_large_tables.py [BUILD [COUNT]]
"""
import shutil
import subprocess
import sys
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tests" / "support"))
import package_format as packages  # noqa: E402


def main():
    build = ROOT / (sys.argv[1] if len(sys.argv) > 1 else "build/win64")
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 24
    work = build / "bench" / "many_large_tables"
    if work.exists():
        shutil.rmtree(work)
    (work / "bin").mkdir(parents=True)
    shutil.copy(build / "src" / "app" / "launcher.exe", work / "launcher.exe")
    stored = zlib.compress(b"x")
    names = []
    for p in range(count):
        entries = [(b"e%d.dat" % i, b"x", {"stored": stored}) for i in range(65534)]
        entries.append((b"p%d.dll" % p, b"new"))
        (work / "bin" / ("p%d.zpk" % p)).write_bytes(packages.hand_package(entries))
        names.append(b"bin\\p%d.dll" % p)
    (work / "bin" / "preUpd.xml").write_bytes(packages.file_list(names))
    line = work / "run.line"
    line.write_bytes(b"Z:" + str(work / "launcher.exe").replace("/", "\\").encode() + b' "-rerun 4000000000"')
    done = subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), str(build / "bench" / "bench_spawn.exe"),
                           "Z:" + str(line).replace("/", "\\"), "600000", "5"], capture_output=True, text=True)
    seconds, peak, _, code = done.stdout.split()
    applied = sum(1 for p in range(count) if (work / "bin" / ("p%d.dll" % p)).exists())
    print(f"{count} packages of 65,535 records: {float(seconds):.1f} s, peak working set "
          f"{int(peak) / 2**20:.0f} MiB, exit {code}, {applied} of {count} applied")


if __name__ == "__main__":
    main()

"""Runs a command and writes "<exit code> <peak resident KiB>" of it to a
file:

    peak_memory.py RESULT_FILE WATCH COMMAND...

The command inherits this program's standard streams, and its exit code is
this program's. The peak is the larger of two: what wait4 reports for the
command's process (which counts the memory its parent had when it started:
a small process of its own, this one, keeps that out), and the high-water
mark (VmHWM) of every process whose command line holds the text WATCH,
sampled while the command runs. The second is what counts under Wine, which
runs a Windows program in a process that is no child of the command's (a
32-bit one always): give a token of the program's own arguments."""
import os
import subprocess
import sys
import threading
from pathlib import Path


def watched_peak(watch, stop, peaks):
    while not stop.wait(0.02):
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                if watch not in (entry / "cmdline").read_bytes():
                    continue
                for line in (entry / "status").read_text().splitlines():
                    if line.startswith("VmHWM:"):
                        peaks.append(int(line.split()[1]))
            except OSError:
                continue


def main():
    result, watch, command = sys.argv[1], sys.argv[2].encode(), sys.argv[3:]
    stop, peaks = threading.Event(), [0]
    sampler = threading.Thread(target=watched_peak, args=(watch, stop, peaks))
    sampler.start()
    process = subprocess.Popen(command)
    _, status, usage = os.wait4(process.pid, 0)
    stop.set()
    sampler.join()
    code = os.waitstatus_to_exitcode(status)
    with open(result, "w") as out:
        out.write(f"{code} {max(usage.ru_maxrss, max(peaks))}\n")
    return code


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Shows the launcher at work, under Wine, in a demo install.

  python3 scripts/demo.py BUILD_DIR      (make demo: BUILD_DIR is build/win64)

A first start as from the shell, then the exchange with the patcher: the
patcher (here our stand-in, bin\\ZorPatch.dat) restarts the launcher in
re-run mode with its own process id; the launcher waits for the patcher to
end and starts it again. Prints what was run and what each side received.
"""
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
import rig  # noqa: E402


def show(data):
    """Bytes for a person: GBK decoded, a zero byte written as <NUL>."""
    return data.decode("gbk", errors="backslashreplace").replace("\0", "<NUL>")


def heading(text):
    print()
    print(text)
    print("-" * len(text))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    programs = rig.Programs.from_build(build, SOURCE)

    heading("1. First start, as a double click in the shell starts it")
    install = rig.Install(programs, build / "demo" / "first-start")
    print(f"Demo install: {install.root}")
    print("  launcher.exe")
    print("  bin\\ZorPatch.dat   (the patcher's stand-in: records its command line)")
    line = b'"{launcher}"'
    started = install.start(line)
    print(f"\nCommand line:      {show(line.replace(b'{launcher}', install.launcher))}")
    print(f"Launcher:          process {started.pid}, exit code {started.code}")
    if not install.wait_for_patcher(1):
        sys.exit("The patcher stand-in did not run.")
    print(f"cmdparam.par:      {show(install.parameter_file())}")
    print("                   (the text between the last two quotes: here the launcher's own path)")
    print(f"Patcher received:  {show(install.received()[0])}")
    print(f"                   (the re-run marker with the launcher's id {started.pid}, twice:"
          " as text and as the key -rerun)")

    heading("2. The patcher restarts the launcher in re-run mode")
    install = rig.Install(programs, build / "demo" / "re-run")
    print(f"Demo install: {install.root}")
    print("The stand-in's first run starts the launcher with its own process id and")
    print("stays 2 seconds before it exits; the launcher must wait for it to end.")
    install.commands(1, [["start", '"{root}\\launcher.exe" "reRun prcId={pid} -rerun {pid} -url u1"'],
                         ["sleep", "2000"]])
    install.commands(2, [["alive", "1"]])
    line = b'"{launcher}" "-url u1"'
    began = time.monotonic()
    started = install.start(line)
    print(f"\nCommand line:      {show(line.replace(b'{launcher}', install.launcher))}")
    print(f"Launcher:          process {started.pid}, exit code {started.code}")
    if not install.wait_for_patcher(2):
        sys.exit("The patcher stand-in did not run twice.")
    seconds = time.monotonic() - began
    received = install.received()
    print(f"Patcher, 1st run:  {show(received[0])}")
    print(f"Patcher, 2nd run:  {show(received[1])}")
    print("                   (started by the re-run launcher, without the -rerun key)")
    print(f"cmdparam.par:      {show(install.parameter_file())}   (written by the re-run)")
    print("\nThe stand-in's log, in order:")
    for entry in install.log():
        print(f"  {entry}")
    first_alive = [entry for entry in install.log() if entry.startswith("alive ")]
    if first_alive and first_alive[0].endswith(" 0"):
        print("The second run found the first one gone: the launcher waited for it"
              f" ({seconds:.1f} s in all).")
    else:
        sys.exit("The launcher did not wait for the patcher to end.")


if __name__ == "__main__":
    main()

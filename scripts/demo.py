#!/usr/bin/python3
"""Shows the launcher's main job under Wine: one full update cycle in a demo
install.

  python3 scripts/demo.py BUILD_DIR      (make demo: BUILD_DIR is build/win64)

1. The publisher stages new versions of some files with `zpk stage`: a
   package beside each destination and bin\\preUpd.xml.
2. A first start of the launcher, as from the shell: it records its
   parameters and starts the patcher (here our stand-in, bin\\ZorPatch.dat).
3. The patcher lays the staged packages and list into the install, restarts
   the launcher in re-run mode with its own process id, lingers, and exits.
4. The launcher waits for it, applies the packages, deletes them, notes
   what it did in bin\\preUpd.log, and starts the patcher again.
"""
import hashlib
import shutil
import subprocess
import sys
import time
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
import rig  # noqa: E402

# The demo install's files: relative path → (old content, new content).
FILES = {
    "bin/game.dll": (b"game engine, version 1\n" * 200, b"game engine, version 2\n" * 300),
    "data/readme.txt": (b"Version 1.\r\n", b"Version 2: faster start.\r\n"),
    "data/说明.txt": ("版本一\r\n".encode("gbk"), "版本二：更新说明\r\n".encode("gbk")),
}


def show(data):
    """Bytes for a person: GBK decoded, a zero byte written as <NUL>."""
    return data.decode("gbk", errors="backslashreplace").replace("\0", "<NUL>")


def heading(text):
    print()
    print(text)
    print("-" * len(text))


def describe(root, relatives):
    for relative in relatives:
        path = root / relative
        if path.is_file():
            data = path.read_bytes()
            print(f"  {relative:<22} {len(data):>6} bytes  sha256 {hashlib.sha256(data).hexdigest()[:16]}")
        else:
            print(f"  {relative:<22} (none)")


def packages_in(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*.zpk"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    programs = rig.Programs.from_build(build, SOURCE)
    zpk = build / "tools" / "zpk" / "zpk.exe"
    demo = build / "demo"

    install = rig.Install(programs, demo / "install")
    for relative, (old, _) in FILES.items():
        install.path(relative).parent.mkdir(parents=True, exist_ok=True)
        install.path(relative).write_bytes(old)
    print(f"Demo install: {install.root}")
    print("  launcher.exe, and bin\\ZorPatch.dat: the patcher's stand-in, which records its")
    print("  command line and plays the patcher's part in the update")
    describe(install.root, FILES)

    heading("1. The publisher stages the new versions with zpk stage")
    new_files, staged = demo / "new-files", demo / "download"
    for folder in (new_files, staged):
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    for relative, (_, new) in FILES.items():
        (new_files / relative).parent.mkdir(parents=True, exist_ok=True)
        (new_files / relative).write_bytes(new)
    command = [str(programs.wine_run), str(zpk), "stage", rig.win(staged), rig.win(new_files)]
    done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True)
    if done.returncode != 0:
        sys.exit("zpk stage failed:\n" + show(done.stdout + done.stderr))
    print("zpk stage DOWNLOAD NEW-FILES wrote:")
    for path in sorted(p for p in staged.rglob("*") if p.is_file()):
        print(f"  {str(path.relative_to(staged)):<22} {path.stat().st_size:>6} bytes")
    print("bin\\preUpd.xml:")
    for line in show((staged / "bin" / "preUpd.xml").read_bytes()).splitlines():
        print("  " + line)

    heading("2. First start, as from the shell")
    # The stand-in's first run plays the patcher that downloaded an update.
    steps = [["copy", rig.win(staged / relative), "{root}\\" + relative.replace("/", "\\")]
             for relative in ["bin/preUpd.xml"] + packages_in(staged)]
    install.commands(1, steps + [
        ["start", '"{root}\\launcher.exe" "reRun prcId={pid} -rerun {pid} -url u1"'],
        ["sleep", "2000"],
    ])
    install.commands(2, [["alive", "1"]])
    line = b'"{launcher}" "-url u1"'
    began = time.monotonic()
    started = install.start(line)
    print(f"Command line:      {show(line.replace(b'{launcher}', install.launcher))}")
    print(f"Launcher:          process {started.pid}, exit code {started.code}")
    if not install.wait_for_patcher(2, timeout=120):
        sys.exit("The patcher stand-in did not run twice:\n" + "\n".join(install.log()))
    seconds = time.monotonic() - began
    received = install.received()
    print(f"Patcher received:  {show(received[0])}")
    print("                   (the re-run marker with the launcher's id, as text and as -rerun)")

    heading("3. The patcher lays the packages in place and restarts the launcher")
    print("Its first run copied bin\\preUpd.xml and the packages into the install, started")
    print("  launcher.exe \"reRun prcId=<its id> -rerun <its id> -url u1\"")
    print("and stayed 2 seconds before it exited.")
    print(f"cmdparam.par now:  {show(install.parameter_file())}   (written by the re-run)")

    heading("4. The launcher waited, applied the packages and started the patcher again")
    print(f"Patcher received:  {show(received[1])}   (no -rerun this time)")
    alive = [entry for entry in install.log() if entry.startswith("alive ")]
    if not (alive and alive[0].endswith(" 0")):
        sys.exit("The launcher did not wait for the patcher to end.")
    print(f"The patcher's second run found the first one gone ({seconds:.1f} s in all).")
    print("Files after the update:")
    describe(install.root, FILES)
    for relative, (_, new) in FILES.items():
        if install.path(relative).read_bytes() != new:
            sys.exit(f"{relative} does not hold its new version.")
    left = packages_in(install.root)
    print(f"Packages left:     {', '.join(left) if left else 'none'}")
    if left:
        sys.exit("Packages were left behind.")
    log = install.path("bin/preUpd.log")
    if not log.is_file():
        sys.exit("The launcher wrote no bin\\preUpd.log.")
    print("What the launcher wrote to bin\\preUpd.log for support (GBK):")
    for line in show(log.read_bytes()).splitlines():
        print("  " + line)
    print("\nThe update cycle is complete.")


if __name__ == "__main__":
    main()

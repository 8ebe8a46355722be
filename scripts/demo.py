#!/usr/bin/python3
"""Shows the launcher's main job under Wine: one full update cycle in a demo
install.

  python3 scripts/demo.py BUILD_DIR      (make demo: BUILD_DIR is build/win64;
                                          make demo PRESET=win32: build/win32)

1. The publisher stages the files that changed with `zpk stage --changed`
   against a copy of the released version: a package beside each changed
   destination and bin\\preUpd.xml; an unchanged file is left out.
2. A first start of the launcher, as from the shell: it records its
   parameters and starts the patcher (here our stand-in, bin\\ZorPatch.dat).
3. The patcher lays the staged packages and list into the install, restarts
   the launcher in re-run mode with its own process id, lingers until that
   launcher holds it open to wait for it, and exits.
4. The launcher waits for it, applies the packages, deletes them, notes
   what it did in bin\\preUpd.log, and starts the patcher again. The update
   is large (1500 icons of 16 KiB, then four map files of 64 MiB), so the
   launcher's progress window shows while it applies; a probe pictures it
   into BUILD_DIR/demo/progress-window.png.
"""
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import time
import zlib
from pathlib import Path

SOURCE = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "e2e"))
sys.path.insert(0, str(SOURCE / "tests" / "support"))
import rig  # noqa: E402
import wine_start  # noqa: E402

# The demo install's files: relative path → (old content, new content).
FILES = {
    "bin/game.dll": (b"game engine, version 1\n" * 200, b"game engine, version 2\n" * 300),
    "data/readme.txt": (b"Version 1.\r\n", b"Version 2: faster start.\r\n"),
    "data/说明.txt": ("版本一\r\n".encode("gbk"), "版本二：更新说明\r\n".encode("gbk")),
    # The same in both versions: zpk stage --changed leaves it out.
    "data/credits.txt": (b"Made by the demo team.\r\n", b"Made by the demo team.\r\n"),
}


# The large part of the update: map files whose bytes do not compress. They
# are staged as stored deflate blocks (zpk stage -0), which are quick to make.
MAP_FILES = [f"data/maps/map{n}.pak" for n in range(4)]
MAP_SIZE = 64 * 1024 * 1024
# Many small files, listed before the maps: each costs the launcher a file
# made, written, flushed and moved, which under Wine takes seconds for them
# all on any machine. The launcher shows its window only for an apply that,
# by the bytes written so far, has a while to go; these make it so from the
# start, however fast the maps are written.
ICON_FILES = [f"data/icons/i{n:04}.png" for n in range(1500)]
ICON_SET = set(ICON_FILES)
ICON_SIZE = 16 * 1024

# Without a window manager (Xvfb), Wine draws a window's frame and title only
# when told to; for the launcher alone, and only during the demo.
FRAME_KEY = "HKCU\\Software\\Wine\\AppDefaults\\launcher.exe\\X11 Driver"


def wine_registry(programs, *arguments):
    subprocess.run([str(programs.wine_run), "reg", *arguments], stdin=subprocess.DEVNULL, capture_output=True)


def bmp_to_png(bmp, png):
    """A 24-bit BMP file (as the probe writes it) as a PNG file."""
    data = Path(bmp).read_bytes()
    offset = struct.unpack_from("<I", data, 10)[0]
    width, height = struct.unpack_from("<ii", data, 18)
    stride = (width * 3 + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + (abs(height) - 1 - y if height > 0 else y) * stride
        bgr = data[start:start + width * 3]
        rgb = bytearray(len(bgr))
        rgb[0::3], rgb[1::3], rgb[2::3] = bgr[2::3], bgr[1::3], bgr[0::3]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    Path(png).write_bytes(b"\x89PNG\r\n\x1a\n" +
                          chunk(b"IHDR", struct.pack(">IIBBBBB", width, abs(height), 8, 2, 0, 0, 0)) +
                          chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b""))


def show(data):
    """Bytes for a person: GBK decoded, a zero byte written as <NUL>."""
    return data.decode("gbk", errors="backslashreplace").replace("\0", "<NUL>")


def print_lines(lines):
    """Lines for a person, indented; of those about the icons, the first two
    and how many more."""
    about_icons = 0
    for line in lines:
        if "icons/" in line or "icons\\" in line:
            about_icons += 1
            if about_icons > 2:
                continue
        print("  " + line)
    if about_icons > 2:
        print(f"  ... and {about_icons - 2} more lines like these about the other icons")


def heading(text):
    print()
    print(text)
    print("-" * len(text))


def describe(root, relatives):
    icons = {relative for relative in relatives if relative in ICON_SET}
    if icons:
        sizes = [(root / relative).stat().st_size for relative in icons if (root / relative).is_file()]
        print(f"  {ICON_FILES[0].rsplit('/', 1)[0]}/: {len(sizes)} icons, {sum(sizes)} bytes")
    for relative in relatives:
        if relative in icons:
            continue
        path = root / relative
        if path.is_file():
            data = path.read_bytes()
            print(f"  {relative:<22} {len(data):>9} bytes  sha256 {hashlib.sha256(data).hexdigest()[:16]}")
        else:
            print(f"  {relative:<22} (none)")


def packages_in(root):
    return sorted(str(p.relative_to(root)) for p in root.rglob("*.zpk"))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1]).resolve()
    programs = rig.Programs.from_build(build)
    zpk = build / "tools" / "zpk" / "zpk.exe"
    demo = build / "demo"

    files = dict(FILES)
    files.update({relative: (b"icon, version 1\n", os.urandom(ICON_SIZE)) for relative in ICON_FILES})
    files.update({relative: (b"map, version 1\n", os.urandom(MAP_SIZE)) for relative in MAP_FILES})
    install = rig.Install(programs, demo / "install")
    for relative, (old, _) in files.items():
        install.path(relative).parent.mkdir(parents=True, exist_ok=True)
        install.path(relative).write_bytes(old)
    print(f"Demo install: {install.root}")
    print(f"  the programs of the {build.name} build: {build}")
    print("  launcher.exe, and bin\\ZorPatch.dat: the patcher's stand-in, which records its")
    print("  command line and plays the patcher's part in the update")
    describe(install.root, files)

    heading("1. The publisher stages the changed files with zpk stage --changed")
    # The publisher's copy of the released version: --changed compares each
    # new file with the file at its place there.
    new_files, staged = demo / "new-files", demo / "download"
    for folder in (new_files, staged):
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir(parents=True)
    for relative, (old, new) in files.items():
        for folder, content in ((new_files, new), (staged, old)):
            (folder / relative).parent.mkdir(parents=True, exist_ok=True)
            (folder / relative).write_bytes(content)
    command = [str(programs.wine_run), str(zpk), "stage", "-0", "--changed", rig.win(staged), rig.win(new_files)]
    done = wine_start.run(command, stdin=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit("zpk stage failed:\n" + show(done.stdout + done.stderr))
    print("zpk stage -0 --changed RELEASED NEW-FILES said:")
    print_lines(show(done.stdout).splitlines())
    if "data/credits.zpk" in packages_in(staged):
        sys.exit("zpk stage --changed staged a file that did not change.")
    print("and wrote (-0: stored, as the map files would not shrink anyway, and quick")
    print("to make):")
    print_lines(f"{relative:<22} {(staged / relative).stat().st_size:>9} bytes" for relative in packages_in(staged))
    print("bin\\preUpd.xml:")
    print_lines(show((staged / "bin" / "preUpd.xml").read_bytes()).splitlines())

    heading("2. First start, as from the shell")
    # The stand-in's first run plays the patcher that downloaded an update.
    steps = [["copy", rig.win(staged / relative), "{root}\\" + relative.replace("/", "\\")]
             for relative in ["bin/preUpd.xml"] + packages_in(staged)]
    # It lingers until the re-run launcher holds it open to wait for it: no
    # fixed pause that a slow machine could outlast.
    install.commands(1, steps + [
        ["waitparent"],
        ["start", '"{root}\\launcher.exe" "reRun prcId={pid} -rerun {pid} -url u1"'],
        ["opened", "1"],
    ])
    install.commands(2, [["alive", "1"]])
    line = b'"{launcher}" "-url u1"'
    picture = demo / "progress-window.png"
    picture.unlink(missing_ok=True)
    bitmap = demo / "progress-window.bmp"
    wine_registry(programs, "add", FRAME_KEY, "/v", "Decorated", "/t", "REG_SZ", "/d", "N", "/f")
    probe = rig.ProgressProbe(programs, demo, rig.win(install.path("launcher.exe")), "shot", output=bitmap,
                              timeout=120)
    began = time.monotonic()
    started = install.start(line)
    print(f"Command line:      {show(line.replace(b'{launcher}', install.launcher))}")
    print(f"Launcher:          process {started.pid}, exit code {started.code}")
    patcher_ran = install.wait_for_patcher(2, timeout=120)
    seconds = time.monotonic() - began
    # A probe still looking saw no window: the apply was over too soon.
    if probe.process.poll() is None:
        probe.process.kill()
    pictured = probe.wait() == 0 and bitmap.is_file()
    wine_registry(programs, "delete", FRAME_KEY, "/v", "Decorated", "/f")
    if pictured:
        bmp_to_png(bitmap, picture)
    bitmap.unlink(missing_ok=True)
    if not patcher_ran:
        sys.exit("The patcher stand-in did not run twice:\n" + "\n".join(install.log()))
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
    if pictured:
        print("The apply took a while, so the launcher showed its progress window (title,")
        print("text, the bar by bytes written, the file at hand); a probe pictured it:")
        print(f"  {picture}")
    else:
        print("The apply was over too soon for the launcher to show its progress window.")
    print("Files after the update:")
    describe(install.root, files)
    for relative, (_, new) in files.items():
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
    print_lines(show(log.read_bytes()).splitlines())
    print("\nThe update cycle is complete.")


if __name__ == "__main__":
    main()

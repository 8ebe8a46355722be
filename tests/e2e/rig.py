"""The end-to-end rig: the launcher run for real under Wine, in a fresh
install per case, with a patcher stand-in at bin\\ZorPatch.dat and a probe
that reads message boxes and one that watches for the progress window.

The programs come from the build (paths in the environment, set by ctest,
or found from a build folder). Everything runs through the build's
wine-run.sh, so Wine uses the build's own prefix and code page 936 unless a
case asks for another LANG.
"""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "support"))
import wine_start  # noqa: E402

PATCHER = Path("bin") / "ZorPatch.dat"
# A process id that no process has: a re-run given it waits for nothing.
DEAD = b"4000000000"
# A re-run's argument text (the marker as text and as key, and a url), and
# the command line that starts the launcher with it.
RERUN_ARGUMENTS = b"reRun prcId=" + DEAD + b" -rerun " + DEAD + b" -url u1"
RERUN = b'{launcher} "' + RERUN_ARGUMENTS + b'"'
# A pre-update list with nothing to apply: a re-run without any list shows
# an error box, which would hold the launcher until someone presses OK.
EMPTY_UPDATE_LIST = b'<?xml version="1.0"?>\n<preUpd><flist/></preUpd>\n'


def win(path):
    """The Windows path Wine gives a Unix path (drive Z: is the root)."""
    return "Z:" + str(Path(path).absolute()).replace("/", "\\")


def folder_for_launcher_length(base, length):
    """A folder path below `base` that puts its launcher.exe at exactly
    `length` characters: elements of 60 characters, the last one of what is
    left (1 to 61), so that no base's length leaves an element empty."""
    left = length - (len(win(base)) + 1) - len("\\launcher.exe")
    parts = []
    while left > 61:
        parts.append("d" * 60)
        left -= 61
    return "/".join(parts + ["e" * left])


def wbytes(path):
    return win(path).encode("ascii")


class Programs:
    """Where the built programs are."""

    def __init__(self, launcher, bin_dir, wine_run):
        self.launcher = Path(launcher)
        bin_dir = Path(bin_dir)
        self.standin = bin_dir / "e2e_patcher_standin.exe"
        self.spawn = bin_dir / "e2e_spawn.exe"
        self.probe = bin_dir / "e2e_box_probe.exe"
        self.progress_probe = bin_dir / "e2e_progress_probe.exe"
        self.box_show = bin_dir / "e2e_box_show.exe"
        self.hold = bin_dir / "e2e_hold.exe"
        self.wine_run = Path(wine_run)
        for program in (self.launcher, self.standin, self.spawn, self.probe, self.wine_run):
            if not program.exists():
                raise FileNotFoundError(f"{program} is missing: build first")

    @classmethod
    def from_env(cls):
        return cls(os.environ["E2E_LAUNCHER"], os.environ["E2E_BIN"], os.environ["E2E_WINE_RUN"])

    @classmethod
    def from_build(cls, build_dir):
        build_dir = Path(build_dir)
        return cls(build_dir / "src" / "app" / "launcher.exe", build_dir / "testbin", build_dir / "wine-run.sh")


def wine_env(lang=None):
    env = dict(os.environ)
    if lang:
        env["WINE_LANG"] = lang
    return env


class Started:
    """A finished start: the process id that spawn reported, the exit code
    and how long it took."""

    def __init__(self, pid, code, seconds, output):
        self.pid = pid
        self.code = code
        self.seconds = seconds
        self.output = output


def spawn(programs, command_line, work_dir, timeout=120, lang=None, cwd=None):
    """Runs an exact command line (bytes, in the ANSI code page) the way a
    shell does, from the folder `cwd` when given, and waits for the process
    it starts."""
    work_dir = Path(work_dir)
    work_dir.mkdir(parents=True, exist_ok=True)
    line_file = work_dir / "spawn.line"
    line_file.write_bytes(command_line)
    began = time.monotonic()
    done = wine_start.run(
        [str(programs.wine_run), str(programs.spawn), win(line_file), str(timeout * 1000)],
        stdin=subprocess.DEVNULL, env=wine_env(lang), timeout=timeout + 60, cwd=cwd)
    seconds = time.monotonic() - began
    first = done.stdout.split(b"\n", 1)[0].strip()
    pid = int(first) if first.isdigit() else None
    return Started(pid, done.returncode, seconds, done.stdout + done.stderr)


class Paced:
    """The launcher (or any program) started by spawn.exe in paced mode: its
    first thread runs only in the steps the test gives it (spawn.cpp), while
    the threads it starts run freely. `finish` lets it run to its end."""

    def __init__(self, programs, command_line, work_dir, timeout=120, lang=None, cwd=None):
        work_dir = Path(work_dir)
        work_dir.mkdir(parents=True, exist_ok=True)
        line_file = work_dir / "spawn.line"
        line_file.write_bytes(command_line)
        command = [str(programs.wine_run), str(programs.spawn), win(line_file), str(timeout * 1000), "paced"]
        self.timeout = timeout
        self.began = time.monotonic()
        for _ in range(wine_start.ATTEMPTS):
            self.process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                            stderr=subprocess.DEVNULL, env=wine_env(lang), cwd=cwd)
            first = self.process.stdout.readline()
            if first or self.process.wait() != 1:
                break
            # Lost during start-up (wine_start.py): nothing of it ran.
            time.sleep(0.2)
        first = first.strip()
        self.first_line = first
        self.pid = int(first) if first.isdigit() else None

    def command(self, text):
        """Sends one command; False when the program has ended."""
        try:
            self.process.stdin.write(text.encode("ascii") + b"\n")
            self.process.stdin.flush()
        except (BrokenPipeError, ValueError):
            return False
        return self.process.stdout.readline().strip() == b"done"

    def step(self, milliseconds):
        """Lets the first thread run for about `milliseconds`, then holds it
        again; False when the program has ended."""
        return self.command(f"step {milliseconds}")

    def finish(self):
        """Lets the first thread run for good and waits for the end; a Started."""
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        with self.process.stdout:
            output = self.process.stdout.read()
        code = self.process.wait(timeout=self.timeout + 60)
        return Started(self.pid, code, time.monotonic() - self.began, self.first_line + b"\n" + output)


def running(image):
    """The Linux process ids of the Windows processes that run the program
    file `image` (a Unix path): Wine names the process after the file and
    maps the file into it, so it shows in the process's maps, whatever its
    command line says; a process that has ended maps nothing."""
    image = Path(image).resolve()
    wanted = " " + str(image)
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            # The kernel keeps 15 bytes of the name.
            if (entry / "comm").read_bytes().rstrip(b"\n") != os.fsencode(image.name)[:15]:
                continue
            maps = (entry / "maps").read_text(errors="replace")
        except OSError:
            continue
        if any(line.endswith(wanted) for line in maps.splitlines()):
            found.append(int(entry.name))
    return found


class Probe:
    """The message-box probe, running while a case runs. Use as a context:
    it starts before the program that shows boxes."""

    def __init__(self, programs, work_dir, watched_dir, count, timeout=120):
        self.output = Path(work_dir) / "boxes.bin"
        self.output.unlink(missing_ok=True)
        self.wide_output = Path(str(self.output) + ".wide")
        self.wide_output.unlink(missing_ok=True)
        self.process = wine_start.start_until_ready(
            [str(programs.wine_run), str(programs.probe), win(self.output), str(count),
             str(timeout * 1000), win(watched_dir) + "\\"], Path(str(self.output) + ".ready"), timeout,
            env=wine_env())
        self.timeout = timeout

    def finish(self):
        """Waits for the probe; returns (exit code, [(caption, text, owner)])."""
        code = self.process.wait(timeout=self.timeout + 60)
        return code, self.boxes()

    def stop(self):
        """Ends the probe, for a case that expects no box once the programs
        that could show one have gone on past it; returns the boxes it saw."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=60)
        return self.boxes()

    def wide_texts(self):
        """The texts of the boxes seen, as the boxes hold them (str)."""
        if not self.wide_output.exists():
            return []
        return [text.decode("utf-8") for text in self.wide_output.read_bytes().split(b"\0")[:-1]]

    def boxes(self):
        if not self.output.exists():
            return []
        fields = self.output.read_bytes().split(b"\0")[:-1]
        return [tuple(fields[i:i + 3]) for i in range(0, len(fields) - 2, 3)]


class ProgressProbe:
    """The progress-window probe (progress_probe.cpp) in `mode` "watch",
    "none" or "shot", watching the processes whose image path begins with
    `image` (a Windows path). `path` is the package (watch) or the stop file
    (none). Made before the launcher starts: it returns once the probe runs."""

    def __init__(self, programs, work_dir, image, mode, path=None, output=None, timeout=120, cwd=None):
        self.output = Path(output) if output else Path(work_dir) / f"progress-{mode}.bin"
        self.output.unlink(missing_ok=True)
        # With `cwd` (a folder whose name the ANSI code page may not spell),
        # the probe runs there and is given `path` relative to it.
        shown = None if path is None else (str(Path(path).relative_to(cwd)).replace("/", "\\") if cwd else win(path))
        command = [str(programs.wine_run), str(programs.progress_probe), mode, win(self.output),
                   str(timeout * 1000), image] + ([shown] if shown is not None else [])
        # A window that shows before the probe looks would be missed.
        self.process = wine_start.start_until_ready(command, Path(str(self.output) + ".ready"), timeout,
                                                    env=wine_env(), cwd=cwd)
        self.timeout = timeout

    def wait(self):
        """Waits for the probe; returns its exit code."""
        return self.process.wait(timeout=self.timeout + 60)

    def finish(self):
        """Waits for the probe (watch, none); returns (exit code, [(name, value bytes)])."""
        code = self.wait()
        return code, self.records()

    def records(self):
        """The records written so far: also while the probe runs, when the
        last line may be half written (it is left out)."""
        if not self.output.exists():
            return []
        records = []
        for line in self.output.read_bytes().split(b"\n")[:-1]:
            name, _, value = line.decode("ascii").partition(" ")
            records.append((name, bytes.fromhex(value)))
        return records


class Holder:
    """hold.exe keeping a file open, as a running program holds its files,
    until the test releases it. Made once the file is held; `holding` is
    false when it never was."""

    def __init__(self, programs, path, timeout=120):
        marker = Path(str(path) + ".held")
        self.release_file = Path(str(path) + ".release")
        self.release_file.unlink(missing_ok=True)
        self.process = wine_start.start_until_ready(
            [str(programs.wine_run), str(programs.hold), win(path), win(self.release_file)], marker, timeout,
            env=wine_env())
        self.holding = marker.exists()
        marker.unlink(missing_ok=True)

    def holds(self):
        """Whether the holder still runs, and so holds the file."""
        return self.holding and self.process.poll() is None

    def release(self, timeout=120):
        """Lets the file go; returns the holder's exit code once it has ended
        (the file is closed then)."""
        self.release_file.write_bytes(b"")
        try:
            return self.process.wait(timeout=timeout)
        finally:
            self.release_file.unlink(missing_ok=True)

    def stop(self):
        """Ends the holder (a no-op once it has ended)."""
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(timeout=120)
        self.release_file.unlink(missing_ok=True)


class Install:
    """A fresh install: launcher.exe at the root, unless told otherwise the
    stand-in as bin\\ZorPatch.dat, and bin\\preUpd.xml when a list is given.
    `base` is the case's own folder, wiped first; the install lies at
    base/`subdir`."""

    def __init__(self, programs, base, subdir="Game", patcher=True, update_list=None):
        self.programs = programs
        self.base = Path(base)
        if self.base.exists():
            shutil.rmtree(self.base)
        self.root = self.base / subdir
        (self.root / "bin").mkdir(parents=True)
        shutil.copy(programs.launcher, self.root / "launcher.exe")
        if patcher:
            shutil.copy(programs.standin, self.root / PATCHER)
        if update_list is not None:
            (self.root / "bin" / "preUpd.xml").write_bytes(update_list)

    def put(self, files):
        """Writes {relative path: bytes} into the install, making folders."""
        for relative, content in dict(files).items():
            self.path(relative).parent.mkdir(parents=True, exist_ok=True)
            self.path(relative).write_bytes(content)

    @property
    def launcher(self):
        return wbytes(self.root / "launcher.exe")

    @property
    def patcher(self):
        return wbytes(self.root / PATCHER)

    def path(self, relative):
        return self.root / relative

    def patcher_file(self, suffix):
        return self.root / "bin" / ("ZorPatch" + suffix)

    def commands(self, run, commands):
        """What the stand-in's run `run` (1, 2, ...) does: a list of commands,
        each a list of fields (see patcher_standin.cpp)."""
        text = "".join("\t".join(fields) + "\r\n" for fields in commands)
        self.patcher_file(f".{run}.cmd").write_bytes(text.encode("gbk"))  # the ANSI code page 936

    def launcher_line(self, command_line):
        """The command line with {launcher} replaced, and the folder to start
        it from: the launcher's full Windows path and none, or, for a folder
        whose name is not ASCII, the bare program name and the install."""
        try:
            return command_line.replace(b"{launcher}", self.launcher), None
        except UnicodeEncodeError:
            return command_line.replace(b"{launcher}", b"launcher.exe"), self.root

    def start(self, command_line, timeout=120, lang=None):
        """Starts the launcher with an exact command line, in which
        {launcher} stands for the launcher's full Windows path."""
        line, cwd = self.launcher_line(command_line)
        return spawn(self.programs, line, self.base, timeout=timeout, lang=lang, cwd=cwd)

    def start_paced(self, command_line, timeout=120, lang=None):
        """Starts the launcher like `start`, paced (Paced): it runs only in the
        steps the test gives it until `finish`."""
        line, cwd = self.launcher_line(command_line)
        return Paced(self.programs, line, self.base, timeout=timeout, lang=lang, cwd=cwd)

    def patcher_running(self):
        """Whether a stand-in of this install runs (see `running`)."""
        return bool(running(self.path(PATCHER)))

    def wait_for_patcher(self, runs, timeout=120):
        """Waits until the stand-in's run `runs` has ended its work."""
        deadline = time.monotonic() + timeout
        marker = f"exit {runs}"
        while time.monotonic() < deadline:
            if marker in self.log():
                return True
            time.sleep(0.05)
        return False

    def received(self):
        """The stand-in's command lines, one item per run."""
        path = self.patcher_file(".received")
        return path.read_bytes().split(b"\0")[:-1] if path.exists() else []

    def log(self):
        path = self.patcher_file(".log")
        return path.read_text("ascii").splitlines() if path.exists() else []

    def parameter_file(self):
        path = self.path("cmdparam.par")
        return path.read_bytes() if path.is_file() else None

    def patcher_command_line(self, arguments):
        """What the launcher hands the patcher: its path, then the argument
        text in double quotes when there is one."""
        return self.patcher + (b' "' + arguments + b'"' if arguments else b"")

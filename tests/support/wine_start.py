"""Runs a Windows program under Wine from the Unix side, and runs it again
when Wine lost it during start-up.

Now and then Wine ends a new process before any of the program's code has
run: some of its start-up failures (the process's shared data that cannot be
mapped, for one) exit with status 1 after a diagnostic that
scripts/wine-run.sh turns off. A zpk usage check under a loaded test run once
ended so. The programs run through here never end that way themselves: each
prints something before it exits with status 1 (zpk its error, spawn.exe the
new process's id), so status 1 with no output at all is a start-up loss, and
nothing of the program has run yet.
"""
import subprocess
import time

ATTEMPTS = 3


def lost_at_start(done):
    return done.returncode == 1 and not done.stdout and not done.stderr


def run(command, **options):
    """subprocess.run with captured output; `options` as for it."""
    for _ in range(ATTEMPTS):
        done = subprocess.run(command, capture_output=True, **options)
        if not lost_at_start(done):
            break
        time.sleep(0.2)
    return done


def start_until_ready(command, ready, timeout, **options):
    """Starts a program that makes the file `ready` once it does its job (a
    probe that looks, a holder that holds), and waits for that file (removed
    first, if an earlier run left it), for the program's end or for `timeout`
    seconds. A program that ended with status 1 before it was ready is
    started again: lost at start-up, or failing in a way that each attempt
    shows again. Returns the last process."""
    ready.unlink(missing_ok=True)
    deadline = time.monotonic() + timeout
    for _ in range(ATTEMPTS):
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, **options)
        while not ready.exists() and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.02)
        if ready.exists() or process.returncode != 1:
            break
        time.sleep(0.2)
    return process

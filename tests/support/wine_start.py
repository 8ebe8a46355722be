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
    for attempt in range(ATTEMPTS):
        done = subprocess.run(command, capture_output=True, **options)
        if not lost_at_start(done):
            break
        time.sleep(0.2)
    return done

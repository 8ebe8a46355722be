"""Runs one unit test program under Wine (the build's wine-run.sh and the
program, with its arguments), and runs it again when Wine lost it during
start-up (wine_start.py says how that is told apart: a test program prints
before anything else). The program's output and exit code are passed on."""
import subprocess
import sys

import wine_start


def main():
    done = wine_start.run(sys.argv[1:], stdin=subprocess.DEVNULL)
    sys.stdout.buffer.write(done.stdout)
    sys.stderr.buffer.write(done.stderr)
    return done.returncode


if __name__ == "__main__":
    sys.exit(main())

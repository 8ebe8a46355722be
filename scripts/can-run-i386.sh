#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs i386 programs, which 32-bit Wine
# needs to run the win32 build. Otherwise prints why not and exits 1.
#
# The probe is a 96-byte static i386 ELF program, made here, that only calls
# exit(42) through int 0x80: it needs no 32-bit library, so what it tells is
# the kernel's own answer. A binfmt_misc entry that hands i386 programs to an
# emulator (qemu-user) answers yes too, but there every 32-bit Wine start
# takes minutes and the sanitizers' leak checker cannot stop threads: such a
# machine is counted as one that cannot run them.
set -u
probe="$(mktemp)"
trap 'rm -f "$probe"' EXIT
/usr/bin/python3 - "$probe" <<'PY'
import struct, sys
base = 0x08048000
code = bytes.fromhex("bb2a000000" "b801000000" "cd80")   # mov ebx,42; mov eax,1; int 0x80
size = 52 + 32 + len(code)
elf = b"\x7fELF\x01\x01\x01" + bytes(9)
elf += struct.pack("<HHIIIIIHHHHHH", 2, 3, 1, base + 84, 52, 0, 0, 52, 32, 1, 0, 0, 0)
elf += struct.pack("<IIIIIIII", 1, 0, base, base, size, size, 5, 0x1000)
open(sys.argv[1], "wb").write(elf + code)
PY
chmod +x "$probe"
"$probe" 2>/dev/null
rc=$?
if [ "$rc" != 42 ]; then
  echo "this kernel cannot run i386 programs (a static i386 probe ended with status $rc, not 42)"
  exit 1
fi
emulator="$(/usr/bin/python3 - "$probe" <<'PY'
import glob, os, sys
program = open(sys.argv[1], "rb").read()
for entry in glob.glob("/proc/sys/fs/binfmt_misc/*"):
    if os.path.basename(entry) in ("register", "status"):
        continue
    fields = {}
    try:
        lines = open(entry).read().splitlines()
    except OSError:
        continue
    if not lines or lines[0] != "enabled":
        continue
    for line in lines[1:]:
        key, _, value = line.partition(" ")
        fields[key] = value
    if "magic" not in fields:
        continue
    magic = bytes.fromhex(fields["magic"])
    mask = bytes.fromhex(fields.get("mask", "ff" * len(magic)))
    offset = int(fields.get("offset", "0"))
    window = program[offset:offset + len(magic)]
    if len(window) == len(magic) and all((w & m) == (g & m) for w, g, m in zip(window, magic, mask)):
        print(fields.get("interpreter", entry))
        break
PY
)"
if [ -n "$emulator" ]; then
  echo "this kernel runs i386 programs only through the emulator $emulator (binfmt_misc), far too slow for the 32-bit suites"
  exit 1
fi

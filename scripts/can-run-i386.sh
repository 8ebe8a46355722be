#!/usr/bin/env bash
# Exits 0 when this machine's kernel runs i386 programs, which 32-bit Wine
# needs to run the win32 build. Otherwise prints why not and exits 1.
#
# The probe is a 96-byte static i386 ELF program, made here, that only calls
# exit(42) through int 0x80: it needs no 32-bit library, so what it tells is
# the kernel's own answer.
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

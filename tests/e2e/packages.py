"""Package files written byte by byte from the format's layout, for the
end-to-end tests: a second writer, independent of the project's own, that can
also make packages the project's writer refuses to (an empty entry)."""
import struct
import zlib

MAGIC = 0x5A6F7270
RECORD_SIZE = 144


def package(entries, dir_mode=1):
    """The bytes of a package holding `entries`: (name bytes, content bytes)
    pairs, in table order."""
    records, data = b"", b""
    for name, content in entries:
        stored = zlib.compress(content)
        records += struct.pack("<HHIII", 0, 0, len(data), len(stored), len(content)) + name.ljust(128, b"\0")
        data += stored
    table = zlib.compress(records) if entries else b""
    header = struct.pack("<I16sIIHHHHII", MAGIC, b"\0" * 16, 44 + len(table) + len(data), 44 + len(records),
                         dir_mode, 0, len(entries), 0, len(table), len(records))
    assert len(header) == 44
    return header + table + data


def file_list(destinations, before=b"", after=b""):
    """A pre-update list naming `destinations` (bytes, relative paths)."""
    files = b"".join(b'    <file dstPath="' + d + b'"/>\n' for d in destinations)
    return (b'<?xml version="1.0" encoding="GBK"?>\n<preUpd>\n' + before + b"  <flist>\n" + files +
            b"  </flist>\n" + after + b"</preUpd>\n")

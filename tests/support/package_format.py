"""Package files written and read byte by byte from the format's layout, for
the Python suites: a second writer and reader, independent of the project's
own, that can also make the packages the project's writer refuses to (empty
entries, broken fields)."""
import struct
import zlib

MAGIC = 0x5A6F7270
HEADER = struct.Struct("<I16sIIHHHHII")  # 44 bytes
RECORD = struct.Struct("<HHIII128s")     # 144 bytes
assert HEADER.size == 44 and RECORD.size == 144


def hand_package(entries, dir_mode=1, table=None, header_change=None):
    """The bytes of a package holding `entries`, in table order: (name bytes,
    content bytes) or (name, content, overrides) with overrides for stored,
    offset, storedSize and size. `table` replaces the stored record table;
    `header_change` may change the header's fields (a dict) once filled."""
    # Grown in place: a package of many thousand records is made in a moment.
    records, area = bytearray(), bytearray()
    for entry in entries:
        name, data, over = entry if len(entry) == 3 else (*entry, {})
        stored = over["stored"] if "stored" in over else zlib.compress(data)
        records += RECORD.pack(0, 0, over.get("offset", len(area)), over.get("storedSize", len(stored)),
                               over.get("size", len(data)), name[:128])
        area += stored
    records, area = bytes(records), bytes(area)
    stored_table = table if table is not None else (zlib.compress(records) if entries else b"")
    fields = dict(magic=MAGIC, reserved1=b"\0" * 16, packageSize=44 + len(stored_table) + len(area),
                  unpackedSize=44 + len(records), dirMode=dir_mode, reserved2=0, recordCount=len(entries),
                  padding=0, tableStoredSize=len(stored_table), tableSize=len(records))
    if header_change:
        header_change(fields)
    return HEADER.pack(*fields.values()) + stored_table + area


def parse_package(data):
    """The layout checks, independently of the reader: the header's dirMode
    and the entries as (name, bytes)."""
    (magic, _, package_size, unpacked, dir_mode, _, count, _, table_stored, table_size) = HEADER.unpack(data[:44])
    assert magic == MAGIC and package_size == len(data) and table_size == count * 144
    assert unpacked >= table_size + 44
    table = zlib.decompress(data[44:44 + table_stored]) if count else b""
    assert len(table) == table_size
    entries = []
    for i in range(count):
        _, _, offset, stored_size, size, name = RECORD.unpack(table[i * 144:(i + 1) * 144])
        start = 44 + table_stored + offset
        content = zlib.decompress(data[start:start + stored_size])
        assert len(content) == size
        entries.append((name.split(b"\0")[0], content))
    return dir_mode, entries


def file_list(destinations, before=b"", after=b""):
    """A pre-update list naming `destinations` (bytes, relative paths)."""
    files = b"".join(b'    <file dstPath="' + d + b'"/>\n' for d in destinations)
    return (b'<?xml version="1.0" encoding="GBK"?>\n<preUpd>\n' + before + b"  <flist>\n" + files +
            b"  </flist>\n" + after + b"</preUpd>\n")

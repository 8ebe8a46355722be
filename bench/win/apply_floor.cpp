// The floor that the launcher's re-run is measured against: the least work
// that applies the same pre-update list from the same packages with the
// Windows API and zlib. Placed at an install's root, beside launcher.exe:
//
//   bench_floor.exe [argument text passed on to the patcher]
//
// For every dstPath="..." in bin\preUpd.xml: the package beside the
// destination (its extension replaced by .zpk) is opened and its first MiB
// read in one ReadFile (header, record table and, for a small package, the
// entry's stored bytes too), the destination's entry (named like the
// destination's file, the case of A-Z ignored) inflated from its zlib stream
// in 1 MiB chunks and written with WriteFile into a temporary file beside the
// destination, which is flushed (FlushFileBuffers) and closed. Once every
// destination is written, each temporary file is moved over its destination
// (MoveFileExW), the packages are deleted and bin\ZorPatch.dat is started
// with this program's argument text, as the launcher does.
//
// Why in that order: every flush commits the file system's journal, and a
// move made before it would be committed with it; the launcher writes every
// file before it moves any, and so does its floor. Under Wine every opening
// of a file by name is a server round trip and a lookup of the path (for a
// name that does not exist yet, a reading of its whole folder), so a file
// is opened by name only where the job needs it: the package once, the
// temporary file once, the move and the deletion.
//
// It trusts its input beyond what keeps it from running wild: it is a
// yardstick for the bench's own data, not a tool. Exits 0 when everything was
// applied, 1 otherwise.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/zip_format.h"
#include "bench_paths.h"

namespace {

constexpr DWORD kChunk = 1u << 20;

struct Handle {
    HANDLE value = INVALID_HANDLE_VALUE;
    explicit Handle(HANDLE h) : value(h) {}
    ~Handle() {
        if (value != INVALID_HANDLE_VALUE) CloseHandle(value);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    bool ok() const { return value != INVALID_HANDLE_VALUE; }
    bool close() {
        const bool closed = CloseHandle(value) != 0;
        value = INVALID_HANDLE_VALUE;
        return closed;
    }
};

std::wstring wide(const std::string& bytes) {
    const int units = MultiByteToWideChar(936, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(std::size_t(std::max(units, 0)), L'\0');
    if (units > 0) MultiByteToWideChar(936, 0, bytes.data(), int(bytes.size()), &text[0], units);
    return text;
}

bool readExactly(HANDLE file, void* data, DWORD size) {
    DWORD got = 0;
    return ReadFile(file, data, size, &got, nullptr) && got == size;
}

bool writeAll(HANDLE file, const unsigned char* data, DWORD size) {
    DWORD done = 0;
    return WriteFile(file, data, size, &done, nullptr) && done == size;
}

std::vector<std::string> listedDestinations(const std::wstring& listPath) {
    std::vector<std::string> found;
    Handle file(CreateFileW(listPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.ok()) return found;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.value, &size) || size.QuadPart > (64 << 20)) return found;
    std::string text(std::size_t(size.QuadPart), '\0');
    if (!text.empty() && !readExactly(file.value, &text[0], DWORD(text.size()))) return found;
    const std::string key = "dstPath=\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        at += key.size();
        const std::size_t end = text.find('"', at);
        if (end == std::string::npos) break;
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

// Names equal but for the case of A-Z, as the launcher's reader finds them.
bool sameName(const char* a, const std::string& b) {
    std::size_t i = 0;
    for (; a[i] && i < b.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return a[i] == '\0' && i == b.size();
}

struct Buffers {
    std::vector<unsigned char> in = std::vector<unsigned char>(kChunk);
    std::vector<unsigned char> out = std::vector<unsigned char>(kChunk);
    std::vector<unsigned char> table;
    std::vector<xZipRecord> records;
    z_stream stream = {};
    bool ready = false;
    Buffers() { ready = inflateInit(&stream) == Z_OK; }
    ~Buffers() {
        if (ready) inflateEnd(&stream);
    }
};

// Inflates the entry `name` of the package into `temporary`, flushed and
// closed.
bool writeEntry(const std::wstring& package, const std::string& name, const std::wstring& temporary, Buffers& b) {
    Handle source(CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!source.ok() || !b.ready) return false;
    // The first MiB: the header, the table and, in a small package, all.
    DWORD got = 0;
    if (!ReadFile(source.value, b.in.data(), kChunk, &got, nullptr) || got < kZipHeaderSize) return false;
    xZipHeader header;
    std::memcpy(&header, b.in.data(), kZipHeaderSize);
    if (!header.isValid()) return false;
    const uint64_t tableEnd = uint64_t(kZipHeaderSize) + header.tableStoredSize;
    const unsigned char* storedTable = b.in.data() + kZipHeaderSize;
    if (tableEnd > got) {
        b.table.resize(header.tableStoredSize);
        LARGE_INTEGER at;
        at.QuadPart = kZipHeaderSize;
        if (!SetFilePointerEx(source.value, at, nullptr, FILE_BEGIN) ||
            !readExactly(source.value, b.table.data(), header.tableStoredSize))
            return false;
        storedTable = b.table.data();
    }
    b.records.resize(header.recordCount);
    uLongf tableSize = header.tableSize;
    if (uncompress(reinterpret_cast<Bytef*>(b.records.data()), &tableSize, storedTable, header.tableStoredSize) !=
            Z_OK ||
        tableSize != header.tableSize)
        return false;
    const xZipRecord* record = nullptr;
    for (xZipRecord& candidate : b.records) {
        candidate.name[kZipNameField - 1] = '\0';
        if (sameName(candidate.name, name)) record = &candidate;
    }
    if (!record || record->storedSize == 0) return false;

    // The entry's stored bytes: what the first reading holds of them, the
    // rest read on from there.
    const uint64_t start = tableEnd + record->offset;
    uint32_t storedLeft = record->storedSize;
    if (inflateReset(&b.stream) != Z_OK) return false;
    if (start < got && tableEnd <= got) {
        const DWORD held = DWORD(std::min<uint64_t>(got - start, storedLeft));
        b.stream.next_in = b.in.data() + start;
        b.stream.avail_in = held;
        storedLeft -= held;
    } else {
        b.stream.avail_in = 0;
        LARGE_INTEGER at;
        at.QuadPart = LONGLONG(start);
        if (!SetFilePointerEx(source.value, at, nullptr, FILE_BEGIN)) return false;
    }

    Handle sink(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!sink.ok()) return false;
    uint64_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (b.stream.avail_in == 0) {
            if (storedLeft == 0) return false;
            const DWORD take = std::min<uint32_t>(storedLeft, kChunk);
            if (!readExactly(source.value, b.in.data(), take)) return false;
            storedLeft -= take;
            b.stream.next_in = b.in.data();
            b.stream.avail_in = take;
        }
        b.stream.next_out = b.out.data();
        b.stream.avail_out = kChunk;
        status = inflate(&b.stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return false;
        const DWORD produced = kChunk - b.stream.avail_out;
        if (produced && !writeAll(sink.value, b.out.data(), produced)) return false;
        written += produced;
    }
    return written == record->size && FlushFileBuffers(sink.value) && sink.close();
}

struct Prepared {
    std::wstring temporary, target, package;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring root = bench::ownFolder();
    Buffers buffers;
    std::vector<Prepared> prepared;
    bool all = true;
    for (const std::string& destination : listedDestinations(root + L"\\bin\\preUpd.xml")) {
        const std::size_t slash = destination.find_last_of('\\');
        const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
        const std::size_t dot = destination.find_last_of('.');
        const std::string stem =
            dot != std::string::npos && (slash == std::string::npos || dot > slash) ? destination.substr(0, dot)
                                                                                     : destination;
        Prepared file{root + L"\\" + wide(destination) + L".floor", root + L"\\" + wide(destination),
                      root + L"\\" + wide(stem + ".zpk")};
        if (writeEntry(file.package, name, file.temporary, buffers)) {
            prepared.push_back(std::move(file));
        } else {
            DeleteFileW(file.temporary.c_str());
            all = false;
        }
    }
    std::vector<std::wstring> packages;
    for (const Prepared& file : prepared) {
        if (MoveFileExW(file.temporary.c_str(), file.target.c_str(), MOVEFILE_REPLACE_EXISTING))
            packages.push_back(file.package);
        else
            all = false;
    }
    std::sort(packages.begin(), packages.end());
    packages.erase(std::unique(packages.begin(), packages.end()), packages.end());
    if (all)
        for (const std::wstring& package : packages) DeleteFileW(package.c_str());

    if (!bench::startPatcher(root)) return 1;
    return all ? 0 : 1;
}

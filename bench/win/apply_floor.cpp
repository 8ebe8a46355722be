// The floor that the launcher's re-run is measured against: the least work
// that applies the same pre-update list from the same packages with the
// Windows API and zlib. Placed at an install's root, beside launcher.exe:
//
//   bench_floor.exe [argument text passed on to the patcher]
//
// For every dstPath="..." in bin\preUpd.xml: the package beside the
// destination (its extension replaced by .zpk) is opened, its header and
// record table read, the destination's entry (named like the destination's
// file) inflated from its zlib stream in 1 MiB chunks and written with
// WriteFile into a temporary file beside the destination, which is flushed
// (FlushFileBuffers) and moved over the destination (MoveFileExW). Once every
// destination is written, the packages are deleted and bin\ZorPatch.dat is
// started with this program's argument text, as the launcher does.
//
// It trusts its input beyond what keeps it from running wild: it is a
// yardstick for the bench's own data, not a tool. Exits 0 when everything was
// applied, 1 otherwise.
#include <windows.h>
#include <zlib.h>

#include <algorithm>
#include <memory>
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

// Inflates the entry `name` of the package into `temporary`, flushed and
// closed.
bool inflateEntry(const std::wstring& package, const std::string& name, const std::wstring& temporary,
                  unsigned char* in, unsigned char* out) {
    Handle source(CreateFileW(package.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!source.ok()) return false;
    xZipHeader header;
    if (!readExactly(source.value, &header, sizeof header) || !header.isValid()) return false;
    std::vector<unsigned char> storedTable(header.tableStoredSize);
    std::vector<xZipRecord> records(header.recordCount);
    if (!readExactly(source.value, storedTable.data(), header.tableStoredSize)) return false;
    uLongf tableSize = header.tableSize;
    if (uncompress(reinterpret_cast<Bytef*>(records.data()), &tableSize, storedTable.data(),
                   header.tableStoredSize) != Z_OK ||
        tableSize != header.tableSize)
        return false;
    const xZipRecord* record = nullptr;
    for (xZipRecord& candidate : records) {
        candidate.name[kZipNameField - 1] = '\0';
        if (lstrcmpiA(candidate.name, name.c_str()) == 0) record = &candidate;
    }
    if (!record) return false;
    LARGE_INTEGER at;
    at.QuadPart = LONGLONG(kZipHeaderSize) + header.tableStoredSize + record->offset;
    if (!SetFilePointerEx(source.value, at, nullptr, FILE_BEGIN)) return false;

    Handle sink(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr));
    if (!sink.ok()) return false;
    z_stream stream = {};
    if (inflateInit(&stream) != Z_OK) return false;
    std::unique_ptr<z_stream, int (*)(z_stream*)> ender(&stream, inflateEnd);
    uint32_t storedLeft = record->storedSize;
    uint64_t written = 0;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (stream.avail_in == 0) {
            if (storedLeft == 0) return false;
            const DWORD take = std::min<uint32_t>(storedLeft, kChunk);
            if (!readExactly(source.value, in, take)) return false;
            storedLeft -= take;
            stream.next_in = in;
            stream.avail_in = take;
        }
        stream.next_out = out;
        stream.avail_out = kChunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return false;
        const DWORD produced = kChunk - stream.avail_out;
        if (produced && !writeAll(sink.value, out, produced)) return false;
        written += produced;
    }
    return written == record->size && FlushFileBuffers(sink.value);
}

// The entry written over `target` whole, through a temporary file beside it.
bool applyEntry(const std::wstring& package, const std::string& name, const std::wstring& target,
                unsigned char* in, unsigned char* out) {
    const std::wstring temporary = target + L".floor";
    if (inflateEntry(package, name, temporary, in, out) &&
        MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    const std::wstring root = bench::ownFolder();
    std::vector<unsigned char> in(kChunk), out(kChunk);
    std::vector<std::wstring> packages;
    bool all = true;
    for (const std::string& destination : listedDestinations(root + L"\\bin\\preUpd.xml")) {
        const std::size_t slash = destination.find_last_of('\\');
        const std::string name = slash == std::string::npos ? destination : destination.substr(slash + 1);
        const std::size_t dot = destination.find_last_of('.');
        const std::string stem =
            dot != std::string::npos && (slash == std::string::npos || dot > slash) ? destination.substr(0, dot)
                                                                                     : destination;
        const std::wstring package = root + L"\\" + wide(stem + ".zpk");
        if (applyEntry(package, name, root + L"\\" + wide(destination), in.data(), out.data()))
            packages.push_back(package);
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

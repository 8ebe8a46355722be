// Package throughput and the byte buffer's growth. Prints figures; asserts
// nothing about time. A run takes a few seconds on two cores.
//
//   package_bench [entries [KiB per entry]]     (default: 64 entries of 1024 KiB)
//
// Writing: the same entries packed with one compression thread and with one
// per hardware thread, MB/s of input; then the same entries packed from files
// as zpk packs them, with the process's peak resident memory above what it
// held before (Linux: VmHWM, reset through /proc/self/clear_refs). Reading: every entry opened and
// inflated through xZipArchive::openFile, MB/s of output, and the memory one
// opening holds: the stored bytes and the inflated bytes at once.
// Appending: xDataBuffer::append in steps of several sizes, appends/s and
// how often the storage moved.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <malloc.h>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip_archive.h"
#include "archive/zip_writer.h"
#include "core/data_buffer.h"
#include "os/platform.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double megabytes(uint64_t bytes) { return double(bytes) / (1024.0 * 1024.0); }

// xorshift64: fast, and the same bytes on every run.
struct Random {
    uint64_t state;
    uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
};

// Text-like bytes that deflate to about half: words of 2 to 9 letters from a
// 16-letter alphabet, with a line break now and then.
std::vector<uint8_t> makeEntryData(uint32_t size, uint64_t seed) {
    std::vector<uint8_t> data(size);
    Random random{seed * 0x9E3779B97F4A7C15ull + 1};
    uint32_t i = 0;
    while (i < size) {
        uint64_t bits = random.next();
        const uint32_t length = 2 + uint32_t(bits & 7);
        bits >>= 3;
        for (uint32_t k = 0; k < length && i < size; ++k, bits >>= 4) data[i++] = uint8_t('a' + (bits & 15));
        if (i < size) data[i++] = (random.next() & 15) == 0 ? '\n' : ' ';
    }
    return data;
}

struct WriteFigures {
    double seconds = 0;
    uint64_t packageBytes = 0;
    bool ok = false;
};

WriteFigures writePackage(const std::vector<std::vector<uint8_t>>& entries, unsigned threads,
                          const std::string& path) {
    WriteFigures figures;
    xZipWriter writer;
    writer.setThreads(threads);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string name = "data\\entry" + std::to_string(i) + ".bin";
        if (!writer.addEntry(name, entries[i].data(), uint32_t(entries[i].size()))) {
            std::fprintf(stderr, "addEntry failed: kind %d\n", int(writer.failure().what));
            return figures;
        }
    }
    const Clock::time_point start = Clock::now();
    figures.ok = writer.writeFile(path);
    figures.seconds = secondsSince(start);
    if (!figures.ok) {
        std::fprintf(stderr, "writeFile failed: kind %d\n", int(writer.failure().what));
        return figures;
    }
    std::error_code error;
    figures.packageBytes = std::filesystem::file_size(path, error);
    return figures;
}

// A "Vm...:" figure of /proc/self/status in bytes; 0 when unknown.
uint64_t statusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::strtoull(line.c_str() + prefix.size(), nullptr, 10) * 1024;
    return 0;
}

// Starts the peak resident size over from the current one; false when the
// system does not offer it.
bool resetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// Packs the entries from files, as the package tool does, and prints the
// memory that packing took at its peak.
void benchPackingMemory(unsigned entryCount, uint32_t entrySize, unsigned threads, const std::string& folder) {
    xZipWriter writer;
    writer.setThreads(threads);
    for (unsigned i = 0; i < entryCount; ++i) {
        const std::string path = folder + "/entry" + std::to_string(i) + ".bin";
        if (!writer.addFile("entry" + std::to_string(i) + ".bin", path)) {
            std::fprintf(stderr, "addFile failed: kind %d\n", int(writer.failure().what));
            return;
        }
    }
    const std::string package = folder + "/packed.zpk";
    malloc_trim(0);  // what earlier runs freed leaves the process first
    const bool reset = resetPeakResident();
    const uint64_t before = statusBytes("VmRSS");
    if (!writer.writeFile(package)) {
        std::fprintf(stderr, "writeFile failed: kind %d\n", int(writer.failure().what));
        return;
    }
    const uint64_t peak = statusBytes("VmHWM");
    std::error_code error;
    const uint64_t packageBytes = std::filesystem::file_size(package, error);
    std::filesystem::remove(package, error);
    if (!reset || peak == 0 || before == 0) {
        std::printf("pack from files, %u thread%s: peak memory not available here\n", threads, threads == 1 ? " " : "s");
        return;
    }
    std::printf("pack from files, %u thread%s: peak memory %7.1f MB above the start  (input %.1f MB, package %.1f MB)\n",
                threads, threads == 1 ? " " : "s", megabytes(peak > before ? peak - before : 0),
                megabytes(uint64_t(entryCount) * entrySize), megabytes(packageBytes));
}

// Opens and reads every entry of the package; false when any entry fails.
// `inflated` gets the bytes delivered.
bool readPackage(const std::string& path, uint64_t& inflated, double& seconds) {
    inflated = 0;
    const Clock::time_point start = Clock::now();
    xZipArchive archive;
    archive.open(path);
    for (const xFileDir& child : archive.getChildren()) {
        xSharedPtr<xInStream> stream = archive.openFile(child.name());
        if (!stream || !stream->isOpen()) {
            std::fprintf(stderr, "openFile(%s) failed: %s\n", child.name().c_str(), archive.getLastError().c_str());
            return false;
        }
        inflated += uint64_t(stream->size());
    }
    seconds = secondsSince(start);
    return inflated != 0;
}

void benchPackage(unsigned entryCount, uint32_t entrySize) {
    std::printf("== package: %u entries x %u KiB, generated text-like data\n", entryCount, entrySize / 1024);
    const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> threadCounts{1};
    if (hardware > 1) threadCounts.push_back(hardware);

    // From files first, while nothing of the entries' size was ever in memory.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("package_bench." + std::to_string(defaultPlatform().currentProcessId()));
    std::filesystem::create_directories(folder);
    for (unsigned i = 0; i < entryCount; ++i) {
        const std::vector<uint8_t> data = makeEntryData(entrySize, i);
        std::ofstream file(folder / ("entry" + std::to_string(i) + ".bin"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    }
    for (unsigned threads : threadCounts) benchPackingMemory(entryCount, entrySize, threads, folder.string());
    std::error_code removeError;
    std::filesystem::remove_all(folder, removeError);

    std::vector<std::vector<uint8_t>> entries;
    entries.reserve(entryCount);
    uint64_t inputBytes = 0;
    for (unsigned i = 0; i < entryCount; ++i) {
        entries.push_back(makeEntryData(entrySize, i));
        inputBytes += entrySize;
    }

    const std::string path = (std::filesystem::temp_directory_path() /
                              ("package_bench." + std::to_string(defaultPlatform().currentProcessId()) + ".zpk"))
                                 .string();
    bool written = false;
    for (unsigned threads : threadCounts) {
        const WriteFigures figures = writePackage(entries, threads, path);
        if (!figures.ok) continue;
        written = true;
        std::printf("write, %u thread%s: %8.1f MB/s  (%.2f s, package %.1f MB, %.1f%% of input)\n", threads,
                    threads == 1 ? " " : "s", megabytes(inputBytes) / figures.seconds, figures.seconds,
                    megabytes(figures.packageBytes), 100.0 * double(figures.packageBytes) / double(inputBytes));
    }
    entries.clear();
    entries.shrink_to_fit();

    if (written) {
        double best = 0;
        uint64_t inflated = 0;
        bool readOk = true;
        for (int pass = 0; pass < 3 && readOk; ++pass) {
            double seconds = 0;
            readOk = readPackage(path, inflated, seconds);
            if (readOk && (best == 0 || seconds < best)) best = seconds;
        }
        if (readOk) {
            std::printf("open + inflate every entry: %8.1f MB/s  (best of 3: %.3f s for %.1f MB)\n",
                        megabytes(inflated) / best, best, megabytes(inflated));

            // What one opening holds at its peak: the stored bytes, read
            // whole, and the inflated bytes. Both buffers are xDataBuffers,
            // whose storage is made at the growth rule's capacity.
            xZipArchive archive;
            archive.open(path);
            archive.load();
            uint64_t held = 0;
            uint64_t allocated = 0;
            for (const auto& entry : archive.entries()) {
                const xZipEntryInfo& info = entry.second;
                held = std::max<uint64_t>(held, uint64_t(info.storedSize) + info.size);
                allocated = std::max<uint64_t>(allocated, uint64_t(xDataBuffer::grownCapacity(info.storedSize)) +
                                                              xDataBuffer::grownCapacity(info.size));
            }
            std::printf("peak extra memory of one opening: %.2f MB (stored + size), %.2f MB allocated\n",
                        megabytes(held), megabytes(allocated));
        }
    }
    std::error_code error;
    std::filesystem::remove(path, error);
}

void benchAppend() {
    std::printf("== xDataBuffer::append up to 64 MiB\n");
    const uint32_t total = 64u << 20;
    std::vector<uint8_t> source(4096, 0x5A);
    for (uint32_t step : {1u, 16u, 256u, 4096u}) {
        const Clock::time_point start = Clock::now();
        xDataBuffer buffer;
        uint32_t appends = 0;
        uint32_t growths = 0;
        uint32_t moves = 0;
        uint32_t capacity = 0;
        const uint8_t* storage = nullptr;
        while (buffer.size() + step <= total) {
            if (!buffer.append(source.data(), step)) {
                std::fprintf(stderr, "append failed at %u bytes\n", buffer.size());
                return;
            }
            ++appends;
            if (buffer.capacity() != capacity) {
                ++growths;
                capacity = buffer.capacity();
                const uint8_t* now = buffer.data();
                if (now != storage) ++moves;
                storage = now;
            }
        }
        const double seconds = secondsSince(start);
        std::printf("step %4u B: %12.0f appends/s  %8.1f MB/s  (%u appends; %u growths to %.1f MB, %u moved)\n",
                    step, appends / seconds, megabytes(buffer.size()) / seconds, appends, growths,
                    megabytes(buffer.capacity()), moves);
    }
}

}  // namespace

int main(int argc, char** argv) {
    unsigned entryCount = 64;
    uint32_t entryKiB = 1024;
    if (argc > 1) entryCount = unsigned(std::strtoul(argv[1], nullptr, 10));
    if (argc > 2) entryKiB = uint32_t(std::strtoul(argv[2], nullptr, 10));
    if (entryCount == 0 || entryCount > 4096 || entryKiB == 0 || entryKiB > 64 * 1024) {
        std::fprintf(stderr, "usage: package_bench [entries (1-4096) [KiB per entry (1-65536)]]\n");
        return 2;
    }
    benchPackage(entryCount, entryKiB * 1024);
    benchAppend();
    return 0;
}

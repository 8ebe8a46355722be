// zpk extract PKG [-C DIR] [-j N] [NAME...]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "commands.h"
#include "console.h"
#include "entry_names.h"
#include "extract_arguments.h"
#include "failure_text.h"
#include "local_system.h"
#include "package_reading.h"
#include "whole_inflate_budget.h"
#include "archive/entry_to_file.h"
#include "core/safe_file_writer.h"
#include "core/task_pool.h"

namespace zpk {

namespace {

// Writers at work at once: more than the processors, since each spends most
// of its time waiting for its file to reach the disk.
unsigned extractionThreads() {
    return std::min(8u, 2 * xTaskPool::threadsFor(0));
}

// The most writers that help: two per processor, and never fewer than the
// default's most (8), whose waits for the disk overlap on any machine.
unsigned helpfulThreads() { return std::max(8u, 2 * xTaskPool::threadsFor(0)); }

// The writers for `entries` entries when `asked` (0: the default): at most
// the helpful number and one per entry. Each writer holds its entry's pieces,
// so this bounds the memory of the run too. A number asked for and lowered
// is told.
unsigned writersFor(unsigned asked, std::size_t entries) {
    unsigned writers = asked ? std::min(asked, helpfulThreads()) : extractionThreads();
    const char* why = asked && writers < asked ? "two per processor help, more do not" : nullptr;
    if (entries < writers) {
        writers = unsigned(std::max<std::size_t>(1, entries));
        if (asked && writers < asked) why = "one per entry";
    }
    if (why)
        printLine("-j " + std::to_string(asked) + " lowered to " + std::to_string(writers) + ": " + why);
    return writers;
}

// What became of one entry: the fault (empty: written), whether the write
// failed for want of room on the disk alone, and a note for a file that was
// in use and replaced all the same.
struct EntryOutcome {
    std::string fault;
    bool diskFull = false;
    std::string note;

    static EntryOutcome failed(std::string fault, bool diskFull = false) {
        EntryOutcome outcome;
        outcome.fault = std::move(fault);
        outcome.diskFull = diskFull;
        return outcome;
    }
    static EntryOutcome noted(std::string note) {
        EntryOutcome outcome;
        outcome.note = std::move(note);
        return outcome;
    }
};

// Writes the record at `index` of the loaded `archive` into `directory`
// under `name`, the record's name as packed, inflated whole up to
// `wholeLimit`. Safe on any number of threads sharing `archive`: the read
// (inflateLoadedRecord) opens the package anew, touches only what the load
// left, and hands the entry's failure back rather than keeping it.
EntryOutcome extractEntry(xPlatform& platform, const xZipArchive& archive, std::size_t index, const std::string& name,
                          uint64_t wholeLimit, const std::string& directory) {
    std::string local, path;
    if (!isFlatEntryName(name)) return EntryOutcome::failed(std::string("refused: ") + flatNameRule());
    if (!localNameFromGbk(name, local))
        return EntryOutcome::failed("this system cannot spell the name as a file name");
    if (!platform.combinePath(path, directory, local))
        return EntryOutcome::failed("the path in " + shownPath(directory) + " would be too long");
    // Inflated into the file a piece at a time, or whole where `wholeLimit`
    // allows it: an entry of any size takes bounded memory.
    xSafeFileWriter writer(path, xPathEncoding::Ansi, platform);
    xFailure failure;
    if (inflateLoadedRecordToFile(archive, index, wholeLimit, writer, failure)) {
        if (writer.setAsideLeft().empty()) return {};
        return EntryOutcome::noted("warning: " + shownPath(path) + " was in use: replaced, its old file left as " +
                                   shownPath(writer.setAsideLeft()) + " while its holder runs");
    }
    if (failure)
        return EntryOutcome::failed(entryFaultText(failure, archive.records()[index], archive.header().packageSize));
    return EntryOutcome::failed(failureText(writer.failure()), writer.failure().system.diskFull);
}

// The records to write (their indices), by the file each one would be: a
// NAME asked for chooses every record that names its file, and every name
// asked for must be there before anything is written (false, told). Of
// records that are one file, only the later is chosen.
bool recordsToExtract(xPlatform& platform, const std::vector<xZipEntryInfo>& records,
                      const std::vector<std::string>& wanted, const std::string& package,
                      std::vector<std::size_t>& indices) {
    std::vector<std::string> keys;
    for (const xZipEntryInfo& record : records) keys.push_back(platform.nameKey(record.name, xPathEncoding::Gbk));
    std::vector<bool> chosen(records.size(), wanted.empty());
    bool missing = false;
    for (const std::string& asked : wanted) {
        std::string gbk;
        bool found = false;
        if (gbkFromLocalName(asked, gbk)) {
            const std::string key = platform.nameKey(gbk, xPathEncoding::Gbk);
            for (std::size_t i = 0; i < records.size(); ++i)
                if (keys[i] == key) chosen[i] = found = true;
        }
        if (!found) {
            printError(shownPath(package) + ": no entry named " + shownPath(asked));
            missing = true;
        }
    }
    if (missing) return false;

    // Records whose names are one file (the same name twice, or names that
    // differ only in case) would be written over each other, by writers
    // that race: the later record is the file, as it would be written last
    // in the table's order, and the earlier ones are left out and told. A
    // name that is refused writes nothing, and so takes no file from another.
    std::map<std::string, std::size_t> lastOfFile;
    for (std::size_t i = 0; i < records.size(); ++i)
        if (chosen[i] && isFlatEntryName(records[i].name)) lastOfFile[keys[i]] = i;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (!chosen[i]) continue;
        const auto last = lastOfFile.find(keys[i]);
        if (last != lastOfFile.end() && last->second != i) {
            printError("warning: " + shownPath(package) + ": entries " + records[i].name + " and " +
                       records[last->second].name + " are one file; only the later one is written (" +
                       oneFileRule() + ")");
            continue;
        }
        indices.push_back(i);
    }
    return true;
}

// Writes the records at `indices` of the loaded `archive` into `directory`
// on at most `threads` writers; what became of each, in the same order.
std::vector<EntryOutcome> extractRecords(xPlatform& platform, const xZipArchive& archive,
                                        const std::vector<std::size_t>& indices, unsigned threads,
                                        const std::string& directory) {
    const auto& records = archive.records();
    std::vector<EntryOutcome> outcomes(indices.size());
    std::atomic<std::size_t> done{0};
    WholeInflateBudget budget;
    ProgressLine line;
    // Writes the entries at `order` (places in `indices`), every writer
    // thread taking the next entry in `order` that no other has taken. The
    // threads share the one loaded table: each reads its entry's stored
    // bytes through a file of its own, so what a thread holds is its
    // entry's pieces (or its share of the whole-inflate budget), whatever
    // the size of the table.
    const auto writeInOrder = [&](const std::vector<std::size_t>& order, unsigned writers) {
        std::atomic<std::size_t> next{0};
        xTaskPool pool(unsigned(std::min<std::size_t>(writers, order.size())));
        for (unsigned t = 0; t < std::max(1u, pool.threadCount()); ++t) {
            pool.submit([&] {
                for (std::size_t n = next++; n < order.size(); n = next++) {
                    const std::size_t i = order[n];
                    const xZipEntryInfo& record = records[indices[i]];
                    const uint64_t held = uint64_t(record.storedSize) + record.size;
                    const bool whole = held > xZipArchive::kDefaultWholeLimit && budget.take(held);
                    outcomes[i] = extractEntry(platform, archive, indices[i], record.name,
                                               whole ? held : xZipArchive::kDefaultWholeLimit, directory);
                    if (whole) budget.giveBack(held);
                    ++done;
                }
            });
        }
        // An exception in a task comes back here, and on to main's report.
        while (!pool.waitFor(std::chrono::milliseconds(100)))
            line.update("extracting " + std::to_string(done) + "/" + std::to_string(indices.size()));
    };

    // Several entries are written at once: most of an extraction is spent
    // waiting for each file to reach the disk, and the system overlaps those
    // waits. The largest entries are begun first, so that the last to end is
    // a small one.
    std::vector<std::size_t> order(indices.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return records[indices[a]].size > records[indices[b]].size;
    });
    writeInOrder(order, threads);

    // An entry that found no room may have met the temporary files of the
    // entries written beside it, or an old file that a later entry replaced
    // with a smaller one: once all of them are done, it is tried again alone,
    // the smallest first, so that as many fit as can. With one writer too: a
    // later entry may have made the room, and the files written are the same
    // whatever the number of writers. A lone entry met nothing of the run.
    std::vector<std::size_t> again;
    if (indices.size() > 1)
        for (std::size_t i = 0; i < indices.size(); ++i)
            if (outcomes[i].diskFull) again.push_back(i);
    if (!again.empty()) {
        std::stable_sort(again.begin(), again.end(), [&](std::size_t a, std::size_t b) {
            return records[indices[a]].size < records[indices[b]].size;
        });
        done -= again.size();
        writeInOrder(again, 1);
    }
    line.finish();

    return outcomes;
}

}  // namespace

int runExtract(xPlatform& platform, int argc, char** argv, int first) {
    ExtractArguments extract;
    if (const int code = parseExtractArguments(argc, argv, first, extract); code != kOk) return code;
    const std::string& package = extract.package;
    const std::string& directory = extract.directory;

    xZipArchive archive(platform);
    if (!loadPackage(archive, package)) return kFailed;
    const auto& records = archive.records();

    std::vector<std::size_t> indices;
    if (!recordsToExtract(platform, records, extract.wanted, package, indices)) return kFailed;

    if (!makeLocalFolder(directory, platform)) {
        printError(shownPath(directory) + ": cannot make this folder");
        return kFailed;
    }

    // No entry is written through a link below the folder.
    platform.setLinkFreeRoot(directory, xPathEncoding::Ansi);
    // What became of the entries is told afterwards, in their order.
    const std::vector<EntryOutcome> outcomes =
        extractRecords(platform, archive, indices, writersFor(extract.threads, indices.size()), directory);
    std::size_t failed = 0;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (!outcomes[i].note.empty()) printError(outcomes[i].note);
        if (outcomes[i].fault.empty()) continue;
        printError(shownPath(package) + ": entry " + records[indices[i]].name + ": " + outcomes[i].fault);
        ++failed;
    }
    if (failed) return kFailed;
    printLine("extracted " + std::to_string(indices.size()) + " entr" + (indices.size() == 1 ? "y" : "ies") + " into " +
              shownPath(directory));
    return kOk;
}

}  // namespace zpk

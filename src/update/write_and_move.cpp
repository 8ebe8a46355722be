#include "update/write_and_move.h"

#include <memory>
#include <utility>

#include "archive/entry_to_file.h"

namespace update {

namespace {

// A destination whose new content waits, flushed and closed, under its
// temporary name. The writer holds two names and no open file, so that a
// list of many thousands of destinations takes no more handles than one.
struct Prepared {
    const Destination* destination;
    PackageUse* package;
    std::unique_ptr<xSafeFileWriter> writer;
};

// A file beside the destination, as the report names it: the list's
// dstPath with the file's own ending.
std::string shownBeside(const Destination& destination, const std::string& path) {
    return path.empty() ? std::string() : destination.listed + path.substr(destination.path.size());
}

PreUpdateFailure writeFailureOf(const Destination& destination, const xSafeFileWriter& writer) {
    PreUpdateFailure failure;
    failure.write = writer.failure().what;
    failure.inUse = writer.inUse();
    failure.system = writer.failure().system;
    failure.ownProgram = writer.targetIsOwnProgram();
    failure.setAsideLeft = shownBeside(destination, writer.setAsideLeft());
    return failure;
}

PreUpdateFailure failureOf(const Destination& destination, const xZipArchive& archive,
                           const xSafeFileWriter& writer) {
    PreUpdateFailure failure = writeFailureOf(destination, writer);
    failure.reader = archive.lastFailure();
    return failure;
}

}  // namespace

bool writeAndMove(const std::vector<Item>& items, bool lastResort, ApplyRun& run) {
    std::vector<Prepared> prepared;
    // Told once the pass goes on to its moves.
    std::vector<std::pair<const Item*, PreUpdateFailure>> notWritten;
    uint64_t written = 0;
    for (const Item& item : items) {
        if (!item.package) {
            notWritten.emplace_back(&item, PreUpdateFailure());
            continue;
        }
        const Destination* destination = item.destination;
        if (run.progress) run.progress->file(destination->listed);
        auto writer = std::make_unique<xSafeFileWriter>(destination->path, xPathEncoding::Gbk, run.platform);
        writer->useRetryPolicy(&run.retryPolicy);
        xZipArchive& archive = archiveOf(*item.package, run.reloaded, run.platform);
        const bool ok = inflateEntryToPreparedFile(archive, destination->entryName, *writer, run.progress);
        written += writer->bytesWritten();
        if (ok) {
            prepared.push_back({destination, item.package, std::move(writer)});
            continue;
        }
        const PreUpdateFailure failure = failureOf(*destination, archive, *writer);
        if (!lastResort && failure.system.diskFull) {
            // The bar goes on: what this pass wrote is written again.
            run.progressTotal += written;
            if (run.progress) run.progress->begin(run.progressTotal);
            return false;
        }
        notWritten.emplace_back(&item, failure);
    }
    for (const auto& [item, failure] : notWritten) {
        if (!item->package) {
            run.report.passedOver(item->destination->listed, PreUpdateSkip::NoPackage);
            continue;
        }
        item->package->allReplaced = false;
        run.report.kept(item->destination->listed, failure);
    }

    // Step 2: the moves, one after another with nothing in between; what
    // each did is told afterwards.
    std::vector<bool> replaced(prepared.size());
    for (std::size_t i = 0; i < prepared.size(); ++i) replaced[i] = prepared[i].writer->replace();
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        const Prepared& done = prepared[i];
        const xSafeFileWriter& writer = *done.writer;
        if (replaced[i] && writer.replacedInUse()) {
            const PreUpdateInUse how{writer.targetIsOwnProgram(), shownBeside(*done.destination, writer.setAsideLeft())};
            run.report.appliedInUse(done.destination->listed, writer.bytesWritten(), how);
        } else if (replaced[i]) {
            run.report.applied(done.destination->listed, writer.bytesWritten());
        } else {
            done.package->allReplaced = false;
            run.report.kept(done.destination->listed, writeFailureOf(*done.destination, writer));
        }
    }
    return true;
}

}  // namespace update

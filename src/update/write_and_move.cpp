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

// Why `destination` kept its old content, as one failure: what the package
// reader said of its entry (`reader`: what None when the entry inflated
// whole, SinkRefused when the writing failed) and what the safe writer said,
// the first that holds of: a read-only target or one reached through a
// link; the old file set aside and left; the launcher's own executable; a
// file in use; the reader's failure; the writer's. What the system said to
// the writer goes with it whichever it is (the log names a full disk before
// the reader's failure, and tells the system's error after any).
xFailure keptFailure(const Destination& destination, const xFailure& reader, const xSafeFileWriter& writer) {
    xFailure failure = writer.failure();
    const xFailureKind write = failure.what;
    if (write == xFailureKind::ReadOnlyTarget || write == xFailureKind::ThroughLink) return failure;
    if (!writer.setAsideLeft().empty()) {
        failure.what = xFailureKind::NewFileNotMovedIn;
        failure.path = shownBeside(destination, writer.setAsideLeft());
    } else if (writer.targetIsOwnProgram()) {
        failure.what = xFailureKind::OwnProgramInUse;
    } else if (writer.inUse()) {
        failure.what = xFailureKind::InUse;
    } else if (reader && reader.what != xFailureKind::SinkRefused) {
        const xSystemError system = failure.system;
        failure = reader;
        failure.system = system;
    }
    return failure;
}

}  // namespace

bool writeAndMove(const std::vector<Item>& items, bool lastResort, ApplyRun& run) {
    std::vector<Prepared> prepared;
    // Told once the pass goes on to its moves.
    std::vector<std::pair<const Item*, xFailure>> notWritten;
    uint64_t written = 0;
    for (const Item& item : items) {
        if (!item.package) {
            notWritten.emplace_back(&item, xFailure());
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
        const xFailure failure = keptFailure(*destination, archive.lastFailure(), *writer);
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
            run.report.kept(done.destination->listed, keptFailure(*done.destination, xFailure(), writer));
        }
    }
    return true;
}

}  // namespace update

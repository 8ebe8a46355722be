// zpk pack [OPTIONS] OUT.zpk [-n NAME] FILE...
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "commands.h"
#include "console.h"
#include "entry_names.h"
#include "failure_text.h"
#include "local_system.h"
#include "pack_arguments.h"
#include "writer_progress.h"

namespace zpk {

// Works in two passes: the loop checks and adds each input, stopping at the first one refused, and
// writeFile is called only once all of them were accepted.
int runPack(xPlatform& platform, int argc, char** argv, int first) {
    PackArguments pack;
    // The parser has already reported the fault, so its code is passed on without another message.
    if (const int code = parsePackArguments(argc, argv, first, pack); code != kOk) return code;
    const CompressionOptions& compression = pack.compression;

    xZipWriter writer(platform);
    OneFileNames files(platform);
    writer.setLevel(compression.level);
    writer.setDirMode(compression.dirMode);
    writer.setThreads(compression.threads);
    for (const PackInput& input : pack.inputs) {
        std::string name;
        // The flag decides, not whether the name is empty.
        const std::string localName = input.named ? input.name : platform.stripPath(input.path);
        const EntryNameFault fault = entryNameOf(localName, name);
        if (fault == EntryNameFault::NotGbk) {
            // Shows the local spelling, since the name has none in GBK.
            printError(failureText(failureOf(xFailureKind::EntryNameNotGbk, input.path, localName)));
            return kFailed;
        }
        if (fault == EntryNameFault::NotFlat) {
            printError(failureText(failureOf(xFailureKind::BadEntryName, input.path, name)));
            return kFailed;
        }
        // The writer opens no FIFO or device either; this tells why.
        const std::string notAFile = notAFileText(input.path);
        // A path that names nothing also gives an empty text here, so a missing file goes on to
        // addFile.
        if (!notAFile.empty()) {
            printError(failureText(failureOf(xFailureKind::LocalFileRefused, input.path, notAFile)));
            return kFailed;
        }
        if (!writer.addFile(name, input.path)) {
            printError(shownPath(input.path) + ": " + failureText(writer.failure()));
            return kFailed;
        }
        // The writer refuses names the reader cannot tell apart; these are
        // names it can, that would still be one file once extracted.
        if (const std::string* taken = files.take(name)) {
            printError(failureText(failureOf(xFailureKind::SameFileNames, input.path, bothNames(*taken, name))));
            return kFailed;
        }
    }

    ProgressLine line;
    uint64_t inputBytes = 0;
    writer.setProgress([&](const xZipWriterProgress& p) {
        // Kept outside the callback for the summary line below. The lambda holds references to
        // inputBytes and line, so both must outlive writeFile.
        inputBytes = p.bytesTotal;
        showProgress(line, "compressing", p);
    });
    const bool written = writer.writeFile(pack.output);
    // Ends the progress line before either the error or the summary is printed.
    line.finish();
    if (!written) {
        printError(packageFailureText(writer.failure(), shownPath(pack.output)));
        return kFailed;
    }
    // Gives "1 entry" but "3 entries".
    printLine("packed " + std::to_string(writer.entryCount()) + " entr" + (writer.entryCount() == 1 ? "y" : "ies") +
              " (" + humanSize(inputBytes) + ") into " + shownPath(pack.output));
    return kOk;
}

}  // namespace zpk

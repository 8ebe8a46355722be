// zpk pack [OPTIONS] OUT.zpk [-n NAME] FILE...
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "commands.h"
#include "compression_options.h"
#include "console.h"
#include "entry_names.h"
#include "local_system.h"
#include "writer_progress.h"

namespace zpk {

namespace {

struct Input {
    std::string path;      // local, as given
    std::string name;      // GBK; empty: from the path
    bool named = false;
};

}  // namespace

int runPack(xPlatform& platform, int argc, char** argv, int first) {
    Arguments args(argc, argv, first);
    CompressionOptions compression;
    std::string output;
    std::vector<Input> inputs;
    std::string pendingName;
    bool pending = false;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        std::string error, value;
        if (compression.take(args, error)) {
            if (!error.empty()) return usageError(error);
            continue;
        }
        if (args.option("-n", "--name", value)) {
            if (!args.missingValue().empty()) return usageError(args.missingValue() + " wants an entry name");
            if (pending) return usageError("two entry names in a row; each --name names the FILE after it");
            pendingName = value;
            pending = true;
            continue;
        }
        if (args.atOption()) return usageError("pack: unknown option '" + args.take() + "'");
        const std::string operand = args.take();
        if (output.empty()) {
            output = operand;
            continue;
        }
        inputs.push_back({operand, pendingName, pending});
        pending = false;
        pendingName.clear();
    }
    if (output.empty()) return usageError("pack wants OUT.zpk and at least one FILE");
    if (inputs.empty()) return usageError("pack wants at least one FILE after " + shownPath(output));
    if (pending) return usageError("--name must come before the FILE it names");

    xZipWriter writer(platform);
    OneFileNames files(platform);
    writer.setLevel(compression.level);
    writer.setDirMode(compression.dirMode);
    writer.setThreads(compression.threads);
    for (const Input& input : inputs) {
        std::string name = input.name;
        const std::string localName = input.named ? input.name : platform.stripPath(input.path);
        const EntryNameFault fault = entryNameOf(localName, name);
        if (fault == EntryNameFault::NotGbk) {
            printError(shownPath(input.path) + ": the entry name " + shownPath(localName) +
                       " has characters that GBK (code page 936) cannot hold");
            return kFailed;
        }
        if (fault == EntryNameFault::NotFlat) {
            printError(shownPath(input.path) + ": bad entry name \"" + name + "\": " + flatNameRule());
            return kFailed;
        }
        // The writer opens no FIFO or device either; this tells why.
        const std::string notAFile = notAFileText(input.path);
        if (!notAFile.empty()) {
            printError(shownPath(input.path) + ": " + notAFile);
            return kFailed;
        }
        if (!writer.addFile(name, input.path)) {
            printError(shownPath(input.path) + ": " + writer.getLastError());
            return kFailed;
        }
        // The writer refuses names the reader cannot tell apart; these are
        // names it can, that would still be one file once extracted.
        if (const std::string* taken = files.take(name)) {
            printError(shownPath(input.path) + ": entry names \"" + *taken + "\" and \"" + name +
                       "\" are one file: " + oneFileRule());
            return kFailed;
        }
    }

    ProgressLine line;
    uint64_t inputBytes = 0;
    writer.setProgress([&](const xZipWriterProgress& p) {
        inputBytes = p.bytesTotal;
        showProgress(line, "compressing", p);
    });
    const bool written = writer.writeFile(output);
    line.finish();
    if (!written) {
        printError(shownPath(writer.failedInput().empty() ? output : writer.failedInput()) + ": " +
                   writer.getLastError());
        return kFailed;
    }
    printLine("packed " + std::to_string(writer.entryCount()) + " entr" + (writer.entryCount() == 1 ? "y" : "ies") +
              " (" + humanSize(inputBytes) + ") into " + shownPath(output));
    return kOk;
}

}  // namespace zpk

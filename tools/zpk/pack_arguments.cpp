/*
 * Turns the command line of pack into a PackArguments in one pass from left to right. The first
 * operand becomes the output and each later one an input, while options may stand between them. A
 * fault is reported through usageError and its code returned at once.
 */
#include "pack_arguments.h"

#include "console.h"

namespace zpk {

int parsePackArguments(int argc, char** argv, int first, PackArguments& pack) {
    Arguments args(argc, argv, first);
    std::string pendingName;
    bool pending = false;
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        std::string error, value;
        // True means the argument was a compression option, even a faulty one, so the error is
        // checked separately.
        if (pack.compression.take(args, error)) {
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
        if (pack.output.empty()) {
            pack.output = operand;
            continue;
        }
        // A name serves one FILE only: "out.zpk -n b a c" packs a as b, and c under its own name.
        pack.inputs.push_back({operand, pendingName, pending});
        pending = false;
        pendingName.clear();
    }
    if (pack.output.empty()) return usageError("pack wants OUT.zpk and at least one FILE");
    if (pack.inputs.empty()) return usageError("pack wants at least one FILE after " + shownPath(pack.output));
    if (pending) return usageError("--name must come before the FILE it names");
    return kOk;
}

}  // namespace zpk

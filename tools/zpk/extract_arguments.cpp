#include "extract_arguments.h"

#include "arguments.h"
#include "console.h"

namespace zpk {

int parseExtractArguments(int argc, char** argv, int first, ExtractArguments& extract) {
    Arguments args(argc, argv, first);
    while (!args.done()) {
        if (args.endOfOptions()) continue;
        std::string value;
        if (args.option("-C", "--directory", value)) {
            if (!args.missingValue().empty()) return usageError(args.missingValue() + " wants a folder");
            extract.directory = value;
            continue;
        }
        if (args.option("-j", "--jobs", value)) {
            long number = 0;
            if (!args.missingValue().empty()) return usageError(args.missingValue() + " wants a number of threads");
            if (!parseNumber(value, 1, 256, number))
                return usageError("the number of threads must be 1 to 256, not '" + value + "'");
            extract.threads = unsigned(number);
            continue;
        }
        if (args.atOption()) return usageError("extract: unknown option '" + args.take() + "'");
        if (extract.package.empty())
            extract.package = args.take();
        else
            extract.wanted.push_back(args.take());
    }
    if (extract.package.empty()) return usageError("extract wants a package");
    if (extract.directory.empty()) return usageError("-C wants a folder");
    return kOk;
}

}  // namespace zpk

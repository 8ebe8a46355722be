/*
 * Tries the current argument against the level, folder mode and thread options in turn and moves
 * the scanner past a match. A true result only means that the argument was one of these: the
 * caller must also look at `error`, which is not cleared here, and a field keeps its former value
 * when the new one is bad.
 */
#include "compression_options.h"

namespace zpk {

bool CompressionOptions::take(Arguments& args, std::string& error) {
    std::string value;
    long number = 0;
    if (args.option("-l", "--level", value)) {
        // Checked before parsing, as `value` is still empty here and would be reported as a bad
        // level.
        if (!args.missingValue().empty()) {
            error = args.missingValue() + " wants a level from 0 to 9";
        } else if (!parseNumber(value, 0, 9, number)) {
            error = "the compression level must be 0 to 9, not '" + value + "'";
        } else {
            level = int(number);
        }
        return true;
    }
    // The digit forms: "-6" sets level 6. The same text serves as short and long name.
    for (char digit = '0'; digit <= '9'; ++digit) {
        const char flag[3] = {'-', digit, '\0'};
        if (args.flag(flag, flag)) {
            level = digit - '0';
            return true;
        }
    }
    if (args.option("", "--dir-mode", value)) {
        if (!args.missingValue().empty()) {
            error = "--dir-mode wants a number";
        } else if (!parseNumber(value, 0, 65535, number)) {
            error = "--dir-mode must be 0 to 65535 (1: entries belong to the folder that holds the package), not '" + value + "'";
        } else {
            dirMode = uint16_t(number);
        }
        return true;
    }
    if (args.option("-j", "--jobs", value)) {
        if (!args.missingValue().empty()) {
            error = args.missingValue() + " wants a number of threads";
        } else if (!parseNumber(value, 1, 256, number)) {
            // Zero is refused, so it cannot be asked for by number.
            error = "the number of threads must be 1 to 256, not '" + value + "'";
        } else {
            threads = unsigned(number);
        }
        return true;
    }
    return false;
}

}  // namespace zpk

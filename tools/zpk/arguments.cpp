/*
 * Copies the command's arguments and walks them with one index, which moves forward when a call
 * matches. The caller loops until done(), tries endOfOptions(), flag() and option(), and uses
 * take() for whatever none of them claimed. A call that returns false leaves the index where it
 * was, so the next kind can be tried on the same argument.
 */
#include "arguments.h"

#include <cstring>

namespace zpk {

Arguments::Arguments(int argc, char** argv, int first) {
    for (int i = first; i < argc; ++i) args_.emplace_back(argv[i]);
}

bool Arguments::atOption() const {
    if (done() || optionsEnded_) return false;
    const std::string& arg = args_[index_];
    // A lone "-" is an operand. "--" passes this test too, so try endOfOptions() before reporting
    // an unknown option.
    return arg.size() > 1 && arg[0] == '-';
}

bool Arguments::flag(const char* shortName, const char* longName) {
    if (!atOption()) return false;
    const std::string& arg = args_[index_];
    if ((*shortName && arg == shortName) || arg == longName) {
        ++index_;
        return true;
    }
    return false;
}

bool Arguments::option(const char* shortName, const char* longName, std::string& value) {
    missing_.clear();
    if (!atOption()) return false;
    const std::string& arg = args_[index_];
    const std::string longPrefix = std::string(longName) + "=";
    if (arg.compare(0, longPrefix.size(), longPrefix) == 0) {
        value = arg.substr(longPrefix.size());
        ++index_;
        return true;
    }
    // "-l9" gives "9". Exactly two characters are compared, so a short name must be a dash and one
    // character.
    if (*shortName && arg.size() > 2 && arg.compare(0, 2, shortName) == 0) {
        value = arg.substr(2);
        ++index_;
        return true;
    }
    if ((*shortName && arg == shortName) || arg == longName) {
        // Still true, since the option was recognised; `value` is untouched, so callers check
        // missingValue() first.
        if (index_ + 1 >= args_.size()) {
            missing_ = arg;
            ++index_;
            return true;
        }
        value = args_[index_ + 1];
        index_ += 2;
        return true;
    }
    return false;
}

bool Arguments::endOfOptions() {
    if (optionsEnded_ || done() || args_[index_] != "--") return false;
    optionsEnded_ = true;
    ++index_;
    return true;
}

// Has no bounds check: call it only while done() is false.
std::string Arguments::take() { return args_[index_++]; }

bool parseNumber(const std::string& text, long low, long high, long& value) {
    // Nine digits reach at most 999999999, which fits a 32-bit long, so the sum below cannot
    // overflow.
    if (text.empty() || text.size() > 9) return false;
    long result = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        result = result * 10 + (c - '0');
    }
    if (result < low || result > high) return false;
    value = result;
    return true;
}

}  // namespace zpk

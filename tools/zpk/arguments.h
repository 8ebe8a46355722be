#pragma once
// A small scanner over one command's arguments. Options may come anywhere
// among the operands; "--" ends the options. Values are taken as
// "-x VALUE", "-xVALUE", "--long VALUE" or "--long=VALUE".
#include <string>
#include <vector>

namespace zpk {

class Arguments {
public:
    Arguments(int argc, char** argv, int first);

    bool done() const { return index_ >= args_.size(); }
    // True when the current argument is an option (and options are still on).
    bool atOption() const;
    // The current argument is the option `shortName` ("-l", may be empty) or
    // `longName` ("--level"); for one with a value, the value is taken too.
    bool flag(const char* shortName, const char* longName);
    bool option(const char* shortName, const char* longName, std::string& value);
    // Steps over "--" and ends the options; false when not at it.
    bool endOfOptions();
    // The current argument as an operand (or an unknown option's text).
    std::string take();
    // Set when an option wanted a value and none followed.
    const std::string& missingValue() const { return missing_; }

private:
    std::vector<std::string> args_;
    std::size_t index_ = 0;
    bool optionsEnded_ = false;
    std::string missing_;
};

// Parses a whole decimal number within [low, high].
bool parseNumber(const std::string& text, long low, long high, long& value);

}  // namespace zpk

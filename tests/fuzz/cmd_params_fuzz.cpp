// The launcher's parameter set over arbitrary command lines and texts.
//
// The input, up to its first zero byte, is the raw command line; the whole
// input (zero bytes included) is also parsed as a parameter text. The pieces
// after the first, second and third zero bytes are a key and a value to set
// and a key to remove, so that set / remove / rebuild see fuzzed keys too.
//
// Checked: the parameter text taken from a command line is a part of it with
// no double quote; every key that parse() stores begins with '-' and holds
// no ASCII capital and no space, tab, carriage return or line feed; a value
// holds none of those blanks and never begins with '-'; the re-run key, when
// present, puts the set in re-run mode; rebuild() gives a text that parses
// back to the same map; set() and remove() do what they say and keep "-url"
// last.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/cmd_params.h"
#include "core/string_utils.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void checkParsed(const CmdParams& set) {
    for (const auto& entry : set.values) {
        const std::string& key = entry.first;
        check(!key.empty() && key[0] == '-');
        for (char c : key) check(!(c >= 'A' && c <= 'Z') && !isBlank(c));
        const std::string& value = entry.second;
        check(value.empty() || value[0] != '-');
        for (char c : value) check(!isBlank(c));
    }
    if (set.has(CmdParams::kReRunKey)) {
        check(set.reRunMode);
        check(set.processId == textToUnsigned(set.get(CmdParams::kReRunKey)));
    }
    if (!set.reRunMode) check(set.processId == 0);
}

// The text rebuild() made ends with "-url <value>" when the map holds it.
void checkUrlLast(const CmdParams& set) {
    if (!set.has(CmdParams::kUrlKey)) return;
    const std::string tail = std::string(CmdParams::kUrlKey) + ' ' + set.get(CmdParams::kUrlKey);
    check(set.params.size() >= tail.size() &&
          set.params.compare(set.params.size() - tail.size(), tail.size(), tail) == 0);
}

void checkRebuildParsesBack(const CmdParams& parsed) {
    CmdParams rebuilt = parsed;
    rebuilt.rebuild();
    checkUrlLast(rebuilt);
    CmdParams again;
    again.parse(rebuilt.params);
    check(again.values == parsed.values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size > 4096) return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);

    // The command line as the launcher gets it: a zero-terminated string.
    CmdParams fromLine;
    fromLine.parseCommandLine(input.c_str());
    const std::string line(input.c_str());
    check(fromLine.params.find('"') == std::string::npos);
    check(line.find(fromLine.params) != std::string::npos);
    checkParsed(fromLine);
    checkRebuildParsesBack(fromLine);

    CmdParams fromText;
    fromText.parse(input);
    check(fromText.params == input);
    checkParsed(fromText);
    checkRebuildParsesBack(fromText);

    std::vector<std::string> pieces;
    std::string::size_type start = 0;
    while (pieces.size() < 4) {
        const std::string::size_type zero = input.find('\0', start);
        pieces.push_back(input.substr(start, zero == std::string::npos ? std::string::npos : zero - start));
        if (zero == std::string::npos) break;
        start = zero + 1;
    }
    pieces.resize(4);
    const std::string& setKey = pieces[1];
    const std::string& setValue = pieces[2];
    const std::string& removeKey = pieces[3];

    for (CmdParams* set : {&fromLine, &fromText}) {
        const std::string normalized = CmdParams::normalizeKey(setKey);
        if (!normalized.empty()) {
            check(normalized[0] == '-');
            for (char c : normalized) check(!(c >= 'A' && c <= 'Z'));
            check(normalized.back() != ' ' && normalized.back() != '\t' && normalized.back() != '\r');
        }
        const std::size_t before = set->values.size();
        set->set(setKey, setValue);
        if (normalized.empty()) {
            check(set->values.size() == before);
        } else {
            check(set->has(setKey) && set->get(setKey) == setValue);
            checkUrlLast(*set);
        }

        const bool had = set->has(removeKey);
        const std::string paramsBefore = set->params;
        set->remove(removeKey);
        check(!set->has(removeKey));
        if (!had) check(set->params == paramsBefore);
        if (had) checkUrlLast(*set);
        set->rebuild();
        checkUrlLast(*set);
    }
    return 0;
}

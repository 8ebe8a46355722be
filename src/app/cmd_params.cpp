#include "app/cmd_params.h"

#include <cstring>

#include "core/safe_file_writer.h"
#include "core/shared_ptr.h"
#include "core/string_utils.h"
#include "stream/file_stream_factories.h"

const char CmdParams::kReRunText[] = "reRun prcId=";
const char CmdParams::kReRunKey[] = "-reRun";
const char CmdParams::kUrlKey[] = "-url";

namespace {
const char kTokenDelimiters[] = "\t\n \r";
const char kQuote = '"';
}  // namespace

void CmdParams::parseCommandLine(const char* commandLine) {
    std::string text;
    if (commandLine && commandLine[0] != '\0') {
        const std::string line(commandLine);
        const std::string::size_type closing = line.rfind(kQuote);
        // A quote at index 0 has no partner before it, and closing - 1 would wrap round and find
        // the same quote again. In "a.exe" "-k v" the quotes at 8 and 13 give -k v.
        if (closing != std::string::npos && closing > 0) {
            const std::string::size_type opening = line.rfind(kQuote, closing - 1);
            if (opening != std::string::npos) text = line.substr(opening + 1, closing - opening - 1);
        }
    }
    parse(text);
}

void CmdParams::parse(const std::string& text) {
    values.clear();
    params.clear();
    reRunMode = false;
    processId = 0;

    const std::size_t markerLength = sizeof kReRunText - 1;
    const std::string::size_type marker = text.find(kReRunText);
    // A marker that ends the text carries no id and does not count.
    if (marker != std::string::npos && marker + markerLength < text.size()) {
        processId = textToUnsigned(text.substr(marker + markerLength));
        reRunMode = true;
    }

    params = text;

    // The key still waiting for its value, empty when none is: -a 1 2 -b -c 3 gives -a=1, drops 2,
    // leaves -b empty and gives -c=3.
    std::string currentKey;
    for (std::string token : splitString(text, kTokenDelimiters, 0)) {
        trimString(token, true, true);
        if (token.empty()) continue;
        if (token[0] == '-') {
            toLowerString(token);
            currentKey = token;
            values.insert(std::make_pair(currentKey, std::string()));  // keeps an earlier value
        } else if (!currentKey.empty()) {
            // Assigns where the key's insert does not, so -a 1 -a 2 ends with 2 but -a 1 -a keeps
            // 1.
            values[currentKey] = token;
            currentKey.clear();
        }
    }

    // Runs after the text marker, so the key's id wins when both are given.
    if (has(kReRunKey)) {
        // A bare -reRun still switches the mode on, and its empty value overrides the text
        // marker's id.
        processId = textToUnsigned(get(kReRunKey));
        reRunMode = true;
    }
}

std::string CmdParams::normalizeKey(const std::string& key) {
    std::string copy = key;
    trimString(copy, true, true);
    // Without this return a blank key would become a lone '-'.
    if (copy.empty()) return copy;
    toLowerString(copy);
    if (copy[0] != '-') copy.insert(copy.begin(), '-');
    return copy;
}

bool CmdParams::has(const std::string& key) const {
    const std::string normalized = normalizeKey(key);
    return !normalized.empty() && values.count(normalized) != 0;
}

const std::string& CmdParams::get(const std::string& key) const {
    if (key.empty()) return sharedEmptyString();
    const auto found = values.find(normalizeKey(key));
    return found == values.end() ? sharedEmptyString() : found->second;
}

void CmdParams::set(const std::string& key, const std::string& value) {
    const std::string normalized = normalizeKey(key);
    if (normalized.empty()) return;
    values[normalized] = value;
    rebuild();
}

void CmdParams::remove(const std::string& key) {
    const std::string normalized = normalizeKey(key);
    if (normalized.empty()) return;
    // Rebuilding here would lose the verbatim text, which patcherArguments passes on when the
    // marker came only as text.
    if (values.erase(normalized) == 0) return;
    rebuild();
}

void CmdParams::rebuild() {
    params.clear();
    // Kept apart from url so that a key with an empty value is still written. The pairs -a=1,
    // -url=x, -z=2 become "-a 1 -z 2 -url x".
    bool hasUrl = false;
    std::string url;
    for (const auto& entry : values) {
        if (entry.first == kUrlKey) {
            hasUrl = true;
            url = entry.second;
            continue;
        }
        params += entry.first;
        params += ' ';
        params += entry.second;
        params += ' ';
    }
    if (hasUrl) {
        params += kUrlKey;
        params += ' ';
        params += url;
    }
}

bool CmdParams::saveToFile(const std::string& path, xPlatform& platform) const {
    // The text as a C string, terminator included: a text with an embedded
    // zero byte is written up to that byte.
    const std::size_t length = std::strlen(params.c_str());
    // GBK, like the path of every file of the launcher's. A link at the path
    // (or anything else that is not a plain file) is never written through:
    // the safe writer puts a plain file in its place, the link itself
    // replaced, and the file it named left as it was. Where nothing is seen
    // the file is made new, so that a link whose file does not exist (the
    // system sees nothing there) is not followed to make it: then nothing is
    // written.
    const bool plain = platform.isPlainFile(path, xPathEncoding::Gbk);
    if (!plain && platform.pathExists(path, xPathEncoding::Gbk))
        return replaceFileSafely(path, params.c_str(), length + 1, xPathEncoding::Gbk, platform);
    xSharedPtr<xOutStream> stream = openFileHandleOutStream(path, platform, xPathEncoding::Gbk, !plain);
    if (!stream) return false;
    stream->write(params.c_str(), static_cast<uint32_t>(length + 1));
    return true;
}

#include "run_files.h"

#include "os/gbk_names.h"

namespace zpk {

namespace {

// A 32-bit number as unsignedToText writes it.
bool isPlainNumber(const std::string& text, uint32_t& value) {
    if (text.empty() || text.size() > 10 || (text[0] == '0' && text.size() > 1)) return false;
    uint64_t number = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + unsigned(c - '0');
    }
    if (number > UINT32_MAX) return false;
    value = uint32_t(number);
    return true;
}

}  // namespace

bool parseRunId(const std::string& id, uint32_t& processId) {
    const std::string::size_type dash = id.find('-');
    uint32_t number = 0;
    return dash != std::string::npos && isPlainNumber(id.substr(0, dash), processId) &&
           isPlainNumber(id.substr(dash + 1), number);
}

bool splitRunFileName(const std::string& file, const std::string& suffix, std::string& name, std::string& id) {
    if (file.size() <= suffix.size() || foldGbkName(file.substr(file.size() - suffix.size())) != foldGbkName(suffix))
        return false;
    const std::string stem = file.substr(0, file.size() - suffix.size());
    // The id holds no dot, and no byte of a character of the name after it
    // is one (a GBK second byte is 0x40 or more).
    const std::string::size_type dot = stem.rfind('.');
    uint32_t processId = 0;
    if (dot == std::string::npos || dot == 0 || !parseRunId(stem.substr(dot + 1), processId)) return false;
    name = stem.substr(0, dot);
    id = stem.substr(dot + 1);
    return true;
}

RunFiles::RunFiles(xPlatform& platform, xPathEncoding encoding, const std::vector<std::string>& targets,
                   uint32_t processId, const std::vector<std::string>& suffixes)
    : found_(targets.size()) {
    // Each folder of the targets once: its path, and its targets by the fold
    // of their names.
    struct Folder {
        std::string path;
        std::multimap<std::string, std::size_t> targets;
    };
    std::map<std::string, Folder> folders;
    for (std::size_t i = 0; i < targets.size(); ++i) {
        std::string folder = targets[i];
        if (!platform.removeFileSpec(folder, encoding)) continue;
        Folder& entry = folders[platform.nameKey(folder, encoding)];
        entry.path = folder;
        entry.targets.emplace(foldGbkName(platform.stripPath(targets[i], encoding)), i);
    }
    for (const auto& folder : folders) {
        for (std::size_t s = 0; s < suffixes.size(); ++s) {
            for (const std::string& file : platform.fileNamesEndingWith(folder.second.path, suffixes[s], encoding)) {
                std::string name, id;
                uint32_t owner = 0;
                if (!splitRunFileName(file, suffixes[s], name, id) || !parseRunId(id, owner) || owner != processId)
                    continue;
                const auto range = folder.second.targets.equal_range(foldGbkName(name));
                std::string path;
                if (range.first == range.second || !platform.combinePath(path, folder.second.path, file, encoding))
                    continue;
                for (auto target = range.first; target != range.second; ++target)
                    found_[target->second].push_back({path, s});
            }
        }
    }
}

bool RunFiles::has(std::size_t target, std::size_t suffix) const {
    for (const File& file : found_[target])
        if (file.suffix == suffix) return true;
    return false;
}

}  // namespace zpk

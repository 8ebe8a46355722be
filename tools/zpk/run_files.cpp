#include "run_files.h"

#include "os/gbk_names.h"

namespace zpk {

std::vector<RunFileName> runFileNamesIn(xPlatform& platform, xPathEncoding encoding, const std::string& folder,
                                        const char* suffix) {
    std::vector<RunFileName> found;
    for (const std::string& file : platform.fileNamesEndingWith(folder, suffix, encoding)) {
        BesideName parsed;
        if (!parseBesideName(file, suffix, parsed) || !parsed.asWritten) continue;
        found.push_back({file, parsed, foldGbkName(file.substr(0, parsed.ownerEnd))});
    }
    return found;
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
            for (const RunFileName& file : runFileNamesIn(platform, encoding, folder.second.path, suffixes[s].c_str())) {
                if (file.parsed.processId != processId) continue;
                const auto range = folder.second.targets.equal_range(file.ownerFold);
                std::string path;
                if (range.first == range.second ||
                    !platform.combinePath(path, folder.second.path, file.name, encoding))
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

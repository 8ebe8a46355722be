#include "app/leftover_files.h"

#include <cstring>
#include <map>

#include "core/safe_file_writer.h"
#include "os/gbk_names.h"

namespace {


// The key of a file name that stands at the start of a longer one: compared
// as the system compares names, but with its own trailing dots and blanks
// ("a.dll." of "a.dll..1-2.part" is not "a.dll"). '|' ends no name.
std::string innerNameKey(const std::string& name, xPlatform& platform) {
    return platform.nameKey(name + '|', xPathEncoding::Gbk);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the owner's name ends in a temporary file's name
// "<owner name>.<digits>-<digits>.part"; npos for a name of any other
// shape. The bytes after the owner's name are all below 0x40, so none of
// them can be the second byte of a GBK character.
std::string::size_type ownerNameEnd(const std::string& name) {
    const std::size_t suffixLength = std::strlen(kSafeWriterSuffix);
    if (name.size() <= suffixLength || foldGbkName(name.substr(name.size() - suffixLength)) != kSafeWriterSuffix)
        return std::string::npos;
    std::size_t at = name.size() - suffixLength;
    for (const char separator : {'-', '.'}) {
        const std::size_t digitsEnd = at;
        while (at > 0 && isDigit(name[at - 1])) --at;
        if (at == digitsEnd || at == 0 || name[at - 1] != separator) return std::string::npos;
        --at;
    }
    return at == 0 ? std::string::npos : at;
}
}  // namespace

std::vector<std::string> removeLeftoverFiles(const std::vector<LeftoverOwner>& owners, xPlatform& platform) {
    struct Folder {
        std::string path;                                   // with its separator at the end
        std::map<std::string, const LeftoverOwner*> names;  // by innerNameKey
    };
    std::map<std::string, Folder> folders;
    for (const LeftoverOwner& owner : owners) {
        const std::string name = platform.stripPath(owner.path, xPathEncoding::Gbk);
        const std::string& path = owner.path;
        // A path that ends in a separator names no file.
        if (name.empty() || path.size() <= name.size() ||
            path.compare(path.size() - name.size(), name.size(), name) != 0 ||
            gbkEndsWithSeparator(path))
            continue;
        const std::string folderPath = path.substr(0, path.size() - name.size());
        Folder& folder = folders[platform.nameKey(folderPath, xPathEncoding::Gbk)];
        folder.path = folderPath;
        folder.names.emplace(innerNameKey(name, platform), &owner);
    }

    std::vector<std::string> removed;
    for (const auto& [key, folder] : folders) {
        for (const std::string& name :
             platform.fileNamesEndingWith(folder.path, kSafeWriterSuffix, xPathEncoding::Gbk)) {
            const std::string::size_type end = ownerNameEnd(name);
            if (end == std::string::npos) continue;
            const auto owner = folder.names.find(innerNameKey(name.substr(0, end), platform));
            if (owner == folder.names.end()) continue;
            if (platform.deleteFile(folder.path + name, xPathEncoding::Gbk))
                removed.push_back(owner->second->shown + name.substr(end));
        }
    }
    return removed;
}

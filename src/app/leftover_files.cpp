#include "app/leftover_files.h"

#include <cstring>
#include <map>

#include "core/safe_file_writer.h"

namespace {

// A file name as Windows compares it: ASCII letters of single-byte
// characters in lower case; the second byte of a GBK character stays as it
// is, so that two different characters never compare equal.
std::string foldedName(const std::string& name) {
    std::string key = name;
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(key[i]);
        if (c >= 0x81 && c <= 0xFE)
            ++i;
        else if (c >= 'A' && c <= 'Z')
            key[i] = char(c - 'A' + 'a');
    }
    return key;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where the owner's name ends in a temporary file's name
// "<owner name>.<digits>-<digits>.part"; npos for a name of any other
// shape. The bytes after the owner's name are all below 0x40, so none of
// them can be the second byte of a GBK character.
std::string::size_type ownerNameEnd(const std::string& name) {
    const std::size_t suffixLength = std::strlen(kSafeWriterSuffix);
    if (name.size() <= suffixLength || foldedName(name.substr(name.size() - suffixLength)) != kSafeWriterSuffix)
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
        std::map<std::string, const LeftoverOwner*> names;  // by foldedName
    };
    std::map<std::string, Folder> folders;
    for (const LeftoverOwner& owner : owners) {
        const std::string name = platform.stripPath(owner.path);
        const std::string& path = owner.path;
        // A path that ends in a separator names no file.
        if (name.empty() || path.size() <= name.size() ||
            path.compare(path.size() - name.size(), name.size(), name) != 0 || name.back() == '\\' ||
            name.back() == '/')
            continue;
        const std::string folderPath = path.substr(0, path.size() - name.size());
        Folder& folder = folders[foldedName(folderPath)];
        folder.path = folderPath;
        folder.names.emplace(foldedName(name), &owner);
    }

    std::vector<std::string> removed;
    for (const auto& [key, folder] : folders) {
        for (const std::string& name :
             platform.fileNamesEndingWith(folder.path, kSafeWriterSuffix, xPathEncoding::Gbk)) {
            const std::string::size_type end = ownerNameEnd(name);
            if (end == std::string::npos) continue;
            const auto owner = folder.names.find(foldedName(name.substr(0, end)));
            if (owner == folder.names.end()) continue;
            if (platform.deleteFile(folder.path + name, xPathEncoding::Gbk))
                removed.push_back(owner->second->shown + name.substr(end));
        }
    }
    return removed;
}

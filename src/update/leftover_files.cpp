#include "update/leftover_files.h"

#include <map>

#include "core/file_names.h"
#include "os/gbk_names.h"

namespace {

// The key of a file name that stands at the start of a longer one: compared
// as the system compares names, but with its own trailing dots and blanks
// ("a.dll." of "a.dll..1-2.part" is not "a.dll"). '|' ends no name.
std::string innerNameKey(const std::string& name, xPlatform& platform) {
    return platform.nameKey(name + '|', xPathEncoding::Gbk);
}

// A file found beside an owner: its name, and what follows the owner's
// name in it.
struct Found {
    std::string name;
    std::string ending;
};

// One owner's files in its folder, by the id in their names.
struct OwnerFiles {
    const LeftoverOwner* owner = nullptr;
    std::map<std::string, Found> temporary, setAside;
};

// Puts a missing owner right; false when it stays missing.
bool restore(const std::string& folder, OwnerFiles& files, xPlatform& platform, LeftoverCleanUp& done) {
    // The set-aside file whose replace had its new file whole beside it:
    // that file was flushed and closed before the old one was moved aside.
    for (const auto& aside : files.setAside) {
        const auto temporary = files.temporary.find(aside.first);
        if (temporary == files.temporary.end()) continue;
        if (!platform.renameFile(folder + temporary->second.name, files.owner->path, xPathEncoding::Gbk))
            return false;
        files.temporary.erase(temporary);
        done.restored.push_back({files.owner->shown, true});
        return true;
    }
    const auto first = files.setAside.begin();
    if (!platform.renameFile(folder + first->second.name, files.owner->path, xPathEncoding::Gbk)) return false;
    files.setAside.erase(first);
    done.restored.push_back({files.owner->shown, false});
    return true;
}

}  // namespace

LeftoverCleanUp removeLeftoverFiles(const std::vector<LeftoverOwner>& owners, xPlatform& platform) {
    xRetryPolicy retryPolicy(platform);
    return removeLeftoverFiles(owners, platform, retryPolicy);
}

LeftoverCleanUp removeLeftoverFiles(const std::vector<LeftoverOwner>& owners, xPlatform& platform,
                                    xRetryPolicy& retryPolicy) {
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

    LeftoverCleanUp done;
    for (const auto& [key, folder] : folders) {
        // A folder reached through a link lies elsewhere: nothing in it is
        // the install's.
        if (platform.reachedThroughLink(folder.path, xPathEncoding::Gbk)) continue;
        std::map<std::string, OwnerFiles> found;  // by the owner's innerNameKey
        for (const char* suffix : {kSetAsideSuffix, kSafeWriterSuffix}) {
            for (const std::string& name : platform.fileNamesEndingWith(folder.path, suffix, xPathEncoding::Gbk)) {
                BesideName parsed;
                if (!parseBesideName(name, suffix, parsed)) continue;
                const std::string ownerKey = innerNameKey(name.substr(0, parsed.ownerEnd), platform);
                const auto owner = folder.names.find(ownerKey);
                if (owner == folder.names.end()) continue;
                OwnerFiles& files = found[ownerKey];
                files.owner = owner->second;
                (suffix == kSafeWriterSuffix ? files.temporary : files.setAside)[parsed.id] = {
                    name, name.substr(parsed.ownerEnd)};
            }
        }
        for (auto& [ownerKey, files] : found) {
            if (!files.setAside.empty() && !platform.pathExists(files.owner->path, xPathEncoding::Gbk) &&
                !restore(folder.path, files, platform, done))
                continue;
            for (const auto& [id, file] : files.temporary)
                if (retryPolicy.deleteFile(folder.path + file.name, xPathEncoding::Gbk))
                    done.temporaryRemoved.push_back(files.owner->shown + file.ending);
            for (const auto& [id, file] : files.setAside)
                if (retryPolicy.deleteFile(folder.path + file.name, xPathEncoding::Gbk))
                    done.setAsideRemoved.push_back(files.owner->shown + file.ending);
        }
    }
    return done;
}

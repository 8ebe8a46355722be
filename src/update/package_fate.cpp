#include "update/package_fate.h"

#include "core/paths.h"

namespace update {

// What becomes of a package after the apply: deleted when every destination
// it serves was replaced. A package reached through a link is never deleted
// (the platform's deleteFile refuses it, and the file the link names
// stays): a link at the package itself, or at a folder on its way.
// `system` says why a delete failed.
PreUpdateReport::PackageFate packageFate(const PackageUse& package, xPlatform& platform, xSystemError& system) {
    using Fate = PreUpdateReport::PackageFate;
    if (package.allReplaced) {
        if (deleteFile(package.path, platform)) return Fate::Deleted;
        system = platform.lastSystemError();
        if (!system.link) return Fate::NotDeleted;
    }
    // Looked at only for a package that stays: the delete checks for itself.
    std::string folder = package.path;
    if (platform.removeFileSpec(folder, xPathEncoding::Gbk) && platform.reachedThroughLink(folder, xPathEncoding::Gbk))
        return Fate::ThroughLink;
    if (platform.reachedThroughLink(package.path, xPathEncoding::Gbk)) return Fate::Link;
    return package.allReplaced ? Fate::Link : Fate::Kept;
}

}  // namespace update

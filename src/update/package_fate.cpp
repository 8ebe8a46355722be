#include "update/package_fate.h"

namespace update {

PreUpdateReport::PackageFate packageFate(const PackageUse& package, xRetryPolicy& retryPolicy, xSystemError& system) {
    using Fate = PreUpdateReport::PackageFate;
    xPlatform& platform = retryPolicy.platform();
    if (package.allReplaced) {
        if (retryPolicy.deleteFile(package.path, xPathEncoding::Gbk)) return Fate::Deleted;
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

#include "update/package_fate.h"

namespace update {

PreUpdateReport::PackageFate packageFate(const PackageUse& package, xRetryPolicy& retryPolicy, xFailure& why) {
    using Fate = PreUpdateReport::PackageFate;
    xPlatform& platform = retryPolicy.platform();
    if (package.allReplaced) {
        if (retryPolicy.deleteFile(package.path, xPathEncoding::Gbk)) return Fate::Deleted;
        const xFailure notDeleted = failureOfLastCall(platform, xFailureKind::PackageNotDeleted, package.path);
        if (!notDeleted.system.link) {
            why = notDeleted;
            return Fate::NotDeleted;
        }
    }
    // Looked at only for a package that stays: the delete checks for itself.
    std::string folder = package.path;
    if (platform.removeFileSpec(folder, xPathEncoding::Gbk) && platform.reachedThroughLink(folder, xPathEncoding::Gbk))
        return Fate::ThroughLink;
    if (platform.reachedThroughLink(package.path, xPathEncoding::Gbk)) return Fate::Link;
    return package.allReplaced ? Fate::Link : Fate::Kept;
}

}  // namespace update

#include "update/apply.h"

#include <string>

#include "core/paths.h"
#include "os/gbk_names.h"
#include "update/leftover_files.h"
#include "update/package_cache.h"
#include "update/package_fate.h"
#include "update/write_and_move.h"

namespace update {

namespace {

// What all files of a run (destinations, their old files set aside, the
// packages, the leftovers) may wait, together, for files that other
// programs hold: a few seconds, then what is still held is kept.
constexpr uint32_t kRetryBudgetMilliseconds = 3000;

// Puts right the destinations inside the install that a cut-off replace
// left missing, and deletes their leftover files: a file outside the
// install lies among files of others.
void removeLeftoversInside(const std::vector<Destination>& destinations, xRetryPolicy& retryPolicy,
                           PreUpdateReport& report) {
    xPlatform& platform = retryPolicy.platform();
    std::string install;
    if (!exeDirectory(install, platform) || install.empty()) return;
    if (!gbkEndsWithSeparator(install)) install += '\\';
    const std::string installKey = platform.nameKey(install, xPathEncoding::Gbk);
    std::vector<LeftoverOwner> owners;
    for (const Destination& destination : destinations)
        if (destination.key.compare(0, installKey.size(), installKey) == 0)
            owners.push_back({destination.path, destination.listed});
    reportLeftoverCleanUp(removeLeftoverFiles(owners, platform, retryPolicy), report);
}

}  // namespace

void applyDestinations(const std::vector<Destination>& destinations, xPlatform& platform,
                       const PreUpdateOptions& options, PreUpdateReport& report) {
    xRetryPolicy retryPolicy(platform, kRetryBudgetMilliseconds);
    if (options.removeLeftovers) removeLeftoversInside(destinations, retryPolicy, report);

    ApplyPlan plan = readPackages(destinations, platform);
    if (options.progress) options.progress->begin(plan.bytesToWrite);
    ApplyRun run{platform, report, options.progress, retryPolicy, plan.bytesToWrite};
    std::vector<Item> all;
    for (const std::vector<Item>& group : plan.groups) all.insert(all.end(), group.begin(), group.end());
    // A disk with too little room for every new file beside its old one
    // may still take a package's files together, or one file at a time.
    if (!writeAndMove(all, false, run)) {
        report.appliedInSmallerGroups();
        for (const std::vector<Item>& group : plan.groups)
            if (!writeAndMove(group, false, run))
                for (const Item& item : group) writeAndMove({item}, true, run);
    }

    for (const auto& package : plan.packages) {
        package->archive.reset();
        xFailure why;
        const PreUpdateReport::PackageFate fate = packageFate(*package, retryPolicy, why);
        report.packageDone(package->listed, fate, why);
    }
    if (options.progress) options.progress->end();
}

}  // namespace update

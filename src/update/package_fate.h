#pragma once
// A package after the apply: deleted, or why it stays.
#include "core/failure.h"
#include "os/retry_policy.h"
#include "update/package_cache.h"
#include "update/pre_update_report.h"

namespace update {

// What becomes of a package after the apply: deleted when every destination
// it serves was replaced. A package reached through a link is never deleted
// (the platform's deleteFile refuses it, and the file the link names
// stays): a link at the package itself, or at a folder on its way.
// The delete is tried again, within `retryPolicy`, while a passing hold
// refuses it. `why` says why a delete failed (NotDeleted), and is left as it
// is for every other fate.
PreUpdateReport::PackageFate packageFate(const PackageUse& package, xRetryPolicy& retryPolicy, xFailure& why);

}  // namespace update

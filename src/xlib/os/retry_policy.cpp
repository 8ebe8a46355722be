#include "os/retry_policy.h"

#include <iterator>

xRetryPolicy::xRetryPolicy(xPlatform& platform) : platform_(platform), left_(kNoBudget) {}

xRetryPolicy::xRetryPolicy(xPlatform& platform, uint32_t budgetMilliseconds)
    : platform_(platform), left_(budgetMilliseconds) {}

uint32_t xRetryPolicy::pauseAfter(std::size_t retry) {
    if (retry >= std::size(kPauses)) return 0;
    if (left_ == kNoBudget) return kPauses[retry];
    // The last pause a budget grants may be shorter than the schedule's.
    const uint32_t granted = kPauses[retry] < left_ ? kPauses[retry] : left_;
    left_ -= granted;
    return granted;
}

xRetryPolicy::Try xRetryPolicy::run(const std::function<Try()>& attempt) {
    for (std::size_t retry = 0;; ++retry) {
        const Try outcome = attempt();
        if (outcome == Try::HeldForGood) return Try::Held;
        if (outcome != Try::Held) return outcome;
        const uint32_t pause = pauseAfter(retry);
        if (pause == 0) return Try::Held;
        platform_.sleepMilliseconds(pause);
    }
}

bool xRetryPolicy::deleteFile(const std::string& path, xPathEncoding encoding) {
    return run([&] {
               if (platform_.deleteFile(path, encoding)) return Try::Done;
               return platform_.lastSystemError().transient ? Try::Held : Try::Failed;
           }) == Try::Done;
}

bool xRetryPolicy::pauseForLock(xPlatform& platform, uint64_t deadline) {
    if (platform.steadyMilliseconds() >= deadline) return false;
    platform.sleepMilliseconds(kLockPollMilliseconds);
    return true;
}

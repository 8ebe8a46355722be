#pragma once
// Waiting for another program's passing hold on a file (an antivirus or an
// indexer looking at it, another process holding a lock file): which
// failures may pass, the pauses between tries, the time that many tries may
// spend on them together, and the loop that tries again.
//
// What may pass is the platform's word: xSystemError::transient for any
// call, and replaceFile's `transient` for a replace. A try that failed
// otherwise is not tried again. The pauses come from the platform
// (sleepMilliseconds), so a fake platform's clock runs them in no time.
//
// Not for use by several threads at once.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "os/platform.h"

class xRetryPolicy {
public:
    // What one try came to, and what run() returns.
    enum class Try {
        Done,
        Failed,       // failed for good: not tried again
        Held,         // refused by a hold that may pass: tried again after a pause
        HeldForGood,  // refused by a hold that no wait will end: not tried again
    };

    // The pauses after tries refused by a passing hold, one by one: about
    // one and a half seconds in all.
    static constexpr uint32_t kPauses[] = {50, 100, 200, 400, 800};
    // How often a lock that another holder has is tried again.
    static constexpr uint32_t kLockPollMilliseconds = 50;

    // Every run with all of its pauses.
    explicit xRetryPolicy(xPlatform& platform);
    // The runs' pauses taken from `budgetMilliseconds` that they share: with
    // many files held for long (a second running client), they are given up
    // after a few seconds in all, not after a second and a half each.
    xRetryPolicy(xPlatform& platform, uint32_t budgetMilliseconds);

    xPlatform& platform() const { return platform_; }

    // Tries `attempt` until it is done, fails for good, or is held through
    // every pause (or the budget is spent): Done, Failed, or Held (also for
    // HeldForGood). What the system said about the last try stays the last
    // error: the pauses make no system call that fails.
    Try run(const std::function<Try()>& attempt);

    // The platform's deleteFile, tried again while a passing hold refuses
    // it; false as the platform's, with its error.
    bool deleteFile(const std::string& path, xPathEncoding encoding);

    // For a lock poller, after a try that another holder refused: pauses
    // before the next try, or, once the steady clock has reached `deadline`,
    // says the wait is over (false, without a pause).
    static bool pauseForLock(xPlatform& platform, uint64_t deadline);

private:
    // The pause after the held try `retry` (0 for the first); 0: no more.
    uint32_t pauseAfter(std::size_t retry);

    // What is left of the shared budget: kNoBudget without one.
    static constexpr uint32_t kNoBudget = UINT32_MAX;

    xPlatform& platform_;
    uint32_t left_;
};

/*
 * Checks how tries are repeated, on a fake platform that adds up the sleep asked of it, so the
 * expected totals are exact numbers. The pauses run 50, 100, 200, 400 and 800 milliseconds, which
 * gives at most six tries and 1550 milliseconds. Scripted results go through run(), planted holds
 * go through deleteFile(), and the last test covers the separate pause used while polling for a
 * lock.
 */
#include "os/retry_policy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fake_platform.h"

namespace {

using testsupport::FakePlatform;
using Try = xRetryPolicy::Try;

// Negative, so that it cannot be mistaken for a budget of 0, which is a case of its own: one try
// and no pause.
constexpr int64_t kNoBudget = -1;

TEST(RetryPolicy, TriesAgainOnlyWhatMayPassAndOnlyAsLongAsItsPausesAndBudgetLast) {
    const struct {
        const char* name;
        std::vector<Try> tries;  // what each try comes to; the last one repeats
        // Milliseconds of pausing allowed in total. With 120, the second pause of 100 is cut to
        // the 70 that are left, and one last try follows it.
        int64_t budget;
        // What run() returns, which may differ from the last try's result: HeldForGood ends the
        // tries at once and comes back as Held.
        Try outcome;
        std::size_t triesMade;
        uint64_t slept;
    } cases[] = {
        {"done at once", {Try::Done}, kNoBudget, Try::Done, 1, 0},
        {"held twice, then done", {Try::Held, Try::Held, Try::Done}, kNoBudget, Try::Done, 3, 50 + 100},
        {"held through every pause", {Try::Held}, kNoBudget, Try::Held, 6, 50 + 100 + 200 + 400 + 800},
        {"failed for good is not tried again", {Try::Held, Try::Failed}, kNoBudget, Try::Failed, 2, 50},
        {"held for good is not waited for", {Try::HeldForGood}, kNoBudget, Try::Held, 1, 0},
        {"a budget that ends within a pause", {Try::Held}, 120, Try::Held, 3, 50 + 70},
        {"a budget spent", {Try::Held}, 0, Try::Held, 1, 0},
        {"a budget larger than the pauses", {Try::Held}, 5000, Try::Held, 6, 50 + 100 + 200 + 400 + 800},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        xRetryPolicy policy =
            c.budget == kNoBudget ? xRetryPolicy(platform) : xRetryPolicy(platform, uint32_t(c.budget));
        std::size_t made = 0;
        const Try outcome = policy.run([&] {
            // Past the end of the script the last entry repeats, so {Held} stays held however
            // often it is asked.
            const Try result = c.tries[made < c.tries.size() ? made : c.tries.size() - 1];
            ++made;
            return result;
        });
        EXPECT_EQ(outcome, c.outcome);
        EXPECT_EQ(made, c.triesMade);
        EXPECT_EQ(platform.slept, c.slept);
    }
}

TEST(RetryPolicy, ADeleteIsTriedAgainWhileAPassingHoldRefusesIt) {
    const struct {
        const char* name;
        void (*arrange)(FakePlatform&);
        bool deleted;
        uint64_t slept;
    } cases[] = {
        {"held for two tries", [](FakePlatform& p) { p.holdBriefly("C:\\Game\\a.zpk", 2); }, true, 50 + 100},
        {"held for good", [](FakePlatform& p) { p.holdBriefly("C:\\Game\\a.zpk", 100); }, false,
         50 + 100 + 200 + 400 + 800},
        {"access denied is not tried again",
         [](FakePlatform& p) { p.failOn(FakePlatform::Call::Delete, "C:\\Game\\a.zpk"); }, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakePlatform platform;
        platform.putFile("C:\\Game\\a.zpk", "package");
        c.arrange(platform);
        xRetryPolicy policy(platform);
        EXPECT_EQ(policy.deleteFile("C:\\Game\\a.zpk", xPathEncoding::Gbk), c.deleted);
        EXPECT_EQ(platform.exists("C:\\Game\\a.zpk"), !c.deleted);
        EXPECT_EQ(platform.slept, c.slept);
        if (!c.deleted) {
            EXPECT_NE(platform.lastSystemError().code, 0u);
        }
    }
}

TEST(RetryPolicy, ALockPollerPausesUntilItsDeadline) {
    FakePlatform platform;
    // The deadline is a point on the platform's steady clock, not a duration. Three whole poll
    // intervals are expected to reach it.
    const uint64_t deadline = platform.steadyMilliseconds() + 120;
    unsigned pauses = 0;
    while (xRetryPolicy::pauseForLock(platform, deadline)) ++pauses;
    EXPECT_EQ(pauses, 3u);
    EXPECT_EQ(platform.slept, 3 * xRetryPolicy::kLockPollMilliseconds);
}

}  // namespace

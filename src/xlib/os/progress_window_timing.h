#pragma once
// When a progress window is worth showing. A window costs its thread a
// second or so of loading and drawing beside the apply; an apply about to end
// would pay that to show a bar for a moment. So the window waits for the
// delay its caller gives, then shows once the apply, at the pace it has kept
// so far, has kShowForAtLeastMilliseconds still to go, or nothing written to
// judge by; and once the apply has run kShowAnywayMilliseconds, whatever it
// still has to do (the moving, the flushing, files held by others).
#include <cstdint>

constexpr uint64_t kShowForAtLeastMilliseconds = 1500;
constexpr uint64_t kShowAnywayMilliseconds = 2000;

// `sinceOpened`: milliseconds since the window was asked for; `sinceBegun`:
// since the apply said what it means to write (`total` bytes), of which
// `written` are written.
inline bool progressWindowWorthShowing(uint64_t sinceOpened, uint64_t sinceBegun, uint64_t delay, uint64_t total,
                                       uint64_t written) {
    if (sinceOpened < delay) return false;
    if (sinceOpened >= kShowAnywayMilliseconds) return true;
    if (written == 0) return true;
    if (written >= total) return false;
    // The time left at the pace so far, without overflow: written > 0.
    const double left = double(sinceBegun) * double(total - written) / double(written);
    return left >= double(kShowForAtLeastMilliseconds);
}

#pragma once
// The memory that zpk's writers may hold, together, in entries inflated
// whole beyond the reader's default bound (xZipArchive::inflateWholeUpTo):
// an entry whose stored and inflated bytes fit in what is left is inflated
// whole, two to three times as fast as in pieces; any other in pieces. The
// memory stays bounded whatever the size of an entry and the number of
// writer threads.
#include <atomic>
#include <cstdint>

namespace zpk {

class WholeInflateBudget {
public:
    // 256 MiB: a 64 MiB entry and its stored bytes with room to spare, well
    // within a 32-bit zpk's address space.
    static constexpr uint64_t kBytes = uint64_t(256) << 20;

    // Takes `bytes` when that many are left; false, taking nothing, when not.
    bool take(uint64_t bytes) {
        uint64_t left = left_.load();
        while (bytes <= left)
            if (left_.compare_exchange_weak(left, left - bytes)) return true;
        return false;
    }
    void giveBack(uint64_t bytes) { left_ += bytes; }

private:
    std::atomic<uint64_t> left_{kBytes};
};

}  // namespace zpk

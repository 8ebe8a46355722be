#pragma once
// What a long apply tells a person while it works: the bytes it means to
// write in all, the file it is at, and the bytes written so far.
//
// The applying thread makes every call, in this order: begin, then for each
// destination file() and the advance() calls of its pieces, then end once. An
// apply that starts over in smaller groups calls begin again with a larger
// total, so that the bar never passes its end. An apply that finds nothing
// listed may make no call at all. No call makes the apply wait for a person
// or a window; end() may wait a bounded moment for a window to close.
// Destroying the object ends it too, so an apply left by an exception closes
// its window.
#include <cstdint>
#include <string>

class xApplyProgress {
public:
    virtual ~xApplyProgress() = default;
    // The apply is about to write at most `totalBytes`: the sizes of the
    // entries it will try, as the package tables give them. A destination
    // that fails leaves its share unwritten, so the end may come short of it.
    virtual void begin(uint64_t totalBytes) = 0;
    // The next destination, by the name the list gives it (GBK bytes).
    virtual void file(const std::string& gbkName) = 0;
    // `bytes` more of the current destination are written.
    virtual void advance(uint64_t bytes) = 0;
    // The apply is over.
    virtual void end() = 0;
};

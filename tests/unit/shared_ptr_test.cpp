/*
 * Checks that copied handles share one count and that the object is destroyed once, when the last
 * of them goes, with each destruction recorded in an int that the test owns and can still read
 * afterwards.
 */
#include "core/shared_ptr.h"

#include <gtest/gtest.h>

namespace {

struct Base {
    virtual ~Base() = default;
};
struct Counted : Base {
    explicit Counted(int& deletions) : deletions(deletions) {}
    // Reached through a Base pointer because ~Base is virtual; the count lives outside the object.
    ~Counted() override { ++deletions; }
    int& deletions;
};

xSharedPtr<Base> make(int& deletions) { return xSharedPtr<Base>(new Counted(deletions)); }

TEST(XSharedPtr, NullHandleHasNoCount) {
    xSharedPtr<Base> empty;
    xSharedPtr<Base> copy(empty);
    EXPECT_FALSE(empty);
    EXPECT_EQ(copy.get(), nullptr);
    EXPECT_EQ(copy.useCount(), 0);
}

TEST(XSharedPtr, LastHandleDeletesThroughVirtualDestructorOnce) {
    int deletions = 0;
    {
        xSharedPtr<Base> first = make(deletions);
        EXPECT_EQ(first.useCount(), 1);  // returned by value, arrives with 1
        {
            xSharedPtr<Base> second(first);
            EXPECT_EQ(first.useCount(), 2);
            EXPECT_EQ(second.get(), first.get());
        }
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(first.useCount(), 1);
    }
    EXPECT_EQ(deletions, 1);
}

}  // namespace

/*
 * Checks on a single thread that blocks come back in reverse push order and that an empty stack
 * pops null.
 */
#include "Platform/LockFreeStack.h"

#include <gtest/gtest.h>

namespace {

using kep::platform::LockFreeStack;

TEST(LockFreeStack, IsLastInFirstOutAndUsesTheBlocksFirstBytesAsLink)
{
    alignas(16) void* a[2] = {nullptr, nullptr};
    alignas(16) void* b[2] = {nullptr, nullptr};
    LockFreeStack stack;
    EXPECT_TRUE(stack.empty());
    EXPECT_EQ(stack.pop(), nullptr);

    stack.push(a);
    stack.push(b);
    // a was on top when b was pushed, so b links to a.
    EXPECT_EQ(b[0], static_cast<void*>(a)); // the link lives in the first 8 bytes
    EXPECT_FALSE(stack.empty());
    EXPECT_EQ(stack.pop(), static_cast<void*>(b));
    EXPECT_EQ(stack.pop(), static_cast<void*>(a));
    EXPECT_EQ(stack.pop(), nullptr);
    EXPECT_TRUE(stack.empty());
}

} // namespace

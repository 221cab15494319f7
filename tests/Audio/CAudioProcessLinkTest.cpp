/*
 * Exercises a link between audio processes in its two roles: holding a channel format and holding
 * one counted buffer per channel entry. Setting a format fills the entries and raises a counter
 * that belongs to the caller, but only when something changed. Buffers are then stored by channel
 * code, so a format has to be set first. Storing hands one reference to the link, which gives it
 * back when the buffer is replaced, refused or released; the tests keep a second reference where
 * they want to read the count afterwards.
 */
#include "Audio/CAudioProcessLink.h"

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioLogQueue.h"
#include "Core/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using kep::CAudioChannelFormat;
using kep::CAudioProcessLink;

// Builds one channel description; group and latency stay 0 unless a test needs them.
CAudioChannelFormat desc(std::int32_t code, std::int32_t group = 0, std::int32_t latency = 0)
{
    CAudioChannelFormat f;
    f.code = code;
    f.group = group;
    f.latency = latency;
    return f;
}

// The return value says whether the format was accepted, not whether it changed: the repeated call
// also returns true but leaves the count at 1.
TEST(CAudioProcessLink, OnlyAChangedFormatRaisesTheOwnersCount)
{
    std::int32_t pending = 0;
    // The link raises the count through this pointer, so the counter is declared first and
    // outlives the link.
    CAudioProcessLink link(1, &pending);
    const CAudioChannelFormat fmt[] = {desc(16 + 2, 3, 7), desc(5)};
    EXPECT_TRUE(link.setFormat(fmt, 2, 44100.0));
    EXPECT_TRUE(link.setFormat(fmt, 2, 44100.0));
    EXPECT_EQ(pending, 1);
    // The code 18 is split into 18 % 16 = 2 and 18 / 16 = 1, kept as code and word.
    EXPECT_EQ(link.entry(0).code, 2);
    EXPECT_EQ(link.entry(0).word, 1);
    EXPECT_EQ(link.entry(0).group, 3);
    EXPECT_EQ(link.entry(0).latency, 7);
    // Lookup uses the full code: 18 finds the first entry, whereas its stored part 2 finds
    // nothing.
    EXPECT_EQ(link.entryForCode(18), &link.entry(0));
    EXPECT_EQ(link.entryForCode(5), &link.entry(1));
    EXPECT_EQ(link.entryForCode(2), nullptr);

    // Each field counts: rate, count, channel, tag, group, latency.
    const CAudioChannelFormat changes[][2] = {{desc(16 + 3, 3, 7), desc(5)},
                                              {desc(2, 3, 7), desc(5)},
                                              {desc(16 + 2, 4, 7), desc(5)},
                                              {desc(16 + 2, 3, 8), desc(5)}};
    // Every call below differs from the format set just before it, so the count goes up by one
    // each time: 2 for the rate, 3 for the channel count, then 4 to 7 for the four rows.
    std::int32_t expected = 1;
    EXPECT_TRUE(link.setFormat(fmt, 2, 48000.0));
    EXPECT_EQ(pending, ++expected);
    EXPECT_TRUE(link.setFormat(fmt, 1, 48000.0));
    EXPECT_EQ(pending, ++expected);
    for (const auto& c : changes) {
        link.setFormat(c, 2, 48000.0);
        EXPECT_EQ(pending, ++expected);
    }
}

// Codes from 0 to 31 and at most 32 channels are accepted. A refused format must leave the earlier
// one in force.
TEST(CAudioProcessLink, FormatsOutsideTheLimitsAreRefusedAndLogged)
{
    glent::test::LogCapture log;
    std::int32_t pending = 0;
    CAudioProcessLink link(0, &pending);
    const CAudioChannelFormat ok[] = {desc(0)};
    link.setFormat(ok, 1, 44100.0);
    // The first code is valid and the second is not, so one bad channel is enough to refuse the
    // whole format.
    const CAudioChannelFormat high[] = {desc(1), desc(32)};
    const CAudioChannelFormat negative[] = {desc(-1)};
    CAudioChannelFormat many[33];
    for (int i = 0; i < 33; ++i) {
        // The remainder keeps every code within 0 to 31, so only the number of channels can be the
        // cause of the refusal.
        many[i] = desc(i % 32);
    }
    EXPECT_FALSE(link.setFormat(high, 2, 44100.0));
    EXPECT_FALSE(link.setFormat(negative, 1, 44100.0));
    EXPECT_FALSE(link.setFormat(many, 33, 44100.0));
    // The one change counted is the valid format at the start, and its single channel is still
    // there.
    EXPECT_EQ(pending, 1);
    EXPECT_EQ(link.channelCount(), 1);
    EXPECT_EQ(link.entryForCode(32), nullptr);
    EXPECT_EQ(link.entryForCode(-1), nullptr);
    // The messages wait in a queue and reach the capture only when it is drained, so this has to
    // come before the text is read.
    kep::CAudioLogQueue::process().drain();
    EXPECT_EQ(log.text(), "Process link: format refused, channel code 32\n"
                          "Process link: format refused, channel code -1\n"
                          "Process link: format refused, channels 33\n");
}

TEST(CAudioProcessLink, StoringReplacesAndReleasesBuffers)
{
    kep::CAudioBufferPool pool;
    std::int32_t pending = 0;
    CAudioProcessLink link(0, &pending);
    const CAudioChannelFormat fmt[] = {desc(4)};
    link.setFormat(fmt, 1, 44100.0);
    double* a = kep::CAudioBufferPool::acquire(&pool, 64);
    double* b = kep::CAudioBufferPool::acquire(&pool, 64);
    double* c = kep::CAudioBufferPool::acquire(&pool, 64);
    // The extra reference keeps a and c alive for the test after the link has given up its own.
    // The buffer b gets none, so it must not be touched once the link has released it.
    kep::CAudioBufferPool::addRef(a);
    kep::CAudioBufferPool::addRef(c);
    EXPECT_TRUE(link.storeBuffer(4, a));
    EXPECT_TRUE(link.storeBuffer(4, b)); // a's reference goes back
    EXPECT_EQ(kep::CAudioBufferPool::refCount(a), 1);
    // The link takes over the handed reference even when it returns false, so the caller must not
    // release it again: c goes from 2 to 1.
    EXPECT_FALSE(link.storeBuffer(5, c)); // no entry: c's handed reference is released
    EXPECT_EQ(kep::CAudioBufferPool::refCount(c), 1);
    link.releaseBuffers();
    EXPECT_EQ(link.entry(0).buffer, nullptr);
    kep::CAudioBufferPool::release(a);
    kep::CAudioBufferPool::release(c);
}

TEST(CAudioProcessLink, ReleasingReachesEveryEntryAWiderFormatSet)
{
    // One channel, then four, then two: codes 2 and 3 still lead to entries the four-channel format
    // set, and a writer may fill them; the release must give those buffers back too.
    kep::CAudioBufferPool pool;
    std::int32_t pending = 0;
    CAudioProcessLink link(0, &pending);
    const CAudioChannelFormat fmt[] = {desc(0), desc(1), desc(2), desc(3)};
    // The widest format comes in the middle, so the last one covers fewer entries than were set
    // before.
    for (const std::int32_t count : {1, 4, 2}) {
        ASSERT_TRUE(link.setFormat(fmt, count, 44100.0));
    }
    double* held[4];
    for (std::int32_t code = 0; code < 4; ++code) {
        held[code] = kep::CAudioBufferPool::acquire(&pool, 64);
        kep::CAudioBufferPool::addRef(held[code]);
        // Codes 2 and 3 are accepted although the current format has only two channels.
        EXPECT_TRUE(link.storeBuffer(code, held[code]));
    }
    link.releaseBuffers();
    for (std::int32_t code = 0; code < 4; ++code) {
        // Each buffer had two references, one of the test and one handed over. A count of 1 shows
        // that the link returned exactly its own.
        EXPECT_EQ(kep::CAudioBufferPool::refCount(held[code]), 1) << "code " << code;
        EXPECT_EQ(link.entryForCode(code)->buffer, nullptr) << "code " << code;
        kep::CAudioBufferPool::release(held[code]);
    }
}

} // namespace

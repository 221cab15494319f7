/*
 * Checks how a context hands out buffer pools by row, passes reference-counted buffers through
 * ops, and owns its idle buffers and workspaces. The op tests acquire buffers from row 0 and run a
 * descriptor on them; recordingOp copies what it was handed into the file-wide seen, which the
 * test compares with the counts left after the call. Each recordingOp run overwrites seen, so it
 * must be read before the next one.
 */
#include "Audio/Processes/CZORPAContext.h"

#include "Audio/AudioHeapFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using kep::CAudioBufferPool;
using kep::CZORPAContext;
using kep::CZORPAOpCall;
using kep::CZORPAOpDesc;

// What an op saw when it ran: its count, constant, arguments and their reference counts.
struct Seen {
    // Starts at -1 so that a run with zero samples, which stores 0, differs from an op that never
    // ran.
    std::int32_t count = -1;
    double constant = 0.0;
    std::vector<double*> arguments;
    std::vector<int> refCounts;
};
Seen seen;

void recordingOp(CZORPAOpCall& call)
{
    seen.count = call.sampleCount;
    seen.constant = call.constant;
    seen.arguments.clear();
    seen.refCounts.clear();
    for (double* b : call.arguments) {
        seen.arguments.push_back(b);
        seen.refCounts.push_back(b != nullptr ? CAudioBufferPool::refCount(b) : 0);
    }
    for (std::int32_t i = 0; i < call.sampleCount; ++i) {
        // A third buffer selects doubling and its absence selects the constant: an input of 63
        // gives 126, while a constant of 48000 fills the output with 48000.
        call.arguments[0][i] = call.arguments[2] != nullptr ? call.arguments[2][i] * 2.0 : call.constant;
    }
}

constexpr CZORPAOpDesc kProcessOp{&recordingOp, 3, 3, "test_process"};
constexpr CZORPAOpDesc kInitOp{&recordingOp, 2, 1, "test_init"};

TEST(CZORPAContext, RowsAreMadeOnFirstRequestAndLowerRowsStayEmpty)
{
    CZORPAContext context;
    // Asking for row 3 first makes the row count 4, because the empty rows below the requested one
    // are counted too.
    CAudioBufferPool* row3 = context.getBufferPool(3);
    ASSERT_NE(row3, nullptr);
    EXPECT_EQ(context.rowCount(), 4);
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(context.existingRow(row), nullptr) << row;
    }
    CAudioBufferPool* row0 = context.getBufferPool(0);
    ASSERT_NE(row0, nullptr);
    EXPECT_NE(row0, row3);
    EXPECT_EQ(context.getBufferPool(0), row0);
    EXPECT_EQ(context.getBufferPool(3), row3);
    EXPECT_EQ(context.rowCount(), 4);
}

TEST(CZORPAContext, DestructionFreesTheIdleBuffersOfEveryRow)
{
    // Declared outside the inner scope so that it is still counting when the context's destructor
    // frees the idle buffers.
    glent::test::AudioHeapFixture heap;
    {
        CZORPAContext context;
        for (int row : {2, 0}) {
            CAudioBufferPool::release(CAudioBufferPool::acquire(context.getBufferPool(row), 8192));
        }
        EXPECT_EQ(heap.allocations, 2);
    }
    EXPECT_EQ(heap.frees, 2);
}

TEST(CZORPAContext, OpsSeeTheirArgumentsAndLeaveReferencesBalanced)
{
    CZORPAContext context;
    CAudioBufferPool* pool = context.getBufferPool(0);
    double* out = CAudioBufferPool::acquire(pool, 64 * 8);
    double* state = CAudioBufferPool::acquire(pool, 224);
    double* in = CAudioBufferPool::acquire(pool, 64 * 8);
    for (int i = 0; i < 64; ++i) {
        in[i] = i;
    }

    kep::runOp(context, &kProcessOp, 0, out, state, in);
    EXPECT_EQ(seen.count, 0);
    EXPECT_EQ(seen.arguments, (std::vector<double*>{out, state, in, nullptr, nullptr}));
    EXPECT_EQ(seen.refCounts, (std::vector<int>{2, 2, 2, 0, 0})) << "the runner holds one reference each";
    for (double* b : {out, state, in}) {
        EXPECT_EQ(CAudioBufferPool::refCount(b), 1);
    }

    kep::runOp(context, &kProcessOp, 64, out, state, in);
    EXPECT_EQ(out[63], 126.0);

    kep::runOpWithConstant(context, &kInitOp, 4, out, state, 48000.0);
    EXPECT_EQ(seen.constant, 48000.0);
    EXPECT_EQ(seen.arguments, (std::vector<double*>{out, state, nullptr, nullptr, nullptr}));
    EXPECT_EQ(out[3], 48000.0);
    for (double* b : {out, state, in}) {
        EXPECT_EQ(CAudioBufferPool::refCount(b), 1);
    }
    EXPECT_EQ(context.idleRecordCount(), 1) << "one record, reused by every call";
    for (int cls = 0; cls < CAudioBufferPool::kListCount; ++cls) {
        EXPECT_EQ(pool->listHead(cls), nullptr) << "no buffer went back to the pool";
    }
    for (double* b : {out, state, in}) {
        CAudioBufferPool::release(b);
    }
}

TEST(CZORPAContext, ABufferTheCallerReleasedDuringTheOpReturnsAfterIt)
{
    CZORPAContext context;
    CAudioBufferPool* pool = context.getBufferPool(0);
    double* out = CAudioBufferPool::acquire(pool, 512);
    double* state = CAudioBufferPool::acquire(pool, 512);
    // Static, so the lambda below can use it without a capture; a capturing lambda would not
    // convert to a function pointer.
    static double* dropDuringCall;
    dropDuringCall = CAudioBufferPool::acquire(pool, 512);
    constexpr CZORPAOpDesc dropping{[](CZORPAOpCall&) { CAudioBufferPool::release(dropDuringCall); }, 3, 3, "drop"};

    // The third buffer's count goes from 1 to 2 when the runner takes its reference, to 1 when the
    // op releases it and to 0 when the runner does; only then is it on the free list.
    kep::runOp(context, &dropping, 8, out, state, dropDuringCall);
    EXPECT_EQ(pool->listHead(0), dropDuringCall) << "the runner's release was the last one";
    EXPECT_EQ(CAudioBufferPool::refCount(out), 1);
    CAudioBufferPool::release(out);
    CAudioBufferPool::release(state);
}

TEST(CZORPAContext, AMismatchedBufferCountNeverReleasesABufferOfAnEarlierCall)
{
    CZORPAContext context;
    CAudioBufferPool* pool = context.getBufferPool(0);
    double* a = CAudioBufferPool::acquire(pool, 512);
    double* b = CAudioBufferPool::acquire(pool, 512);
    double* c = CAudioBufferPool::acquire(pool, 512);
    // Leaves c in the record's third slot. The next call passes two buffers with a three-buffer
    // descriptor, so a release that trusted the descriptor's count would drop c to 0 and put it on
    // the free list.
    kep::runOp(context, &kProcessOp, 1, a, b, c);
    kep::runOpWithConstant(context, &kProcessOp, 1, a, b, 1.0); // the record's third slot is stale
    for (double* x : {a, b, c}) {
        EXPECT_EQ(CAudioBufferPool::refCount(x), 1);
    }
    EXPECT_EQ(pool->listHead(0), nullptr);
    for (double* x : {a, b, c}) {
        CAudioBufferPool::release(x);
    }
}

// Counts destructor runs in an int that belongs to the test and must outlive the context.
struct CountedWorkspace : kep::CZORPAContextWorkspace {
    explicit CountedWorkspace(int& deaths) : deaths_(deaths) {}
    ~CountedWorkspace() override { ++deaths_; }
    int& deaths_;
};

TEST(CZORPAContext, TheContextOwnsItsWorkspaces)
{
    int deaths = 0;
    {
        CZORPAContext context;
        EXPECT_EQ(context.findWorkspace(65535), nullptr);
        auto* first = context.insertWorkspace(65535, std::make_unique<CountedWorkspace>(deaths));
        EXPECT_EQ(context.findWorkspace(65535), first);
        // Reusing a key destroys the old workspace, so first dangles from here on.
        auto* second = context.insertWorkspace(65535, std::make_unique<CountedWorkspace>(deaths));
        EXPECT_EQ(deaths, 1) << "the replaced workspace is deleted";
        EXPECT_EQ(context.findWorkspace(65535), second);
        context.insertWorkspace(7, std::make_unique<CountedWorkspace>(deaths));
    }
    // One death from the replacement, plus the two workspaces still held, under 65535 and 7, when
    // the context ended.
    EXPECT_EQ(deaths, 3);
}

} // namespace

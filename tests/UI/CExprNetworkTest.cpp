// The layout network: the stack machine's opcodes and its checks, approximate constants, exact
// dependant links, depth-first propagation with its depth limit, the paged cell store and the
// queues.

#include "UI/CExprNetwork.h"

#include "Core/LogCapture.h"
#include "UI/CViewArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using glent::test::LogCapture;
using kep::CExprNetwork;
using kep::CViewArea;
using Op = CExprNetwork::Opcode;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// One step of a test program: a constant to pool and push, or a raw int (opcode or operand).
struct Step {
    // Selects the field that counts: value for a constant, raw for an opcode or operand.
    bool isConstant;
    double value;
    std::int32_t raw;
};
Step k(double value)
{
    return {true, value, 0};
}
Step op(std::int32_t raw)
{
    return {false, 0.0, raw};
}

// Turns a constant into two ints, opConst and its index in the pool, and passes raw steps through.
// In a new network {k(7), k(2), op(opDiv)} becomes opConst, 0, opConst, 1, opDiv.
std::vector<std::int32_t> build(CExprNetwork& net, const std::vector<Step>& steps)
{
    std::vector<std::int32_t> ints;
    for (const Step& s : steps) {
        if (s.isConstant) {
            ints.push_back(Op::opConst);
            ints.push_back(net.addConstant(s.value));
        } else {
            ints.push_back(s.raw);
        }
    }
    return ints;
}

// Callers pass vectors that end with the statement while later setValue() calls still run the
// program, so the network has to keep the ints itself. The program is also evaluated within this
// call.
void setProgram(CExprNetwork& net, std::int32_t cell, const std::vector<std::int32_t>& ints)
{
    net.setProgram(cell, ints.data(), static_cast<std::int32_t>(ints.size()));
}

std::int32_t countOf(const std::string& text, const std::string& what)
{
    std::int32_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

struct OpcodeCase {
    const char* name;
    std::vector<Step> program;
    double expected;
};

TEST(CExprNetworkTest, OpcodesComputeAsTheMachineDefinesThem)
{
    // Operands are pushed left to right: dividend before divisor before fallback, and value, low,
    // high for the clamp. For opMaxN the top value is the count, so 3, 11, 5, 3 takes the maximum
    // of three values, 11. That maximum starts at -1e20, which is why -1e30 comes out as -1e20.
    // Halves round away from zero.
    const std::vector<OpcodeCase> cases = {
        {"div", {k(7), k(2), op(Op::opDiv)}, 3.5},
        {"div-or-fallback divides", {k(6), k(3), k(-1), op(Op::opDivOrFallback)}, 2.0},
        {"div-or-fallback by 0", {k(6), k(0), k(-1), op(Op::opDivOrFallback)}, -1.0},
        {"div-or-fallback by infinity", {k(6), k(kInf), k(-1), op(Op::opDivOrFallback)}, -1.0},
        {"div-or-fallback by NaN", {k(6), k(kNaN), k(-1), op(Op::opDivOrFallback)}, -1.0},
        {"half", {k(9), op(Op::opHalf)}, 4.5},
        {"floor", {k(-1.5), op(Op::opFloor)}, -2.0},
        {"max", {k(3), k(8), op(Op::opMax)}, 8.0},
        {"max-n", {k(3), k(11), k(5), k(3), op(Op::opMaxN)}, 11.0},
        {"max-n below the floor", {k(-1e30), k(1), op(Op::opMaxN)}, -1e20},
        {"min", {k(3), k(8), op(Op::opMin)}, 3.0},
        {"clamp above", {k(50), k(10), k(20), op(Op::opClamp)}, 20.0},
        {"clamp below", {k(-4), k(10), k(20), op(Op::opClamp)}, 10.0},
        {"sub", {k(10), k(4), op(Op::opSub)}, 6.0},
        {"mul", {k(2.5), k(4), op(Op::opMul)}, 10.0},
        {"add", {k(2.5), k(4), op(Op::opAdd)}, 6.5},
        {"round 2.5", {k(2.5), op(Op::opRound)}, 3.0},
        {"round -2.5", {k(-2.5), op(Op::opRound)}, -3.0},
        {"round -0.4", {k(-0.4), op(Op::opRound)}, 0.0},
        {"unknown opcodes skipped", {k(4), op(99), op(-7), k(2), op(14), op(Op::opMul)}, 8.0},
    };
    for (const OpcodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CExprNetwork net;
        const std::int32_t cell = net.allocCell(nullptr);
        // A start value that no case expects, so a program that stored nothing would fail the
        // comparison.
        net.setValue(cell, 123.0);
        setProgram(net, cell, build(net, c.program));
        EXPECT_EQ(net.value(cell), c.expected);
    }

    // A count of 0 replaces itself by 0.
    CExprNetwork net;
    const std::int32_t cell = net.allocCell(nullptr);
    net.setValue(cell, 123.0);
    // With no values to compare the result is 0, not the -1e20 that opMaxN starts from.
    setProgram(net, cell, build(net, {k(0), op(Op::opMaxN)}));
    EXPECT_EQ(net.value(cell), 0.0);
}

TEST(CExprNetworkTest, AFaultyProgramStoresNothingAndLogsOneLine)
{
    // In the max-n case the pool's 3.0 is pushed as the count while two values lie below it. The
    // unknown cell, 1 << 20 = 1048576, is far beyond the one page of the new network. The last
    // program ends where opRef expects a cell index.
    const struct {
        const char* name;
        std::vector<std::int32_t> ints; // raw ints; constants 0 and 1 exist in the pool
        const char* fault;
    } cases[] = {
        {"underflow", {Op::opConst, 0, Op::opAdd}, "stack underflow"},
        {"max-n count beyond the stack", {Op::opConst, 0, Op::opConst, 1, Op::opConst, 1, Op::opMaxN}, "stack underflow"},
        {"unknown constant", {Op::opConst, 5}, "unknown constant"},
        {"unknown cell", {Op::opRef, 1 << 20}, "unknown cell"},
        {"missing operand", {Op::opConst, 0, Op::opRef}, "missing operand"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        CExprNetwork net;
        net.addConstant(2.0);
        net.addConstant(3.0);
        const std::int32_t cell = net.allocCell(nullptr);
        net.setValue(cell, 42.0);
        setProgram(net, cell, c.ints);
        // The old value stays: a fault must not leave a partial result in the cell.
        EXPECT_EQ(net.value(cell), 42.0);
        EXPECT_EQ(countOf(log.text(), "\n"), 1);
        EXPECT_NE(log.text().find(c.fault), std::string::npos) << log.text();
    }
    {
        SCOPED_TRACE("overflow");
        LogCapture log;
        CExprNetwork net;
        const std::int32_t cell = net.allocCell(nullptr);
        net.setValue(cell, 42.0);
        std::vector<Step> steps(CExprNetwork::kStackSize + 1, k(1));
        setProgram(net, cell, build(net, steps));
        EXPECT_EQ(net.value(cell), 42.0);
        EXPECT_NE(log.text().find("stack overflow"), std::string::npos) << log.text();
    }
    {
        // 256 values fit.
        LogCapture log;
        CExprNetwork net;
        const std::int32_t cell = net.allocCell(nullptr);
        std::vector<Step> steps(CExprNetwork::kStackSize, k(1));
        for (std::int32_t i = 1; i < CExprNetwork::kStackSize; ++i) {
            // Each addition turns two values into one, so 255 of them reduce the full stack of 256
            // ones to the single result 256.
            steps.push_back(op(Op::opAdd));
        }
        setProgram(net, cell, build(net, steps));
        EXPECT_EQ(net.value(cell), 256.0);
        EXPECT_EQ(log.text(), "");
    }
}

TEST(CExprNetworkTest, SameProgramTwiceIsNotEvaluatedAgain)
{
    LogCapture log;
    CExprNetwork net;
    const std::int32_t cell = net.allocCell(nullptr);
    // A faulty program logs a line whenever it runs, so the number of lines gives the number of
    // runs.
    const std::vector<std::int32_t> faulty = {Op::opAdd};
    setProgram(net, cell, faulty);
    setProgram(net, cell, faulty);
    EXPECT_EQ(countOf(log.text(), "\n"), 1) << "the second, equal program must not run";
}

TEST(CExprNetworkTest, DependantsAreLinkedOnceAndUnlinkedExactly)
{
    CExprNetwork net;
    const std::int32_t a = net.allocCell(nullptr);
    const std::int32_t b = net.allocCell(nullptr);
    const std::int32_t x = net.allocCell(nullptr);
    net.setValue(a, 5.0);
    net.setValue(b, 1.0);

    // Computes a + a + b = 5 + 5 + 1. The second reference to a must not add a second link, or a
    // change of a would evaluate x twice.
    setProgram(net, x, {Op::opRef, a, Op::opRef, a, Op::opAdd, Op::opRef, b, Op::opAdd});
    EXPECT_EQ(net.value(x), 11.0);
    ASSERT_EQ(net.cellAt(a).dependants.count(), 1);
    EXPECT_EQ(net.cellAt(a).dependants[0], x);

    net.setValue(a, 6.0);
    EXPECT_EQ(net.value(x), 13.0);

    // An empty program keeps the value and stops following.
    net.setProgram(x, nullptr, 0);
    EXPECT_EQ(net.value(x), 13.0);
    EXPECT_EQ(net.cellAt(a).dependants.count(), 0);
    EXPECT_EQ(net.cellAt(b).dependants.count(), 0);
    // Would give 100 + 100 + 1 = 201 if x still followed.
    net.setValue(a, 100.0);
    EXPECT_EQ(net.value(x), 13.0);

    // clearProgram likewise, without evaluating.
    setProgram(net, x, {Op::opRef, b});
    EXPECT_EQ(net.value(x), 1.0);
    net.clearProgram(x);
    net.setValue(b, 2.0);
    EXPECT_EQ(net.value(x), 1.0);
    EXPECT_EQ(net.cellAt(b).dependants.count(), 0);
}

TEST(CExprNetworkTest, ConstantsArePooledApproximately)
{
    CExprNetwork net;
    const std::int32_t hundred = net.addConstant(100.0);
    // Close values share an entry, so a program may compute with 100 where 100.005 was asked for;
    // 0.05 away is already a constant of its own.
    EXPECT_EQ(net.addConstant(100.005), hundred);
    EXPECT_NE(net.addConstant(100.05), hundred);

    // Pooled before zero, so that the search for zero meets it; a fixed tolerance would take the
    // two for the same.
    const std::int32_t tiny = net.addConstant(1e-30);
    const std::int32_t zero = net.addConstant(0.0);
    EXPECT_NE(zero, tiny);
    EXPECT_EQ(net.constant(zero), 0.0);
    EXPECT_EQ(net.addConstant(0.0), zero);

    // Infinities and NaN are pooled apart and never swallow a finite constant.
    const std::int32_t inf = net.addConstant(kInf);
    EXPECT_EQ(net.constant(inf), kInf);
    EXPECT_EQ(net.addConstant(kInf), inf);
    // NaN differs from itself, so a plain comparison would never find it again and the pool would
    // grow with every request.
    const std::int32_t nan = net.addConstant(kNaN);
    EXPECT_NE(nan, inf);
    EXPECT_EQ(net.addConstant(kNaN), nan);
    // Added after the infinity and the NaN, so the search meets both; a tolerance scaled by an
    // infinite entry would accept 7.
    const std::int32_t seven = net.addConstant(7.0);
    EXPECT_EQ(net.constant(seven), 7.0);
}

TEST(CExprNetworkTest, SetValueDropsTheProgramEvenWhenTheValueIsEqual)
{
    CViewArea owner(nullptr, nullptr, false); // only a queue entry here
    CExprNetwork net;
    const std::int32_t a = net.allocCell(nullptr);
    const std::int32_t x = net.allocCell(&owner);
    net.setValue(a, 3.0);
    setProgram(net, x, {Op::opRef, a});
    ASSERT_NE(net.applyQueue(), nullptr);
    EXPECT_EQ(net.applyQueue()->find(&owner), 0);
    // Taking the queue passes it to the caller, who deletes it, and leaves the network without
    // one.
    delete net.takeApplyQueue();

    net.setValue(x, 3.0);
    EXPECT_EQ(net.programLength(x), 0);
    EXPECT_EQ(net.applyQueue(), nullptr) << "an unchanged value queues nothing";
    net.setValue(a, 4.0);
    EXPECT_EQ(net.value(x), 3.0);

    net.setValue(x, 3.5);
    ASSERT_NE(net.applyQueue(), nullptr);
    EXPECT_EQ(net.applyQueue()->areas.count(), 1);
    delete net.takeApplyQueue();
}

TEST(CExprNetworkTest, PropagationStopsAtLevel201)
{
    {
        // Two cells reading each other.
        LogCapture log;
        CExprNetwork net;
        const std::int32_t x = net.allocCell(nullptr);
        const std::int32_t y = net.allocCell(nullptr);
        const std::int32_t one = net.addConstant(1.0);
        // y is still 0, so x becomes 1. The next program closes the loop: y becomes 2, x 3, y 4
        // and so on, until the depth limit ends it.
        setProgram(net, x, {Op::opRef, y, Op::opConst, one, Op::opAdd});
        setProgram(net, y, {Op::opRef, x, Op::opConst, one, Op::opAdd});
        EXPECT_EQ(countOf(log.text(), "Too many recursions"), 1);
        EXPECT_NE(log.text().find("Too many recursions (level 201)\n"), std::string::npos) << log.text();
    }
    {
        // A chain: the 200th dependant still changes, the 201st does not.
        LogCapture log;
        CExprNetwork net;
        // Cell 0 is the source and cells 1 to 201 depend on it one after the other, which reaches
        // one level past the limit.
        std::vector<std::int32_t> chain(202);
        for (std::int32_t& c : chain) {
            c = net.allocCell(nullptr);
        }
        for (std::size_t i = 1; i < chain.size(); ++i) {
            // All cells are 0 at this point, so linking the chain changes no value.
            setProgram(net, chain[i], {Op::opRef, chain[i - 1]});
        }
        net.setValue(chain[0], 7.0);
        EXPECT_EQ(net.value(chain[200]), 7.0);
        EXPECT_EQ(net.value(chain[201]), 0.0);
        EXPECT_EQ(countOf(log.text(), "Too many recursions (level 201)"), 1);
    }
}

TEST(CExprNetworkTest, FreeingMakesDependantsConstantsAndRecyclesTheIndex)
{
    CExprNetwork net;
    const std::int32_t a = net.allocCell(nullptr);
    const std::int32_t b = net.allocCell(nullptr);
    const std::int32_t x = net.allocCell(nullptr);
    net.setValue(a, 2.0);
    net.setValue(b, 3.0);
    setProgram(net, x, {Op::opRef, a, Op::opRef, b, Op::opAdd});
    ASSERT_EQ(net.value(x), 5.0);

    // x reads a, so it loses its whole program, the reference to b included, and keeps 5 as a
    // constant.
    net.freeCell(a);
    EXPECT_EQ(net.programLength(x), 0);
    EXPECT_EQ(net.value(x), 5.0);
    EXPECT_EQ(net.cellAt(b).dependants.count(), 0) << "x left every source of its program";
    net.setValue(b, 30.0);
    EXPECT_EQ(net.value(x), 5.0);

    const std::int32_t again = net.allocCell(nullptr);
    // The freed index comes back first, with value 0 and no dependants; a left-over link would
    // make x follow a stranger.
    EXPECT_EQ(again, a);
    EXPECT_EQ(net.value(again), 0.0);
    EXPECT_EQ(net.cellAt(again).dependants.count(), 0);
    net.setValue(again, 9.0);
    EXPECT_EQ(net.value(x), 5.0);
}

TEST(CExprNetworkDeathTest, DoubleFreeAssertsInDebugBuilds)
{
    CExprNetwork net;
    const std::int32_t a = net.allocCell(nullptr);
    net.freeCell(a);
    // Where NDEBUG is defined, the macro just runs the statement and expects no death.
    EXPECT_DEBUG_DEATH(net.freeCell(a), "freed twice");
}

TEST(CExprNetworkTest, The2049thCellAddsAPageAndEarlierAddressesStay)
{
    CExprNetwork net;
    double* first = nullptr;
    const std::int32_t c0 = net.allocCell(nullptr, &first);
    net.setValue(c0, 5.0);
    // Starts at 1 because the first cell is already taken; the page is then full and the free list
    // ends with -1.
    for (std::int32_t i = 1; i < CExprNetwork::kPageCells; ++i) {
        net.allocCell(nullptr);
    }
    EXPECT_EQ(net.pageCount(), 1);
    EXPECT_EQ(net.freeHead(), -1);

    double* last = nullptr;
    const std::int32_t c2048 = net.allocCell(nullptr, &last);
    EXPECT_EQ(c2048, CExprNetwork::kPageCells);
    EXPECT_EQ(net.pageCount(), 2);
    EXPECT_EQ(net.cellCapacity(), 2 * CExprNetwork::kPageCells);
    // Growing adds a page and moves none, so the address of a value stays good while its cell is
    // in use.
    EXPECT_EQ(net.valueAddress(c0), first);
    EXPECT_EQ(*first, 5.0);
    EXPECT_EQ(net.valueAddress(c2048), last);
    // The new page's first cell is in use, so the free list starts at its second, 2049.
    EXPECT_EQ(net.freeHead(), CExprNetwork::kPageCells + 1);
}

TEST(CExprNetworkTest, EachQueueHoldsAnAreaOnce)
{
    CViewArea a(nullptr, nullptr, false);
    CViewArea b(nullptr, nullptr, false);
    CExprNetwork net;
    for (int round = 0; round < 2; ++round) {
        net.queueAreaRebuild(&a);
        net.queueCompactSizeUpdate(&a);
        net.queueRedraw(&a);
        net.queueApply(&a);
    }
    // Queued here alone, so the removal of a below has something to leave in place.
    net.queueApply(&b);
    for (const kep::CAreaQueue* q : {net.rebuildQueue(), net.compactQueue(), net.redrawQueue()}) {
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->areas.count(), 1);
    }
    ASSERT_EQ(net.applyQueue()->areas.count(), 2);

    net.removeFromQueues(&a);
    EXPECT_EQ(net.rebuildQueue()->areas.count(), 0);
    EXPECT_EQ(net.compactQueue()->areas.count(), 0);
    EXPECT_EQ(net.redrawQueue()->areas.count(), 0);
    ASSERT_EQ(net.applyQueue()->areas.count(), 1);
    EXPECT_EQ(net.applyQueue()->areas[0], &b);

    // A taken queue starts afresh.
    kep::CAreaQueue* taken = net.takeApplyQueue();
    EXPECT_EQ(net.applyQueue(), nullptr);
    net.queueApply(&a);
    EXPECT_EQ(net.applyQueue()->areas.count(), 1);
    delete taken;
}

} // namespace

/*
 * Runs a network of numeric layout cells, where a cell holds either a plain value or a small
 * postfix program over constants and other cells. setValue and setProgram change a cell, and
 * evaluate and propagateValue then carry the new value depth first through the dependants lists,
 * queueing the owner area of each changed cell for apply. A cell that reads another stands once in
 * that source's dependants, so a program must be unlinked before it is overwritten or dropped, and
 * linked after it is stored. Cells sit in separately allocated pages joined by a free list, with
 * programLength 0 for a plain value and -1 for a freed cell. Areas awaiting rebuild, compact size,
 * redraw or apply work are gathered in queues without duplicates.
 */
#include "UI/CExprNetwork.h"

#include "Core/CConsole.h"
#include "Core/RelativeTolerance.h"
#include "Core/RoundHalfAway.h"
#include "Platform/MainLoop.h"
#include "UI/CViewArea.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace kep {

namespace {

// Removes the first occurrence of value from list, keeping the order of the others.
void removeFirst(CArray<std::int32_t, 3>& list, std::int32_t value) noexcept
{
    for (std::int32_t i = 0; i < list.count(); ++i) {
        if (list[i] == value) {
            list.removeAt(i);
            return;
        }
    }
}

// unlinkProgram, linkProgram and runProgram all step through a program with this test. They must
// agree on it, or one of them would take an operand for an opcode.
bool hasOperand(std::int32_t opcode) noexcept
{
    return opcode == CExprNetwork::opConst || opcode == CExprNetwork::opRef;
}

void logProgramFault(std::int32_t index, const char* what, std::int32_t position)
{
    char line[160];
    std::snprintf(line, sizeof line, "Invalid layout program of cell %d: %s at position %d", index, what, position);
    consolePrint(line, true);
}

} // namespace

CExprNetwork::~CExprNetwork()
{
    // Cells were built by placement new, so their destructors must run by hand before the page's
    // memory goes back.
    for (std::int32_t p = m_pageCount - 1; p >= 0; --p) {
        CExprCell* page = m_pages[p];
        for (std::int32_t i = kPageCells - 1; i >= 0; --i) {
            page[i].~CExprCell();
        }
        poolFree(page);
    }
    delete m_rebuildQueue;
    delete m_compactQueue;
    delete m_redrawQueue;
    delete m_applyQueue;
}

// Resizes to the whole pages that hold n cells, in either direction. Shrinking destroys the cells
// of the last pages without unlinking them, so nothing may still refer to those. Growing leaves
// existing cells where they are, which keeps references and value pointers to them good.
void CExprNetwork::growCells(std::int32_t n)
{
    const std::int32_t pages = (n + kPageCells - 1) / kPageCells;
    while (m_pageCount > pages) {
        CExprCell* page = m_pages[--m_pageCount];
        for (std::int32_t i = 0; i < kPageCells; ++i) {
            page[i].~CExprCell();
        }
        poolFree(page);
        m_pages.setCount(m_pageCount);
    }
    while (m_pageCount < pages) {
        auto* page = static_cast<CExprCell*>(largeAlloc(sizeof(CExprCell) * kPageCells));
        for (std::int32_t i = 0; i < kPageCells; ++i) {
            ::new (&page[i]) CExprCell();
        }
        m_pages.add(page);
        ++m_pageCount;
    }
    m_cellCapacity = m_pageCount * kPageCells;
}

std::int32_t CExprNetwork::allocCell(CViewArea* owner, double** valueOut)
{
    if (m_freeHead == -1) {
        const std::int32_t first = m_cellCapacity;
        // Asking for one cell beyond the capacity adds exactly one page, because the count is
        // rounded up to full pages.
        growCells(first + 1);
        for (std::int32_t i = first; i < m_cellCapacity; ++i) {
            // Chains the new cells in ascending order and ends the chain with -1, the mark of an
            // empty free list.
            cell(i).nextFree = i + 1 < m_cellCapacity ? i + 1 : -1;
        }
        m_freeHead = first;
    }
    const std::int32_t index = m_freeHead;
    CExprCell& c = cell(index);
    m_freeHead = c.nextFree;
    c.nextFree = -1;
    c.programLength = 0;
    c.program.alloc(12);
    c.dependants.clear();
    c.owner = owner;
    c.value = 0.0;
    // The caller may keep this pointer while the network grows, since growth never moves a page.
    if (valueOut != nullptr) {
        *valueOut = &c.value;
    }
    return index;
}

// Takes the cell out of the dependants of each source its program reads, but leaves the program
// itself alone. It finds the sources by reading the stored program, so it must run before
// programLength or the code changes. A source read twice was linked once; the second removal finds
// nothing.
void CExprNetwork::unlinkProgram(std::int32_t index)
{
    CExprCell& c = cell(index);
    for (std::int32_t i = 0; i < c.programLength; ++i) {
        const std::int32_t opcode = c.program[i];
        if (!hasOperand(opcode)) {
            continue;
        }
        if (++i >= c.programLength) {
            break;
        }
        const std::int32_t source = c.program[i];
        if (opcode == opRef && source >= 0 && source < m_cellCapacity) {
            removeFirst(cell(source).dependants, index);
        }
    }
}

void CExprNetwork::linkProgram(std::int32_t index)
{
    CExprCell& c = cell(index);
    for (std::int32_t i = 0; i < c.programLength; ++i) {
        const std::int32_t opcode = c.program[i];
        if (!hasOperand(opcode)) {
            continue;
        }
        if (++i >= c.programLength) {
            break;
        }
        const std::int32_t source = c.program[i];
        if (opcode != opRef || source < 0 || source >= m_cellCapacity) {
            continue; // the evaluator reports a bad reference
        }
        CArray<std::int32_t, 3>& list = cell(source).dependants;
        // A program may read the same source several times. One entry is enough, and a second
        // would evaluate this cell twice for each change and survive in the list after unlinking
        // had removed only the first.
        bool present = false;
        for (std::int32_t d : list) {
            if (d == index) {
                present = true;
                break;
            }
        }
        if (!present) {
            list.add(index);
        }
    }
}

// Returns a cell to the free list after cutting its links both ways. Cells that read it keep their
// last computed value but lose their whole program, so they no longer follow their other sources
// either.
void CExprNetwork::freeCell(std::int32_t index)
{
    CExprCell& c = cell(index);
    assert(c.programLength >= 0 && "layout cell freed twice");
    if (c.programLength < 0) {
        return;
    }
    // Each dependant becomes a constant and leaves every source it read, this cell included.
    while (c.dependants.count() > 0) {
        const std::int32_t last = c.dependants.count() - 1;
        const std::int32_t d = c.dependants[last];
        if (d >= 0 && d < m_cellCapacity) {
            unlinkProgram(d);
            cell(d).programLength = 0;
        }
        // unlinkProgram normally removed this entry already. If d is still last, its program did
        // not name this cell, and the entry is dropped here so that the loop always advances.
        if (c.dependants.count() - 1 == last && c.dependants[last] == d) {
            c.dependants.removeAt(last);
        }
    }
    unlinkProgram(index);
    c.programLength = -1;
    if (!c.program.isInline()) {
        c.program.alloc(12);
    }
    if (!c.dependants.isInline()) {
        c.dependants.~CArray();
        ::new (&c.dependants) CArray<std::int32_t, 3>();
    }
    c.value = 0.0;
    c.owner = nullptr;
    // The freed cell goes to the head of the list, so the next allocCell hands out this same index
    // again.
    c.nextFree = m_freeHead;
    m_freeHead = index;
}

void CExprNetwork::setProgram(std::int32_t index, const std::int32_t* program, std::int32_t length)
{
    CExprCell& c = cell(index);
    assert(c.programLength >= 0 && "program given to a free layout cell");
    const std::int32_t n = c.programLength;
    // An identical program keeps its links and value, and nothing is evaluated or queued.
    if (n > 0 && n == length && std::memcmp(c.program.data(), program, sizeof(std::int32_t) * static_cast<std::size_t>(n)) == 0) {
        return;
    }
    if (n > 0) {
        // The old sources can be found only while the old code is still in place, so this comes
        // before the copy below.
        unlinkProgram(index);
    }
    c.programLength = length;
    if (c.program.size() < length) {
        c.program.alloc(arrayGrownCapacity(c.program.size(), length));
    }
    if (length > 0) {
        std::memcpy(c.program.data(), program, sizeof(std::int32_t) * static_cast<std::size_t>(length));
    }
    linkProgram(index);
    evaluate(index, 0);
}

// The value stays as it was, and cells that read this one remain linked to it.
void CExprNetwork::clearProgram(std::int32_t index)
{
    unlinkProgram(index);
    cell(index).programLength = 0;
}

void CExprNetwork::setValue(std::int32_t index, double x)
{
    CExprCell& c = cell(index);
    assert(c.programLength >= 0 && "value given to a free layout cell");
    unlinkProgram(index);
    c.programLength = 0;
    // The program is gone by now even when the value hardly differs. In that case the old value is
    // kept and neither the dependants nor the owner hear of it.
    if (nearlyEqual(c.value, x)) {
        return;
    }
    c.value = x;
    for (std::int32_t i = 0; i < c.dependants.count(); ++i) {
        evaluate(c.dependants[i], 0);
    }
    queueApply(c.owner);
}

std::int32_t CExprNetwork::addConstant(double x)
{
    // The relative test holds only between finite numbers: with an infinity on either side it
    // would match anything. Infinities and NaN are shared only with an equal entry.
    const bool finite = std::isfinite(x);
    for (std::int32_t i = 0; i < m_constants.count(); ++i) {
        const double k = m_constants[i];
        if (finite && std::isfinite(k)) {
            // With 1000 stored, 1000.1 shares its entry (0.1 is within 0.20001) and the program
            // then computes with 1000, while 1001 gets a new one (1 exceeds 0.2001). Zero matches
            // only zero, because against any other number the difference is far above the
            // tolerance.
            if (std::fabs(k - x) <= (std::fabs(k) + std::fabs(x)) * 0.0001) {
                return i;
            }
        } else if (k == x || (std::isnan(k) && std::isnan(x))) {
            return i;
        }
    }
    m_constants.add(x);
    return m_constants.count() - 1;
}

// Kept out of line so that the 2 KB operand stack is gone before the result propagates: the
// recursion of propagateValue then costs only small frames.
__attribute__((noinline)) bool CExprNetwork::runProgram(std::int32_t index, double* out) const
{
    const CExprCell& c = cell(index);
    double stack[kStackSize];
    std::int32_t depth = 0;
    const std::int32_t length = c.programLength;
    const std::int32_t* code = c.program.data();

    // Operand counts of the opcodes without operand int (0 and 13 are handled apart).
    static constexpr std::int32_t kOperands[14] = {0, 2, 3, 1, 1, 2, 1, 2, 3, 2, 2, 2, 1, 0};

    for (std::int32_t pc = 0; pc < length; ++pc) {
        const std::int32_t opcode = code[pc];
        if (opcode < 0 || opcode > opRef) {
            // Only this one int is skipped, so whatever follows it is read as the next opcode.
            continue; // unknown opcodes are skipped
        }
        if (hasOperand(opcode)) {
            if (pc + 1 >= length) {
                logProgramFault(index, "missing operand", pc);
                return false;
            }
            const std::int32_t operand = code[++pc];
            if (depth >= kStackSize) {
                // pc already stands on the operand here, so pc - 1 reports the position of the
                // opcode.
                logProgramFault(index, "stack overflow", pc - 1);
                return false;
            }
            if (opcode == opConst) {
                if (operand < 0 || operand >= m_constants.count()) {
                    logProgramFault(index, "unknown constant", pc - 1);
                    return false;
                }
                stack[depth++] = m_constants[operand];
            } else {
                if (operand < 0 || operand >= m_cellCapacity) {
                    logProgramFault(index, "unknown cell", pc - 1);
                    return false;
                }
                stack[depth++] = cell(operand).value;
            }
            continue;
        }
        // Guards the reads of top[-1] and top[-2] below, which are valid only with that many
        // values on the stack.
        if (depth < kOperands[opcode]) {
            logProgramFault(index, "stack underflow", pc);
            return false;
        }
        double* top = &stack[depth - 1];
        switch (opcode) {
        case opDiv:
            top[-1] = top[-1] / top[0];
            depth -= 1;
            break;
        case opDivOrFallback: {
            const double a = top[-2];
            const double b = top[-1];
            // For a finite b the test fails only at zero, as 5 / 0.001 still divides. A zero,
            // infinite or NaN divisor gives the fallback on top of the stack.
            top[-2] = std::fabs(b) > std::fabs(b) * 0.0001 ? a / b : top[0];
            depth -= 2;
            break;
        }
        case opHalf:
            top[0] = top[0] * 0.5;
            break;
        case opFloor:
            top[0] = std::floor(top[0]);
            break;
        case opMax:
            top[-1] = top[-1] > top[0] ? top[-1] : top[0];
            depth -= 1;
            break;
        case opMaxN: {
            const double rounded = roundHalfAwayFromZero(top[0]);
            // The count must name values that are on the stack below it.
            if (!(rounded >= 0.0) || rounded > static_cast<double>(depth - 1)) {
                logProgramFault(index, "stack underflow", pc);
                return false;
            }
            const auto n = static_cast<std::int32_t>(rounded);
            if (n == 0) {
                top[0] = 0.0;
                break;
            }
            // Start value of the search, and so the lowest result possible. With 3, 7, 5 and the
            // count 2 on the stack, the loop sees 7 and 5, and the stack becomes 3, 7.
            double m = -1e20;
            for (double* x = top - n; x < top; ++x) {
                m = *x > m ? *x : m;
            }
            depth -= n;
            stack[depth - 1] = m;
            break;
        }
        case opMin:
            top[-1] = top[-1] < top[0] ? top[-1] : top[0];
            depth -= 1;
            break;
        case opClamp: {
            const double x = top[-2];
            const double lo = top[-1];
            const double hi = top[0];
            // The upper bound is applied last and wins when the bounds cross: x = 5 with lo = 10
            // and hi = 8 gives 10 here, then 8.
            const double m = lo > x ? lo : x;
            top[-2] = m < hi ? m : hi;
            depth -= 2;
            break;
        }
        case opSub:
            top[-1] = top[-1] - top[0];
            depth -= 1;
            break;
        case opMul:
            top[-1] = top[-1] * top[0];
            depth -= 1;
            break;
        case opAdd:
            top[-1] = top[-1] + top[0];
            depth -= 1;
            break;
        case opRound:
            top[0] = roundHalfAwayFromZero(top[0]);
            break;
        default:
            break;
        }
    }
    // A well-formed program leaves exactly one value. Anything else, an empty stack included,
    // fails without a log line.
    if (depth != 1) {
        return false;
    }
    *out = stack[0];
    return true;
}

// Plain and freed cells return at once. When the program fails, the cell keeps its previous value
// and nothing propagates.
void CExprNetwork::evaluate(std::int32_t index, std::int32_t level)
{
    if (cell(index).programLength <= 0) {
        return;
    }
    double result = 0.0;
    if (runProgram(index, &result)) {
        propagateValue(index, level + 1, result);
    }
}

// Stores a computed value and evaluates the dependants depth first. If B and C read A, and D reads
// both, a change of A can evaluate D after B with the old C and again after C, so D ends up right
// after passing through an intermediate value.
void CExprNetwork::propagateValue(std::int32_t index, std::int32_t level, double x)
{
    CExprCell& c = cell(index);
    if (nearlyEqual(c.value, x)) {
        return;
    }
    // The level counts the hops from the first cell, which bounds references in a circle that
    // never settle. Beyond the limit the new value is discarded, while cells updated on the way
    // keep theirs.
    if (level > kMaxLevel) {
        char line[64];
        std::snprintf(line, sizeof line, "Too many recursions (level %d)", level);
        consolePrint(line, true);
        return;
    }
    c.value = x;
    for (std::int32_t i = 0; i < c.dependants.count(); ++i) {
        evaluate(c.dependants[i], level);
    }
    // Runs after the dependants, so owners further down the chain enter the queue before this one.
    queueApply(c.owner);
}

void CExprNetwork::addToQueue(CAreaQueue*& queue, CViewArea* area)
{
    if (queue == nullptr) {
        queue = new CAreaQueue();
        // Layout work for a window whose render loop may sleep: the next turn wakes it.
        platform::MainLoop::instance().wakeSleepers();
    }
    if (queue->find(area) < 0) {
        queue->areas.add(area);
    }
}

void CExprNetwork::queueAreaRebuild(CViewArea* area)
{
    if (area != nullptr && area->rebuildDrain() == nullptr) {
        addToQueue(m_rebuildQueue, area);
    }
}

void CExprNetwork::queueCompactSizeUpdate(CViewArea* area)
{
    if (area != nullptr && area->compactDrain() == nullptr) {
        addToQueue(m_compactQueue, area);
    }
}

// Unlike the other three requests, this one checks no drain of the area before queueing it.
void CExprNetwork::queueRedraw(CViewArea* area)
{
    if (area != nullptr) {
        addToQueue(m_redrawQueue, area);
    }
}

// Cells may have no owner, so a null area is simply ignored. An area whose applyDrain() is set is
// not queued here.
void CExprNetwork::queueApply(CViewArea* area)
{
    if (area != nullptr && area->applyDrain() == nullptr) {
        addToQueue(m_applyQueue, area);
    }
}

// Clears the area from all four queues, so that none keeps a pointer to it. The queue objects stay
// allocated even if this empties them.
void CExprNetwork::removeFromQueues(const CViewArea* area) noexcept
{
    for (CAreaQueue* queue : {m_rebuildQueue, m_compactQueue, m_redrawQueue, m_applyQueue}) {
        if (queue != nullptr) {
            queue->remove(area);
        }
    }
}

} // namespace kep

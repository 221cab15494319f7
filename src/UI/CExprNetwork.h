#pragma once
// The layout network of one window: numeric cells that are either constants or short programs of a
// stack machine over pooled constants and other cells' values. A changed value recomputes every
// cell that reads it at once, depth first, and queues the owning areas for apply; the four queues
// (area rebuild, compact size, redraw, apply) schedule the window's layout work for the layout pass.
// A queue that starts wakes the main loop's sleeping timers (a render loop that had nothing to do).
//
// Cells live in pages of 2048 that never move while the network lives, so the address of a cell's
// value stays valid from allocCell to freeCell: areas read their values through it.
//
// Implementation notes:
// - Main thread only (the thread of the window's views); nothing is locked.
// - Programs come from the area setters and the layout pass, but the evaluator does not trust them:
//   a program that would overflow or underflow the 256-value stack, or names a constant or cell
//   that does not exist, stores nothing and logs one line.
// - Propagation deeper than 200 levels (a cycle of programs) stops with one log line.
// - Every dependant list stays exact: replacing, clearing or freeing a program unlinks it from all
//   of its sources, so an index freed and allocated again is never evaluated for a former program.

#include "Core/CArray.h"
#include "Core/CBuffer.h"
#include "Core/CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace kep {

class CViewArea;

// A list of areas waiting for one kind of layout work; taken from the pools by the first request.
struct CAreaQueue {
    CArray<CViewArea*, 8> areas;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Index of the first occurrence of area, or -1.
    std::int32_t find(const CViewArea* area) const noexcept
    {
        for (std::int32_t i = 0; i < areas.count(); ++i) {
            if (areas[i] == area) {
                return i;
            }
        }
        return -1;
    }
    // Removes the first occurrence of area, keeping the order of the others.
    bool remove(const CViewArea* area) noexcept
    {
        const std::int32_t i = find(area);
        if (i < 0) {
            return false;
        }
        areas.removeAt(i);
        return true;
    }
};

// One slot of a page.
struct CExprCell {
    double value = 0.0;           // current value; 0.0 when allocated and when freed
    CViewArea* owner = nullptr;   // queued for apply when the value changes (none: nothing queued)
    CBuffer<std::int32_t, 12> program; // the program's storage; programLength ints count
    std::int32_t programLength = -1;   // 0: a constant; > 0: computed; -1: free
    std::int32_t nextFree = -1;        // free-list link while free; -1 ends the list
    CArray<std::int32_t, 3> dependants; // cells whose programs read this one, each once, in order of linking
};

class CExprNetwork {
public:
    // The opcodes; opConst and opRef are followed by one operand int. Any other value is skipped.
    enum Opcode : std::int32_t {
        opConst = 0,         // k: push constants[k]
        opDiv = 1,           // a b -> a / b
        opDivOrFallback = 2, // a b f -> a / b when |b| > |b| x 0.0001, else f
        opHalf = 3,          // x -> x / 2
        opFloor = 4,         // x -> floor(x)
        opMax = 5,           // a b -> a when a > b, else b
        opMaxN = 6,          // x1 .. xn n -> largest of -1e20 and x1 .. xn; n = 0 gives 0
        opMin = 7,           // a b -> a when a < b, else b
        opClamp = 8,         // x lo hi -> m when m < hi, else hi, with m = lo when lo > x, else x
        opSub = 9,           // a b -> a - b
        opMul = 10,          // a b -> a x b
        opAdd = 11,          // a b -> a + b
        opRound = 12,        // x -> x rounded half away from zero
        opRef = 13,          // c: push the value of cell c
    };

    static constexpr std::int32_t kPageCells = 2048;
    static constexpr std::int32_t kStackSize = 256;
    // Deepest propagation level that still stores its value.
    static constexpr std::int32_t kMaxLevel = 200;

    // Empty: no pages, no free cell, no queues, no constants.
    CExprNetwork() = default;
    // Releases the pages (last first), the page table, the queue lists and the constant pool.
    ~CExprNetwork();
    CExprNetwork(const CExprNetwork&) = delete;
    CExprNetwork& operator=(const CExprNetwork&) = delete;

    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // A constant 0.0 owned by owner (may be null: then changes queue nothing); the free cell
    // freed last is taken first, and a new page is added when none is free. valueOut, when given,
    // receives the address of the cell's value.
    std::int32_t allocCell(CViewArea* owner, double** valueOut = nullptr);
    // Returns the cell to the free list. Cells whose programs read it become constants that keep
    // their values and are unlinked from all their sources. A cell must not be freed twice
    // (asserted in debug builds).
    void freeCell(std::int32_t index);
    // Gives the cell a copy of the program and evaluates it; the same program again does nothing.
    // An empty program makes the cell a constant that keeps its value.
    void setProgram(std::int32_t index, const std::int32_t* program, std::int32_t length);
    // Makes the cell a constant with value x (dropping its program even when x equals the value)
    // and propagates a change.
    void setValue(std::int32_t index, double x);
    // Unlinks and empties the program; the value stays; nothing is evaluated or queued.
    void clearProgram(std::int32_t index);
    // Index of the first pooled constant within a relative 0.0001 of x (an infinity or NaN: an equal
    // one); x is appended when none is.
    std::int32_t addConstant(double x);

    // Each adds the area to its queue once. An area that sits in the list being drained of that
    // kind (its drain record is set) is not queued again: the drain handles it.
    void queueAreaRebuild(CViewArea* area);
    void queueCompactSizeUpdate(CViewArea* area);
    void queueRedraw(CViewArea* area);
    void queueApply(CViewArea* area);
    // Removes the area from all four queues (first occurrence each, order kept).
    void removeFromQueues(const CViewArea* area) noexcept;

    // Drainers take a queue whole (null when absent); requests made meanwhile start a new list.
    // The taker deletes the list when done.
    CAreaQueue* takeRebuildQueue() noexcept { return take(m_rebuildQueue); }
    CAreaQueue* takeCompactQueue() noexcept { return take(m_compactQueue); }
    CAreaQueue* takeRedrawQueue() noexcept { return take(m_redrawQueue); }
    CAreaQueue* takeApplyQueue() noexcept { return take(m_applyQueue); }
    // The current lists (null when absent), for inspection.
    const CAreaQueue* rebuildQueue() const noexcept { return m_rebuildQueue; }
    const CAreaQueue* compactQueue() const noexcept { return m_compactQueue; }
    const CAreaQueue* redrawQueue() const noexcept { return m_redrawQueue; }
    const CAreaQueue* applyQueue() const noexcept { return m_applyQueue; }

    // Inspection.
    double value(std::int32_t index) const noexcept { return cell(index).value; }
    double* valueAddress(std::int32_t index) noexcept { return &cell(index).value; }
    const CExprCell& cellAt(std::int32_t index) const noexcept { return cell(index); }
    std::int32_t programLength(std::int32_t index) const noexcept { return cell(index).programLength; }
    std::int32_t cellCapacity() const noexcept { return m_cellCapacity; }
    std::int32_t pageCount() const noexcept { return m_pageCount; }
    std::int32_t constantCount() const noexcept { return m_constants.count(); }
    double constant(std::int32_t k) const noexcept { return m_constants[k]; }
    std::int32_t freeHead() const noexcept { return m_freeHead; }

private:
    CExprCell& cell(std::int32_t index) noexcept { return m_pages[index >> 11][index & (kPageCells - 1)]; }
    const CExprCell& cell(std::int32_t index) const noexcept
    {
        return m_pages[index >> 11][index & (kPageCells - 1)];
    }

    static CAreaQueue* take(CAreaQueue*& queue) noexcept
    {
        CAreaQueue* taken = queue;
        queue = nullptr;
        return taken;
    }
    static void addToQueue(CAreaQueue*& queue, CViewArea* area);

    // Runs the cell's program and propagates its one result, one level deeper than level.
    void evaluate(std::int32_t index, std::int32_t level);
    // Stores a computed value and recomputes the dependants (depth first).
    void propagateValue(std::int32_t index, std::int32_t level, double x);
    // Registers the cell as a dependant of every cell its program reads.
    void linkProgram(std::int32_t index);
    // Removes the cell from the dependants of every cell its program reads.
    void unlinkProgram(std::int32_t index);
    // Resizes the store to n cells rounded up to whole pages.
    void growCells(std::int32_t n);
    // The program's result: true with *out set when it ends with exactly one value and every
    // step was valid; false when it leaves another count (nothing logged) or fails a check (one
    // log line).
    bool runProgram(std::int32_t index, double* out) const;

    CArray<double, 8> m_constants;
    std::int32_t m_freeHead = -1;
    CAreaQueue* m_rebuildQueue = nullptr;
    CAreaQueue* m_compactQueue = nullptr;
    CAreaQueue* m_redrawQueue = nullptr;
    CAreaQueue* m_applyQueue = nullptr;
    std::int32_t m_cellCapacity = 0;
    std::int32_t m_pageCount = 0;
    CArray<CExprCell*, 8> m_pages;
};

} // namespace kep

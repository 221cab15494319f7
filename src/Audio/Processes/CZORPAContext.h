#pragma once
// The op context of one plug-in instance: its buffer pool rows, a free list of op-call records and
// its workspaces. Row 0 serves the instance's whole process graph and the frame's input conversion
// and output; other rows are created when first asked for.
//
// Threads: made and destroyed on the host's main thread while the instance does not process; every
// other operation runs on the audio thread only. Nothing is locked. Rows, records and workspaces
// are created lazily and kept until the context is destroyed, so after the first blocks nothing is
// allocated.

#include "Audio/CAudioBufferPool.h"
#include "Audio/Processes/CZORPAContextWorkspace.h"
#include "Audio/Processes/CZORPAOpCall.h"
#include "Audio/Processes/CZORPAOpDesc.h"
#include "Core/CArray.h"
#include "Core/CMap.h"

#include <cstdint>
#include <memory>

namespace kep {

class CZORPAFilterWorkspace;

class CZORPAContext {
public:
    CZORPAContext() noexcept = default;
    // Main thread, no block running. Deletes the workspaces, the idle records, then every row (last
    // first) with the idle buffers on its lists. Buffers still held elsewhere are not tracked.
    ~CZORPAContext();
    CZORPAContext(const CZORPAContext&) = delete;
    CZORPAContext& operator=(const CZORPAContext&) = delete;

    // The context itself lives in the memory pools.
    static void* operator new(std::size_t size);
    static void operator delete(void* p) noexcept;

    // Audio thread. The pool of row (0 or more), made on first use; lower rows that do not exist yet
    // become empty slots.
    CAudioBufferPool* getBufferPool(std::int32_t row);
    // Number of row slots (made or empty).
    std::int32_t rowCount() const noexcept { return rows_.count(); }
    // The pool of row, or null while the row was never asked for.
    CAudioBufferPool* existingRow(std::int32_t row) const noexcept
    {
        return row >= 0 && row < rows_.count() ? rows_[row] : nullptr;
    }

    // Audio thread. The workspace registered under id, or null.
    CZORPAContextWorkspace* findWorkspace(std::int32_t id) const;
    // Audio thread. Registers workspace under id; a workspace already registered there is deleted.
    CZORPAContextWorkspace* insertWorkspace(std::int32_t id, std::unique_ptr<CZORPAContextWorkspace> workspace);

    // Audio thread. The context's filter workspace, made and registered under
    // CZORPAFilterWorkspace::kWorkspaceId on first use (replacing any other workspace there).
    CZORPAFilterWorkspace* getFilterWorkspace();

    // Audio thread. An idle op-call record (from the free list, else new); pushRecord gives it back.
    CZORPAOpCall* popRecord();
    void pushRecord(CZORPAOpCall* record) noexcept;
    // Number of idle records; walks the list.
    int idleRecordCount() const noexcept;

private:
    CArray<CAudioBufferPool*> rows_;
    CZORPAOpCall* freeRecords_ = nullptr;
    CMap<std::int32_t, std::unique_ptr<CZORPAContextWorkspace>> workspaces_;
};

// Audio thread. Runs op over count samples with arguments 0, 1, 2 = output, state, input; the
// record's constant is not written. Each non-null buffer carries one more reference during the call;
// the descriptor's buffer count says how many of them are released afterwards (3 for process ops).
void runOp(CZORPAContext& context, const CZORPAOpDesc* op, std::int32_t count, double* output, double* state,
           double* input);
// Audio thread. Runs op over count samples with arguments 0, 1 = first, second and the constant
// (init and update ops: buffer count 2).
void runOpWithConstant(CZORPAContext& context, const CZORPAOpDesc* op, std::int32_t count, double* first,
                       double* second, double constant);

} // namespace kep

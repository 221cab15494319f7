/*
 * Runs ops on behalf of one instance and owns what they need. A run pops a record, fills it, takes
 * a reference on each non-null buffer, calls the op's function, releases as many entries as the
 * descriptor counts and pushes the record back. A record is off the free list while its op runs,
 * so a run started from inside an op gets a different one.
 */
#include "Audio/Processes/CZORPAContext.h"

#include "Audio/Processes/CZORPAFilterWorkspace.h"
#include "Core/CMemPool.h"

#include <new>
#include <utility>

namespace kep {

CZORPAContext::~CZORPAContext()
{
    // Cleared by hand because the member itself would be destroyed only after this body, when the
    // rows are already gone.
    workspaces_.clear();
    while (CZORPAOpCall* record = freeRecords_) {
        // The link is read before the record that holds it is destroyed and freed.
        freeRecords_ = record->link;
        record->~CZORPAOpCall();
        poolFree(record);
    }
    for (std::int32_t row = rows_.count() - 1; row >= 0; --row) {
        delete rows_[row];
    }
}

void* CZORPAContext::operator new(std::size_t size)
{
    return poolAllocBytes(size);
}

void CZORPAContext::operator delete(void* p) noexcept
{
    if (p != nullptr) {
        poolFree(p);
    }
}

CAudioBufferPool* CZORPAContext::getBufferPool(std::int32_t row)
{
    if (row >= rows_.count()) {
        const std::int32_t oldCount = rows_.count();
        rows_.setCount(row + 1);
        // Null marks a slot without a pool. With one row present, asking for row 3 adds slots 1 to
        // 3, and only slot 3 gets a pool below.
        for (std::int32_t i = oldCount; i <= row; ++i) {
            rows_[i] = nullptr;
        }
    }
    CAudioBufferPool*& slot = rows_[row];
    if (slot == nullptr) {
        slot = new CAudioBufferPool();
    }
    return slot;
}

CZORPAContextWorkspace* CZORPAContext::findWorkspace(std::int32_t id) const
{
    const auto* node = workspaces_.find(id);
    return node != nullptr ? node->value.get() : nullptr;
}

CZORPAContextWorkspace* CZORPAContext::insertWorkspace(std::int32_t id,
                                                       std::unique_ptr<CZORPAContextWorkspace> workspace)
{
    auto* node = workspaces_.findOrInsert(id);
    node->value = std::move(workspace);
    return node->value.get();
}

CZORPAFilterWorkspace* CZORPAContext::getFilterWorkspace()
{
    const std::int32_t id = CZORPAFilterWorkspace::kWorkspaceId;
    // The cast gives null both for a missing entry and for a workspace of another type, so both
    // cases go on to the insert.
    if (auto* existing = dynamic_cast<CZORPAFilterWorkspace*>(findWorkspace(id))) {
        return existing;
    }
    return static_cast<CZORPAFilterWorkspace*>(insertWorkspace(id, std::make_unique<CZORPAFilterWorkspace>(this)));
}

CZORPAOpCall* CZORPAContext::popRecord()
{
    if (CZORPAOpCall* record = freeRecords_) {
        freeRecords_ = record->link;
        // Only the link is reset; the other fields keep the last call's values until a runner
        // overwrites them.
        record->link = nullptr;
        return record;
    }
    return new (poolAllocBytes(sizeof(CZORPAOpCall))) CZORPAOpCall();
}

void CZORPAContext::pushRecord(CZORPAOpCall* record) noexcept
{
    record->link = freeRecords_;
    freeRecords_ = record;
}

int CZORPAContext::idleRecordCount() const noexcept
{
    int n = 0;
    for (const CZORPAOpCall* r = freeRecords_; r != nullptr; r = r->link) {
        ++n;
    }
    return n;
}

namespace {

// Fills the first n entries of both buffer lists, taking a reference on each buffer, and clears the
// rest, so that a descriptor whose buffer count exceeds what this call passed never releases a
// buffer left in the record by an earlier call.
void holdBuffers(CZORPAOpCall& call, double* const* buffers, int n) noexcept
{
    for (int i = 0; i < CZORPAOpCall::kMaxBuffers; ++i) {
        double* buffer = i < n ? buffers[i] : nullptr;
        if (buffer != nullptr) {
            CAudioBufferPool::addRef(buffer);
        }
        call.releaseList[i] = buffer;
        call.arguments[i] = buffer;
    }
}

void callAndRelease(CZORPAContext& context, CZORPAOpCall* call)
{
    call->op->function(*call);
    int count = call->op->bufferCount;
    // Kept within the list's bounds: 7 becomes 5 and -1 becomes 0.
    count = count < 0 ? 0 : (count > CZORPAOpCall::kMaxBuffers ? CZORPAOpCall::kMaxBuffers : count);
    for (int i = 0; i < count; ++i) {
        CAudioBufferPool::release(call->releaseList[i]);
    }
    // Pushed last, since the op and release list are read up to here and the next popRecord may
    // hand this record out again.
    context.pushRecord(call);
}

} // namespace

void runOp(CZORPAContext& context, const CZORPAOpDesc* op, std::int32_t count, double* output, double* state,
           double* input)
{
    CZORPAOpCall* call = context.popRecord();
    call->op = op;
    call->sampleCount = count;
    double* const buffers[] = {output, state, input};
    holdBuffers(*call, buffers, 3);
    callAndRelease(context, call);
}

void runOpWithConstant(CZORPAContext& context, const CZORPAOpDesc* op, std::int32_t count, double* first,
                       double* second, double constant)
{
    CZORPAOpCall* call = context.popRecord();
    call->op = op;
    call->sampleCount = count;
    call->constant = constant;
    double* const buffers[] = {first, second};
    holdBuffers(*call, buffers, 2);
    callAndRelease(context, call);
}

} // namespace kep

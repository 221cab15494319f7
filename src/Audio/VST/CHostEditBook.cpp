/*
 * Keeps one record per host parameter, plus a last one for the program, so that host writes and
 * process points can be told apart from what the instance itself caused. A single counter stamps
 * the host's writes and loads, and queued edits are judged by comparing their stamp with it. Sent
 * values feed both the echo check and a ring from which a load picks its leftovers. The process
 * calls see those leftovers through atomics, while the other value records stay under the lock.
 */
#include "Audio/VST/CHostEditBook.h"

#include <chrono>
#include <cmath>

namespace kep {

static_assert(std::atomic<double>::is_always_lock_free, "the audio thread reads the leftovers without waiting");

namespace {

// False when either value is NaN, so an empty record (kNone) matches nothing.
bool sameValue(double a, double b) noexcept
{
    return std::fabs(a - b) <= CHostEditBook::kSameValue;
}

std::int64_t nowMs() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

// Zero is a valid parameter value, so empty entries need NaN. Relaxed stores do, as no other
// thread can see the slot yet.
CHostEditBook::Slot::Slot() : hostWriteValue(kNone), lastSent(kNone)
{
    for (auto& value : leftovers) {
        value.store(kNone, std::memory_order_relaxed);
    }
    for (double& value : sent) {
        value = kNone;
    }
}

// m_slotCount is computed from m_hostParams, so the members must stay declared in this order. With
// 10 parameters there are 11 slots, the program in slot 10; a negative count still leaves the
// program its slot.
CHostEditBook::CHostEditBook(std::int32_t hostParams, std::uint32_t programId)
    : m_hostParams(hostParams > 0 ? hostParams : 0), m_programId(programId), m_slotCount(m_hostParams + 1),
      m_slots(new Slot[static_cast<std::size_t>(m_slotCount)])
{
}

std::int32_t CHostEditBook::slotOf(std::uint32_t id) const noexcept
{
    if (id < static_cast<std::uint32_t>(m_hostParams)) {
        return static_cast<std::int32_t>(id);
    }
    return id == m_programId ? m_hostParams : -1;
}

// ---- the host's calls ----

void CHostEditBook::noteHostLoad()
{
    // Edits queued before now carry values the load replaced.
    m_hostLoad.store(m_writeCount.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
    armLeftovers();
    for (std::int32_t i = 0; i < m_slotCount; ++i) {
        // The host reads every value again: a later write of the value sent last is its own.
        std::lock_guard<std::mutex> lock(m_bookLock);
        // The ring of sent values stays, so that another armLeftovers still finds them; they age
        // out by their process call counts.
        m_slots[static_cast<std::size_t>(i)].lastSent = kNone;
    }
}

void CHostEditBook::armLeftovers()
{
    const std::uint32_t calls = m_processCalls.load(std::memory_order_acquire);
    for (std::int32_t i = 0; i < m_slotCount; ++i) {
        Slot& slot = m_slots[static_cast<std::size_t>(i)];
        // What the host queued for the processor and no process call has taken yet: its last write
        // and the edits it was sent, newest first.
        double leftovers[kLeftoverValues];
        std::size_t count = 0;
        {
            std::lock_guard<std::mutex> lock(m_bookLock);
            // Unsigned subtraction keeps the age right when the counter wraps. At count 10, a
            // write noted at 9 has age 1 and is kept, one noted at 8 has age 2 and is not.
            if (!std::isnan(slot.hostWriteValue) && calls - slot.hostWriteCall < kLeftoverCalls) {
                leftovers[count++] = slot.hostWriteValue;
            }
            for (std::size_t k = 0; k < slot.sentCount && count < kLeftoverValues; ++k) {
                // Adding kSentValues first keeps the unsigned index from going below zero: with
                // sentNext 0, the newest entry (k = 0) is at 31.
                const std::size_t at = (slot.sentNext + kSentValues - 1 - k) % kSentValues;
                if (calls - slot.sentCall[at] < kLeftoverCalls) {
                    leftovers[count++] = slot.sent[at];
                }
            }
        }
        for (std::size_t k = 0; k < kLeftoverValues; ++k) {
            // Unused places are emptied, so nothing remains from an earlier load.
            slot.leftovers[k].store(k < count ? leftovers[k] : kNone, std::memory_order_relaxed);
        }
        // Stored last with release: a process call that reads this limit also sees the values
        // above. Armed at count 10, the limit is 12.
        slot.leftoversUntil.store(calls + kLeftoverCalls, std::memory_order_release);
    }
    // A process call under way that took its points before now checks them again as it applies
    // them.
    m_leftoverGeneration.fetch_add(1, std::memory_order_acq_rel);
}

bool CHostEditBook::isEcho(std::int32_t slot, double value)
{
    const Slot* s = slotAt(slot);
    if (s == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> lock(m_bookLock);
    if (std::isnan(s->lastSent) || !sameValue(s->lastSent, value)) {
        return false;
    }
    // A match does not use up the record, so a host may repeat the value within the window.
    return s->lastSentOpen || nowMs() - s->lastSentAtMs <= kEchoWindowMs;
}

void CHostEditBook::noteHostWrite(std::int32_t slot, double value)
{
    Slot* s = slotAt(slot);
    if (s == nullptr) {
        return;
    }
    s->hostWrite.store(m_writeCount.fetch_add(1, std::memory_order_acq_rel) + 1, std::memory_order_release);
    std::lock_guard<std::mutex> lock(m_bookLock);
    s->hostWriteValue = value;
    s->hostWriteCall = m_processCalls.load(std::memory_order_acquire);
    // From now on the host knows the value: what it writes later is its own again.
    s->sentCount = 0;
    s->sentNext = 0;
    s->lastSent = kNone;
}

// ---- the deliverer ----

bool CHostEditBook::isOverruled(std::uint64_t stamp, std::int32_t slot) const noexcept
{
    // An edit queued at count 4 carries 4; a load then takes stamp 5 and overrules it, while an
    // edit queued afterwards carries 5 and passes.
    if (stamp < lastLoad()) {
        return true;
    }
    const Slot* s = slotAt(slot);
    return s != nullptr && stamp < s->hostWrite.load(std::memory_order_acquire);
}

void CHostEditBook::noteBeginEdit(std::int32_t slot) noexcept
{
    if (Slot* s = slotAt(slot)) {
        ++s->openEdits;
    }
}

void CHostEditBook::noteEndEdit(std::int32_t slot)
{
    Slot* s = slotAt(slot);
    // Gestures may nest: only the end that brings the count to 0 goes on, and an end without a
    // begin is ignored.
    if (s == nullptr || s->openEdits == 0 || --s->openEdits > 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_bookLock);
    if (s->lastSentOpen) {
        s->lastSentOpen = false;
        // The echo window restarts here: a value sent at 1000 ms whose gesture ends at 3000 ms
        // counts as an echo until 3500 ms.
        s->lastSentAtMs = nowMs();
    }
}

bool CHostEditBook::isInGesture(std::int32_t slot) const noexcept
{
    const Slot* s = slotAt(slot);
    return s != nullptr && s->openEdits > 0;
}

void CHostEditBook::noteSent(std::int32_t slot, double value)
{
    Slot* s = slotAt(slot);
    if (s == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_bookLock);
    s->lastSent = value;
    s->lastSentOpen = s->openEdits > 0;
    s->lastSentAtMs = nowMs();
    s->sent[s->sentNext] = value;
    s->sentCall[s->sentNext] = m_processCalls.load(std::memory_order_acquire);
    // Once the ring is full, the oldest value is overwritten.
    s->sentNext = (s->sentNext + 1) % kSentValues;
    if (s->sentCount < kSentValues) {
        ++s->sentCount;
    }
}

// ---- the process calls ----

bool CHostEditBook::isLateLeftover(std::int32_t slot, double value) noexcept
{
    // An unchanged generation means nothing was armed since the call began, which spares the
    // search.
    return m_leftoverGeneration.load(std::memory_order_acquire) != m_callGeneration && isLeftover(slot, value);
}

bool CHostEditBook::isLeftover(std::int32_t slot, double value) noexcept
{
    Slot* s = slotAt(slot);
    if (s == nullptr) {
        return false;
    }
    const std::uint32_t call = m_processCalls.load(std::memory_order_acquire);
    // The signed difference survives a wrap of the counter. With limit 12, call 12 gives 0 and
    // still looks; call 13 gives 1 and stops.
    if (static_cast<std::int32_t>(call - s->leftoversUntil.load(std::memory_order_acquire)) > 0) {
        return false;
    }
    for (auto& leftover : s->leftovers) {
        double v = leftover.load(std::memory_order_relaxed);
        // Each leftover comes once.
        if (!std::isnan(v) && sameValue(v, value) && leftover.compare_exchange_strong(v, kNone)) {
            return true;
        }
    }
    return false;
}

} // namespace kep

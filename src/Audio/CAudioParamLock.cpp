#include "Audio/CAudioParamLock.h"

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Platform/RecursiveMutex.h"

namespace kep {

void CAudioParamLock::lock(CAudioParamEntry* entry, CAudioParamLock* outer)
{
    m_entry = entry;
    if (outer != nullptr) {
        m_outer = outer->m_outer != nullptr ? outer->m_outer : outer;
        return;
    }
    m_outer = nullptr;
    // Counted before the mutex is taken: a thread waiting for the entry already counts as writing.
    entry->getCollector()->beginWrite();
    m_mutex = &entry->lockMutex();
}

void CAudioParamLock::unlock()
{
    CAudioParamEntry* entry = m_entry;
    m_entry = nullptr;
    if (m_outer != nullptr || entry == nullptr) {
        m_outer = nullptr;
        return;
    }
    m_mutex->unlock();
    m_mutex = nullptr;
    entry->getCollector()->endWrite(CAudioParamCollector::kEndWrite);
}

} // namespace kep

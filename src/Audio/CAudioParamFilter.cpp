/*
 * Recomputes a filter's destination parameters after a write to one of its sources. init must
 * succeed first, because it resolves the names into the two entry lists that the other methods
 * walk; attach then rejects feedback loops, links the entries and registers the filter with its
 * sources. From then on a source write arrives in onSourceChange or, on the audio thread, in
 * onProcessSourceChange. Both fill one slot per parameter and, unless a kind replaces evaluate,
 * size the range with rangeLength, build a value table with computeValues and send each
 * destination its row as one change.
 */
#include "Audio/CAudioParamFilter.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamStorage.h"
#include "Core/CObject.h"

#include <algorithm>
#include <vector>

namespace kep {

namespace {

constexpr const char* kCAudioParamFilterSourcePath = "Audio/CAudioParamFilter";

// A null owner yields the empty string, so init and attach can still build their errors.
const CString& ownerName(const CObject* owner)
{
    return owner != nullptr ? owner->getFullName() : emptyString;
}

} // namespace

CAudioParamFilter::~CAudioParamFilter()
{
    // A filter that never attached is in no source's list and has linked nothing, so there is
    // nothing to undo.
    if (!m_attached) {
        return;
    }
    CAudioParamLock locks[kMaxParams]; // released from the last to the first
    for (std::int32_t i = 0; i < m_sources.count(); ++i) {
        locks[i].lock(m_sources[i], nullptr);
        m_sources[i]->removeFilter(this);
    }
    // Every linked entry is guarded by the filter mutex, which the first lock holds.
    for (CAudioParamEntry* entry : m_sources) {
        entry->unlinkFilter();
    }
    for (CAudioParamEntry* entry : m_destinations) {
        entry->unlinkFilter();
    }
}

CError* CAudioParamFilter::init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                                const CStringList& destinationNames)
{
    m_owner = owner;
    m_collector = collector;
    if (sourceNames.count() < getSourceCount()) {
        return makeError(nullptr, kCAudioParamFilterSourcePath, __LINE__, ownerName(owner),
                         "@kepstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters %1 defined "
                         "in the param filter (required %2).",
                         CString::initInt(sourceNames.count()), CString::initInt(getSourceCount()));
    }
    // The runs keep their slots, locks and results in arrays of kMaxParams, indexed by list
    // position; a tenth name would run past their ends.
    if (sourceNames.count() > kMaxParams) {
        return makeError(nullptr, kCAudioParamFilterSourcePath, __LINE__, ownerName(owner),
                         "@kepstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 defined in the "
                         "param filter.",
                         CString::initInt(sourceNames.count()));
    }
    if (destinationNames.count() < getDestinationCount()) {
        return makeError(nullptr, kCAudioParamFilterSourcePath, __LINE__, ownerName(owner),
                         "@kepstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination parameters %1 "
                         "defined in the param filter (required %2).",
                         CString::initInt(destinationNames.count()), CString::initInt(getDestinationCount()));
    }
    if (destinationNames.count() > kMaxParams) {
        return makeError(nullptr, kCAudioParamFilterSourcePath, __LINE__, ownerName(owner),
                         "@kepstr_CAudioParamFilter_init_TooManyDstParams Too many destination parameters %1 defined "
                         "in the param filter.",
                         CString::initInt(destinationNames.count()));
    }
    // Cleared only after all four checks, so a refused call leaves the earlier lists as they were.
    // The lists keep the declared order, which is the order in which computeElement sees its
    // slots.
    m_sources.clear();
    m_destinations.clear();
    for (const CString* name : sourceNames) {
        m_sources.add(collector->resolveParam(*name));
    }
    for (const CString* name : destinationNames) {
        m_destinations.add(collector->resolveParam(*name));
    }
    return nullptr;
}

// Works on entries, not names, and also catches the direct case: a destination that is itself a
// source is found on the first pop, with start and entry the same.
bool CAudioParamFilter::findCycle(CString& destination, CString& source) const
{
    // Depth-first from each destination along the filters attached to the entries reached; each
    // entry's filter list is copied under its lock, one lock at a time.
    std::vector<CAudioParamEntry*> visited;
    for (CAudioParamEntry* start : m_destinations) {
        std::vector<CAudioParamEntry*> stack{start};
        while (!stack.empty()) {
            CAudioParamEntry* entry = stack.back();
            stack.pop_back();
            // Tested before the visited check, on every entry popped. An entry in visited was
            // therefore no source, and whatever it leads to is already explored or still on the
            // stack, so visited can be shared by all starts.
            if (std::find(m_sources.begin(), m_sources.end(), entry) != m_sources.end()) {
                destination = start->getName();
                source = entry->getName();
                return true;
            }
            if (std::find(visited.begin(), visited.end(), entry) != visited.end()) {
                continue;
            }
            visited.push_back(entry);
            // Walking a copy lets the lock go before the next entry is locked, so the search never
            // holds two.
            CArray<CAudioParamSourceListener*> filters;
            {
                CAudioParamLock lock(entry, nullptr);
                filters = entry->getFilters();
            }
            for (CAudioParamSourceListener* listener : filters) {
                if (const auto* filter = dynamic_cast<const CAudioParamFilter*>(listener)) {
                    for (CAudioParamEntry* next : filter->m_destinations) {
                        stack.push_back(next);
                    }
                }
            }
        }
    }
    return false;
}

CError* CAudioParamFilter::attach()
{
    CString destination;
    CString source;
    // Checked before anything is linked or registered, so a refusal leaves no trace on the
    // entries.
    if (findCycle(destination, source)) {
        return makeError(nullptr, kCAudioParamFilterSourcePath, __LINE__, ownerName(m_owner),
                         "@kepstr_CAudioParamFilter_attach_Cycle The param filter's destination '%1' feeds its source "
                         "'%2' back.",
                         destination, source);
    }
    // From here on the collector's filter mutex guards every parameter of the filter, so the
    // locks below all take that one mutex.
    for (CAudioParamEntry* entry : m_sources) {
        entry->linkFilter();
    }
    for (CAudioParamEntry* entry : m_destinations) {
        entry->linkFilter();
    }
    CAudioParamLock locks[2 * kMaxParams]; // released from the last to the first
    std::int32_t taken = 0;
    // Sources come first so that locks[i] belongs to m_sources[i], which the addFilter loop below
    // relies on. With 2 sources and 3 destinations, locks 0 and 1 are the sources' and 2 to 4 the
    // destinations'.
    for (CAudioParamEntry* entry : m_sources) {
        locks[taken++].lock(entry, nullptr);
    }
    for (CAudioParamEntry* entry : m_destinations) {
        locks[taken++].lock(entry, nullptr);
    }
    for (std::int32_t i = 0; i < m_sources.count(); ++i) {
        m_sources[i]->addFilter(this, locks[i]);
    }
    // Tells the destructor that there are links and registrations to take back.
    m_attached = true;
    return nullptr;
}

void CAudioParamFilter::onSourceChange(CAudioParamLock& lock, const CAudioParamChange& change,
                                       CAudioParamChangeContext& context)
{
    Slot sources[kMaxParams];
    Slot destinations[kMaxParams];
    CAudioParamLock locks[2 * kMaxParams]; // released from the last to the first
    std::int32_t taken = 0;
    // If the caller's lock is nested in an outer one, the written entry's slot gets the outer
    // lock.
    CAudioParamLock* held = lock.getOuter() != nullptr ? lock.getOuter() : &lock;
    auto fill = [&](Slot& slot, CAudioParamEntry* entry) {
        if (entry == lock.getEntry()) {
            slot.lock = held;
        } else {
            // taken advances only for entries locked here, so the written entry uses up no lock.
            // The array belongs to the function, not the lambda: the locks last through evaluate
            // and are also released on the early return.
            locks[taken].lock(entry, nullptr);
            slot.lock = &locks[taken++];
        }
        slot.entry = entry;
        slot.info = entry->getInfo();
        slot.values = &entry->getValues();
        return slot.values->isFormatted();
    };
    if (!fillSlots(sources, destinations, fill)) {
        return;
    }
    // Only the change list and the immediate flag carry over from the source's context; the other
    // fields keep their defaults.
    CAudioParamChangeContext derived;
    derived.changeList = context.changeList;
    derived.immediate = context.immediate;
    evaluate(sources, destinations, change, derived);
}

// With 2 stored elements in the group and defaults 0.5, 0.7, 0.9, element 1 reads the stored
// value, element 2 gives 0.9 and element 5 falls back to 0.5. A negative or absent group goes
// straight to the defaults.
double CAudioParamFilter::storedOrDefault(const CAudioParamStorage& storage, std::int32_t group,
                                          std::int32_t element) noexcept
{
    if (group >= 0 && group < storage.getGroupCount() && element >= 0 && element < storage.getElementCount(group)) {
        return storage.getValues(group)[element];
    }
    if (element >= 0 && element < storage.getDefaultCount()) {
        return storage.getDefaultValues()[element];
    }
    return storage.getDefaultCount() > 0 ? storage.getDefaultValues()[0] : 0.0;
}

double CAudioParamFilter::sourceValue(const Slot& slot, std::int32_t group, std::int32_t element) noexcept
{
    return slot.values->isFormatted() ? storedOrDefault(*slot.values, group, element) : 1.0;
}

// Returning 0 makes computeValues give each destination its own present values back.
std::int32_t CAudioParamFilter::computeElement(const Slot*, std::int32_t, std::int32_t, double*)
{
    return 0;
}

std::int32_t CAudioParamFilter::rangeLength(const Slot* sources, const CAudioParamChange& change) const noexcept
{
    // A reinit change is computed from group 0, here and in computeValues; the change passed on
    // keeps its original group.
    const std::int32_t g = change.group == kParamGroupReinit ? 0 : change.group;
    const std::int32_t offset = change.elementOffset;
    std::int32_t n = std::max(change.elementCount, 0);
    if (change.isReplacing) {
        std::int32_t d = 0;
        for (std::int32_t i = 0; i < m_sources.count(); ++i) {
            const CAudioParamStorage& s = *sources[i].values;
            if (s.isFormatted() && g >= 0 && g < s.getGroupCount() && s.getElementCount(g) > 0) {
                d = std::max(d, s.getElementCount(g));
            }
        }
        // For offset 2, count 1 and a longest source group of 5, 5 > 3 widens n to 3, covering
        // elements 2 to 4. The sum is taken in 64 bits so that a large offset cannot overflow it.
        if (std::int64_t{d} > std::int64_t{offset} + n) {
            n = d - offset;
        }
    }
    return n;
}

void CAudioParamFilter::computeValues(const Slot* sources, const Slot* destinations, const CAudioParamChange& change,
                                      std::int32_t n, double* values)
{
    const std::int32_t g = change.group == kParamGroupReinit ? 0 : change.group;
    const std::int32_t count = m_destinations.count();
    double out[kMaxParams] = {};
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t e = change.elementOffset + i;
        // out is reused between elements, so only its first k entries are valid for this one; the
        // clamp stops a kind from claiming more than there are destinations.
        const std::int32_t k = std::min(computeElement(sources, g, e, out), count);
        for (std::int32_t j = 0; j < count; ++j) {
            const CAudioParamStorage& d = *destinations[j].values;
            // Rows are n long: with n = 3, element 2 of destination 1 lands at index 5.
            values[j * n + i] = j < k ? out[j] : (d.isFormatted() ? storedOrDefault(d, g, e) : 0.0);
        }
    }
}

void CAudioParamFilter::evaluate(const Slot* sources, const Slot* destinations, const CAudioParamChange& change,
                                 CAudioParamChangeContext& context)
{
    const std::int32_t n = rangeLength(sources, change);
    const std::int32_t count = m_destinations.count();
    CBuffer<double, 8> values;
    values.alloc(n * count); // destination j's values at j x n
    // The whole table is ready before the first destination is written, so no result depends on a
    // write made by the loop below.
    computeValues(sources, destinations, change, n, values.data());
    for (std::int32_t j = 0; j < count; ++j) {
        CAudioParamChange written = change;
        written.elementCount = n;
        // The destination's own format replaces the source's, since a storage refuses a change
        // whose format differs in any field.
        written.format = destinations[j].info != nullptr ? destinations[j].info->format : destinations[j].values->getFormat();
        written.values = n > 0 ? values.data() + std::int64_t{j} * n : nullptr;
        destinations[j].entry->applyChange(written, destinations[j].lock, context);
    }
}

// Recomputes from all sources whichever entry was written, hence the unused parameter. The slots'
// lock stays null on this path, so computeElement must not use it.
void CAudioParamFilter::onProcessSourceChange(CAudioParamEntry&, const CAudioParamChange& change)
{
    Slot sources[kMaxParams];
    Slot destinations[kMaxParams];
    auto fill = [](Slot& slot, CAudioParamEntry* entry) {
        slot.entry = entry;
        slot.info = entry->getInfo();
        slot.values = &entry->getProcessValues();
        return slot.values->isFormatted();
    };
    if (!fillSlots(sources, destinations, fill)) {
        return;
    }
    // The audio thread takes no memory: a longer range is left to the main thread's write.
    const std::int32_t n = rangeLength(sources, change);
    const std::int32_t count = m_destinations.count();
    // Must come before computeValues: the table below has a fixed size and holds at most
    // kMaxProcessElements per destination.
    if (n > kMaxProcessElements) {
        return;
    }
    double values[kMaxProcessElements * kMaxParams];
    computeValues(sources, destinations, change, n, values);
    for (std::int32_t j = 0; j < count; ++j) {
        CAudioParamChange written = change;
        written.elementCount = n;
        written.format = destinations[j].info != nullptr ? destinations[j].info->format : destinations[j].values->getFormat();
        written.values = n > 0 ? values + std::int64_t{j} * n : nullptr;
        destinations[j].entry->applyProcessWrite(written);
    }
}

} // namespace kep

#pragma once
// CAudioParamFilter: keeps destination parameters computed from source parameters. Attached to its
// sources, it runs after every write of one of them, on the writing thread inside the writer's
// lock, and writes its destinations through their ordinary change path (listeners, host, audio
// side), without undo images: an undo of a source recomputes the destinations.
//
// The base computes element by element (computeElement of the kind, over the written range of the
// written group); a kind may replace evaluate as a whole. Filters work on float parameters of
// element size 1. A source or destination without formatted values (a name that no definition
// has bound yet) makes every run stop silently.
//
// On the audio thread the same computation runs over the process-side values, without a lock,
// when the audio thread writes a source itself (host automation): its destinations' process sides
// follow at once, on the same sample.
//
// Implementation notes (locks): attach links every source and destination to the collector's
// filter mutex (CAudioParamEntry::linkFilter), so all of them, and those of every other attached
// filter of the collector, share that one recursive mutex. A run locks the sources in list order,
// then the destinations (the written entry's lock is reused); these locks take the filter mutex
// again without waiting, and a write of another thread to any linked parameter waits for the whole
// run, so two threads writing two sources of one filter cannot each hold one and wait for the
// other. The destructor unlinks the parameters while it holds the filter mutex.
// A chain of filters that leads back to a source of the same filter would recurse without end:
// attach refuses it.

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "Audio/CAudioParamSourceListener.h"

#include <cstdint>

namespace kep {

class CAudioParamCollector;
class CAudioParamEntry;
class CAudioParamInfo;
class CAudioParamLock;
class CAudioParamStorage;
class CObject;
struct CAudioParamChange;
struct CAudioParamChangeContext;

class CAudioParamFilter : public CCheckedObject, public CAudioParamSourceListener {
public:
    // At most this many sources and this many destinations.
    static constexpr std::int32_t kMaxParams = 9;
    // Longest written range the audio thread recomputes itself.
    static constexpr std::int32_t kMaxProcessElements = 8;

    // One parameter while a run holds it.
    struct Slot {
        CAudioParamEntry* entry = nullptr;
        const CAudioParamInfo* info = nullptr;
        const CAudioParamStorage* values = nullptr; // the entry's current values
        CAudioParamLock* lock = nullptr;            // the lock that holds the entry
    };

    CAudioParamFilter() = default;
    CAudioParamFilter(const CAudioParamFilter&) = delete;
    CAudioParamFilter& operator=(const CAudioParamFilter&) = delete;
    // Detaches from every source (their locks taken); destinations are not touched.
    ~CAudioParamFilter() override;

    // Loading thread. Checks the numbers of names and resolves them through the collector (which
    // makes entries for unknown names). owner is the declaration whose attributes the kind reads.
    virtual CError* init(CObject* owner, CAudioParamCollector* collector, const CStringList& sourceNames,
                         const CStringList& destinationNames);
    // Least numbers of sources and destinations of the kind.
    virtual std::int32_t getSourceCount() const = 0;
    virtual std::int32_t getDestinationCount() const = 0;

    // Loading thread, after a successful init, once. Attaches to every source, which computes the
    // destinations from the sources' defaults and then from each present group. A destination
    // that feeds back into a source of this filter, directly or through attached filters, fails
    // and attaches nothing.
    CError* attach();
    bool isAttached() const noexcept { return m_attached; }

    // The writing thread, with lock held on the written entry: recomputes the destinations.
    void onSourceChange(CAudioParamLock& lock, const CAudioParamChange& change,
                        CAudioParamChangeContext& context) override;
    // The audio thread, without any lock: recomputes the destinations' process sides from the
    // sources' (element by element through computeElement), for ranges of up to
    // kMaxProcessElements elements; a destination's own filters follow on the process side.
    void onProcessSourceChange(CAudioParamEntry& entry, const CAudioParamChange& change) override;

    const CArray<CAudioParamEntry*>& getSources() const noexcept { return m_sources; }
    const CArray<CAudioParamEntry*>& getDestinations() const noexcept { return m_destinations; }

protected:
    // Writes the destinations for change: element by element through computeElement, each
    // destination as one change shaped like change.
    virtual void evaluate(const Slot* sources, const Slot* destinations, const CAudioParamChange& change,
                          CAudioParamChangeContext& context);
    // Computes out[0..k) for the first k destinations at (group, element) and returns k (never
    // more than there are destinations); the others keep their values. The base computes none.
    virtual std::int32_t computeElement(const Slot* sources, std::int32_t group, std::int32_t element, double* out);

    // The value at (group, element) of storage, else its default element, else default 0, else 0.
    static double storedOrDefault(const CAudioParamStorage& storage, std::int32_t group, std::int32_t element) noexcept;
    // A source's value for computeElement: 1.0 without formatted values.
    static double sourceValue(const Slot& slot, std::int32_t group, std::int32_t element) noexcept;

    CObject* owner() const noexcept { return m_owner; }

private:
    // Fills a slot per source, then per destination, with fill(slot, entry); false at the first
    // one whose values are not formatted.
    template <typename Fill>
    bool fillSlots(Slot* sources, Slot* destinations, Fill fill) const
    {
        for (std::int32_t i = 0; i < m_sources.count(); ++i) {
            if (!fill(sources[i], m_sources[i])) {
                return false;
            }
        }
        for (std::int32_t i = 0; i < m_destinations.count(); ++i) {
            if (!fill(destinations[i], m_destinations[i])) {
                return false;
            }
        }
        return true;
    }
    // The number of elements a run for change computes: its count, widened to the sources' longest
    // group for a replacing change.
    std::int32_t rangeLength(const Slot* sources, const CAudioParamChange& change) const noexcept;
    // Destination j's n values at values[j x n], from computeElement or the destination's own.
    void computeValues(const Slot* sources, const Slot* destinations, const CAudioParamChange& change,
                       std::int32_t n, double* values);
    // True when the destinations lead, through this and attached filters, to a source; names
    // the destination and source found.
    bool findCycle(CString& destination, CString& source) const;

    bool m_attached = false;
    CObject* m_owner = nullptr;
    CAudioParamCollector* m_collector = nullptr;
    CArray<CAudioParamEntry*> m_sources;
    CArray<CAudioParamEntry*> m_destinations;
};

} // namespace kep

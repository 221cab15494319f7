#pragma once
// CAudioExtParam ("audio:ext-param"): one host-visible parameter, bound to one element of one group
// of one parameter entry of the instance's collector. It translates both ways with converter 0 of
// the entry's description: the host's normalised value (0 to 1) becomes the plain value it writes
// (as its own write, source this object), and every other write of the bound element refreshes the
// cached normalised value and queues one notice for the host (CAudioExtParamHostBridge) that runs
// once the writer has released its last parameter lock. The host's own writes do not come back.
//
// Attributes (read in init): "param-collector" (path of the CAudioParamCollector, required),
// "param-name" (full parameter name), "group" and "element-index" (0 when missing), "ext-name" (the
// host's title, 1 to 7 characters; the title "Bypass" marks the host's bypass parameter).
//
// It addresses component 0 of its element and writes float parameters only; for element sizes
// above 1 a write keeps the element's other components.
//
// Every operation except the update callback and the audio thread's write takes the entry lock as
// an outermost lock; releasing it may run the collector's deferred notices on the calling thread.
// The audio thread's write (host automation) takes no lock: it writes the process side at once and
// queues the rest for the main thread (CAudioParamAudioWriter), which completes it as this
// object's own write.

#include "Audio/CAudioParamAudioWriter.h"
#include "Audio/CAudioParamCollector.h"
#include "Core/CMemPool.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Core/CUpdateListener.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace kep {

class CAudioExtParamHostBridge;
class CAudioParamEntry;
class CAudioParamStorage;
struct CAudioParamUpdate;

class CAudioExtParam : public CObject, public CUpdateListener, public CAudioParamAudioWriter {
public:
    // Host titles keep fewer characters than this.
    static constexpr std::int32_t kMaxExtNameLength = 8;

    CAudioExtParam() = default;
    // Stops listening before the members go.
    ~CAudioExtParam() override;

    // Both bases are pool classes; the parameter is one pool block.
    static void* operator new(std::size_t size) { return poolAllocBytes(size); }
    static void operator delete(void* p) noexcept
    {
        if (p != nullptr) {
            poolFree(p);
        }
    }

    // Main thread. Finds the collector and the entry, checks the title, starts listening to the
    // entry's writes and computes the cached normalised value (no notice).
    CError* init() override;
    // Main thread. Stops listening, leaves the queue of audio writes, then CObject::deinit.
    CError* deinit() override;

    // Main thread, while the instance is set up: the host index (the position in the list) and the
    // receiver of change notices (null: none).
    void attachHost(std::int32_t index, CAudioExtParamHostBridge* bridge);

    // Main thread (any thread but the one processing). Writes normalised value x (limited to 0..1)
    // to the bound element, as this object's write. NaN and infinities are ignored: the value stays.
    void setNormalized(double x);
    // Host audio thread (automation between sub-blocks): the same write without a lock or memory:
    // the cached value and the bound element's process side (filters included) take it at once,
    // the rest waits in the collector's queue of audio writes for the main thread. A parameter
    // without a host attached (attachHost) writes through setNormalized.
    void setNormalizedFromAudio(double x);
    // Main thread: the queued part of write seq of the audio thread; for a write that
    // supersedeAudioWrites replaced, the element's current value again (so that the process side
    // follows it).
    void completeAudioWrite(double x, std::uint64_t seq) override;
    // Main thread, after a write of another thread that replaces the audio thread's (the host's
    // own write, a state or program it loaded): the audio writes made so far are not completed,
    // so that their queued part does not take the element back. With refreshCached the cached
    // value is computed from the element again (after a load, which an audio write may have
    // overtaken).
    void supersedeAudioWrites(bool refreshCached);
    // Main thread. The normalised default of the element; 0.5 without a description.
    double getDefaultNormalized();
    // Main thread. Converter 0's unit text; empty without a description.
    CString getUnitLabel();
    // Main thread. The text of normalised value x (limited to 0..1); empty without a description.
    CString normalizedToText(double x);
    // Main thread. The normalised value a text stands for; a text that is no value gives the
    // element's normalised default (0.5 without a description). Never fails.
    double textToNormalized(const CString& text);
    // Any thread. The last normalised value taken from the host or computed from the parameter.
    double getCachedNormalized();

    // The writing thread, inside a write of the entry with its lock held (the update callback).
    // Refreshes the cached value and queues the host notice, unless the write is this object's own
    // or misses the bound element; a write of all groups is never skipped.
    void onUpdate(const CAudioParamUpdate& update);
    void notify(const CUpdateRecord* update) override;

    const CString& getExtName() const noexcept { return m_extName; }
    // True for the host's bypass parameter (title "Bypass").
    bool isBypass() const;
    std::int32_t getGroup() const noexcept { return m_group; }
    std::int32_t getElement() const noexcept { return m_element; }
    std::int32_t getHostIndex() const noexcept { return m_hostIndex; }
    CAudioParamEntry* getEntry() const noexcept { return m_entry; }
    CAudioParamCollector* getCollector() const noexcept { return m_collector; }

private:
    // With the entry lock held: the doubles of the bound element in the current values, or of its
    // default-row element when defaultOnly or the element does not exist; null when neither exists.
    const double* boundElement(bool defaultOnly) const;
    // With the entry lock held: component 0 of boundElement (0.0 when there is none).
    double boundValue(bool defaultOnly) const;
    // With the entry lock held and a description: recomputes the cached value and queues the host
    // notice when a bridge is attached.
    void refresh();
    // setNormalized, tagged as the completion of audio write seq unless it is kNoAudioWrite; with
    // keepElement the element's current value is written again in place of x.
    void write(double x, std::uint64_t seq, bool keepElement = false);

    std::int32_t m_group = 0;
    std::int32_t m_element = 0;
    CString m_extName;
    CAudioParamCollector* m_collector = nullptr;
    CAudioParamEntry* m_entry = nullptr;
    std::int32_t m_hostIndex = 0;
    CAudioExtParamHostBridge* m_hostBridge = nullptr;
    std::atomic<double> m_cachedNormalized{0.0};
    // The number of the last audio write supersedeAudioWrites replaced (kNoAudioWrite: none).
    std::atomic<std::uint64_t> m_supersededAudioWrite{kNoAudioWrite};
};

} // namespace kep

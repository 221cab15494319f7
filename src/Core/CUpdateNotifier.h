#pragma once
// Change notices between parts that do not know each other and may live on different threads (the
// application data stores, the parameter registries and collectors, and their readers). A notifier
// keeps, per change id, the set of its listeners (CUpdateListener); notifyListeners calls every
// listener of an update record's change id, in the order of the listeners' addresses. Either side
// may be destroyed first: a listener leaves its notifier when it is destroyed, and a notifier that
// is destroyed detaches its listeners.
//
// Whether a notifier pointer still names a live notifier is decided by a process-wide registry of
// live notifiers split into 64 lock stripes, each a recursive mutex and a set, chosen by a hash of
// the notifier's address (getStripeIndex). The stripes live from initLockStripes to
// finalizeLockStripes (start-up and its mirror); a notifier made outside that time is never live,
// so no listener registers with it.
//
// Implementation notes (lock order): a listener's mutex, then a stripe's mutex, then a notifier's
// mutex (listening and leaving). The notifier's mutex guards only its listener sets and is never
// held while a listener is called: a listener that leaves or listens from its notify takes its
// own mutex and a stripe's, and holding the notifier's mutex there would invert the order against
// a listen on another thread. The calls of one notifier are serialised by a second mutex of its
// own, which listening and leaving never take. Each listener counts the calls in progress on it
// (taken under the notifier's mutex while it is still in the set); a listener that leaves waits,
// without any of these mutexes, until the calls that began before are over, so that none is
// called once it has left; a listener that leaves from its own notify does not wait for the
// others, which may be doing the same.
//
// The notifier's destructor takes its stripe's mutex alone to leave the live set, then its own
// mutex, under which it detaches each listener through the listener's atomic fields, taking no
// listener lock. A listener reads its notifier only while that notifier is in the live set under
// the stripe's mutex; one that finds its notifier no longer live waits until the notifier has
// detached it, which is the notifier's last access to it, so neither side is freed while the other
// still uses it.

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Platform/RecursiveMutex.h"

#include <cstdint>
#include <mutex>

namespace kep {

class CUpdateListener;

// The head of every update record. Each kind of notifier extends it with fields of its own; the
// notifier reads only changeId, listeners read the rest.
struct CUpdateRecord {
    const void* source = nullptr; // the kind's own (the source object or the entry concerned)
    std::int64_t changeId = 0;    // the listeners registered under this id are called
};

class CUpdateNotifier : public CCheckedObject {
public:
    static constexpr std::uint32_t kStripeCount = 64;

    // Enters this notifier in its stripe's live set.
    CUpdateNotifier();
    // Leaves the live set, then detaches every listener (each stays valid and may listen again).
    ~CUpdateNotifier() override;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;

    // Any thread. Calls notify on every listener of update's change id (change id 0 for null),
    // one notifyListeners of this notifier at a time. A listener may listen, leave or be destroyed
    // from its notify, on this thread: the walk goes on with the first listener after it, and a
    // listener that left is not called. Another thread may listen and leave meanwhile.
    void notifyListeners(const CUpdateRecord* update);

    // The change id under which a listener asking for key is registered; the key itself here.
    virtual std::int64_t getChangeId(const void* key);

    // The stripe of a notifier address, 0 to 63 (a fixed 128-bit multiply hash).
    static std::uint32_t getStripeIndex(const void* address) noexcept;

    // Start-up: creates the 64 empty live sets (the stripe mutexes always exist). Repeated calls
    // do nothing.
    static void initLockStripes();
    // Unload, after every notifier is gone: frees the live sets (a set that still holds a
    // notifier is kept, so that its listeners can still leave it).
    static void finalizeLockStripes();

private:
    friend class CUpdateListener;

    // The mutex of the stripe of notifier.
    static std::recursive_mutex& stripeMutex(const CUpdateNotifier* notifier) noexcept;
    // With the stripe's mutex held: true when notifier (possibly a stale pointer, never read) is
    // in the live set.
    static bool isLive(const CUpdateNotifier* notifier);
    // With the notifier's mutex held: files listener under changeId, or takes it out.
    void insertListener(CUpdateListener* listener, std::int64_t changeId);
    void eraseListener(CUpdateListener* listener, std::int64_t changeId);
    // Under the notifier's mutex: the listener of changeId after previous (the first for null),
    // with a call counted on it; null when there is none.
    CUpdateListener* takeNextListener(std::int64_t changeId, CUpdateListener* previous);
    // How many calls of listener's notify the calling thread is inside of.
    static int callsOnThisThread(const CUpdateListener* listener) noexcept;
    // A listener destroyed inside its own notify: those calls no longer touch it when they end.
    static void forgetCallsOnThisThread(const CUpdateListener* listener) noexcept;

    platform::RecursiveMutex m_callMutex; // held by notifyListeners while it calls listeners
    platform::RecursiveMutex m_mutex;     // guards m_listeners; never held during a call
    // Change id -> set of listeners (the value carries nothing); empty sets are removed.
    CMap<std::int64_t, CMap<CUpdateListener*, std::int32_t>> m_listeners;
};

} // namespace kep

#pragma once
// The receiving side of change notices: a listener of one change id of one CUpdateNotifier
// (CUpdateNotifier.h tells the protocol). Concrete listeners derive from it and implement notify.
//
// A derived listener whose notify uses its own members stops listening (listen(nullptr, nullptr))
// before those members go, at the latest first thing in its destructor: the base destructor leaves
// the notifier only after the derived part is gone, and a notify running on another thread in
// between would reach a half-destroyed object.

#include "Core/CCheckedObject.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/RecursiveMutex.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kep {

class CUpdateListener : public CCheckedObject {
public:
    // No notifier, change id 0.
    CUpdateListener() = default;
    // Leaves the notifier.
    ~CUpdateListener() override;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;

    // Any thread. Leaves the notifier listened to before, then listens to notifier under its
    // getChangeId(key). A null notifier only leaves (the change id stays). A notifier that is not
    // live is stored but not registered with. Once it returns, no call of notify that began before
    // runs on another thread, unless listen was called from this listener's own notify.
    void listen(CUpdateNotifier* notifier, const void* key);

    // The notifier stored by the last listen (null after its destruction), and the change id.
    CUpdateNotifier* getNotifier() const;
    std::int64_t getChangeId() const;

    // Called by the notifier on the thread that notifies, one call of a notifier at a time.
    virtual void notify(const CUpdateRecord* update) = 0;

private:
    friend class CUpdateNotifier;

    // With m_mutex held: leaves the notifier this listener is registered with.
    void leave();
    // With m_mutex held: stores notifier and registers with it when it is live.
    void attach(CUpdateNotifier* notifier, const void* key);
    // Without m_mutex: until at most own calls of notify are in progress.
    void waitForCalls(int own) const noexcept;
    // The destructor of the notifier this listener is registered with: forgets it without leaving.
    // The last access of the notifier to this listener.
    void detach() noexcept;

    mutable platform::RecursiveMutex m_mutex; // serialises listen, leave and the destructor
    // Written under m_mutex, except by the registered notifier's destructor, which clears both.
    std::atomic<CUpdateNotifier*> m_notifier{nullptr};
    std::atomic<bool> m_registered{false}; // in m_notifier's set of m_changeId
    std::int64_t m_changeId = 0;           // guarded by m_mutex
    std::atomic<int> m_calls{0};           // calls of notify in progress, on any thread
};

} // namespace kep

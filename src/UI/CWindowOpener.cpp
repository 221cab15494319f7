/*
 * Makes windows from run-time templates under an owner view, at once or when a named object has
 * gone. queueOpen puts the request into m_queue and calls onUpdateTimer itself, so a request that
 * need not wait is served before it returns. onUpdateTimer sorts the queue into requests handed to
 * openQueued, requests kept and requests left out, stores the kept ones back and lets updateTimer
 * make or destroy the timer to match. openQueued creates the window and tells the owner view and
 * its window renderer.
 */
#include "UI/CWindowOpener.h"

#include "Platform/Clock.h"
#include "UI/CView.h"

namespace kep {

namespace {

constexpr const char* kCWindowOpenerSourcePath = "UI/CWindowOpener";

double processSeconds()
{
    return static_cast<double>(platform::monotonicNanos() - platform::moduleStartNanos()) * 1e-9;
}

} // namespace

void CWindowOpener::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CWindowOpener::onUpdateTimer>("update-timer");
}

CError* CWindowOpener::queueOpen(const CString& ownerPath, const CString& templateTag, const CString& childName,
                                 const CAttrMap& attributes, const CString& waitPath, bool doShowError)
{
    CWindowOpenRequest* request = nullptr;
    // Owner and template together are the key. A match is overwritten in place, so it keeps its
    // place in the queue, while its new queuedAt starts the wait again.
    for (CWindowOpenRequest* r : m_queue) {
        if (r->ownerPath == ownerPath && r->templateTag == templateTag) {
            request = r;
            break;
        }
    }
    if (request == nullptr) {
        request = m_queue.addNew();
    }
    request->ownerPath = ownerPath;
    request->templateTag = templateTag;
    request->childName = childName;
    request->attributes = attributes;
    request->doShowError = doShowError;
    request->waitPath = waitPath;
    request->queuedAt = processSeconds();
    request->waitTimeout = getAttrDouble("wait-timeout");
    if (CError* err = onUpdateTimer()) {
        return makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CWindowOpener::onUpdateTimer()
{
    // Works on a copy, as creating a window and running its events may reach m_queue while request
    // still refers to an element.
    const CObjArray<CWindowOpenRequest> pending = m_queue;
    CObjArray<CWindowOpenRequest> kept;
    CError* failure = nullptr;
    for (std::int32_t i = 0; i < pending.count(); ++i) {
        const CWindowOpenRequest& request = *pending[i];
        const bool waiting = !request.waitPath.isEmpty() && findObject(request.waitPath) != nullptr;
        if (!waiting) {
            if (CError* err = openQueued(request)) {
                // The failed request goes; the ones behind it wait for the next serving.
                failure = makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
                for (std::int32_t j = i + 1; j < pending.count(); ++j) {
                    kept.add(*pending[j]);
                }
                break;
            }
            continue;
        }
        // Queued at 10.0 s with a timeout of 2 s, a request is kept at 12.0 s and left out at 12.5
        // s.
        if (!(processSeconds() - request.queuedAt > request.waitTimeout)) {
            kept.add(request);
        }
    }
    m_queue = kept;
    if (CError* err = updateTimer()) {
        err = makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
        // Only one error can be returned, and a window that could not be made goes first; the
        // timer's error is then logged and freed here.
        if (failure == nullptr) {
            return err;
        }
        logErrors(err);
        freeError(err);
    }
    return failure;
}

CError* CWindowOpener::updateTimer()
{
    // Acts only when queue and timer disagree: requests without a timer make one, a timer without
    // requests is destroyed. It must therefore run after m_queue has its final content.
    if (!m_queue.isEmpty() && m_timer == nullptr) {
        CAttrMap extra;
        extra.setDouble("interval", getAttrDouble("update-interval"));
        CObject* timer = nullptr;
        CError* err = createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), true, &extra);
        if (err != nullptr) {
            if (timer != nullptr) {
                timer->destroy();
            }
            return makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
        }
        m_timer = timer;
        listenObject(m_timer->getFullName(), CString("tick"), CString("update-timer"));
    } else if (m_queue.isEmpty() && m_timer != nullptr) {
        CObject* timer = m_timer;
        unlistenObject(timer->getFullName(), CString("tick"));
        m_timer = nullptr;
        timer->destroy();
    }
    return nullptr;
}

void CWindowOpener::removeChild(CObject* child)
{
    if (child == m_timer) {
        m_timer = nullptr;
    }
    CObject::removeChild(child);
}

CError* CWindowOpener::openQueued(const CWindowOpenRequest& request)
{
    auto* owner = dynamic_cast<CView*>(findObject(request.ownerPath));
    if (owner == nullptr) {
        return nullptr; // the owner went: nothing to open under
    }
    CAttrMap attributes = request.attributes;
    CObject* created = nullptr;
    if (CError* err = owner->createChild(created, request.templateTag, request.childName, true, &attributes)) {
        if (created != nullptr) {
            created->destroy(); // a half-made window would stay without ever showing
        }
        // An error shown to the user counts as dealt with: null goes back, so onUpdateTimer goes
        // on with the next request instead of stopping at this one.
        if (request.doShowError) {
            owner->showErrors(err, CString(), true); // in the owner's error window
            return nullptr;
        }
        return makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
    }
    if (created == nullptr) {
        return nullptr;
    }
    bool isLocalPopup = created->getAttrBool("is-local-popup");
    if (created->getAttrBool("is-popup-window")) {
        CView* ownerRoot = owner->getRootView();
        CObject* renderer = ownerRoot != nullptr ? findObject(ownerRoot->getAttrString("window")) : nullptr;
        if (renderer != nullptr) {
            CAttrMap args;
            args.setLiteral("opener", owner->getFullName());
            args.setLiteral("popup", created->getFullName());
            if (CError* err = renderer->runEvent(CString("popup-changed"), args)) {
                return makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
            }
        }
        // A popup window is reported as a local popup whatever its "is-local-popup" says, also
        // when no renderer was found to tell.
        isLocalPopup = true;
    }
    CAttrMap args;
    args.setInt("is-local-popup", isLocalPopup ? 1 : 0);
    args.setLiteral("window", created->getAttrString("window"));
    args.setLiteral("window-tag", request.templateTag);
    if (CError* err = owner->runEvent(CString("popup-created"), args)) {
        return makeError(err, kCWindowOpenerSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep

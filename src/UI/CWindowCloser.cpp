/*
 * Asks a group of windows for consent before a target object is told to close. A caller opens a
 * queue for the target, adds windows and starts it with queueClose, which sends each window
 * "pre-close-window" with the queue's id. Windows answer through the confirm and deny events,
 * either inside that call or later. Each answer is stored in the queue, and once every window has
 * confirmed, processQueue removes the queue and runs "perform-close-window" on the target.
 */
#include "UI/CWindowCloser.h"

#include "UI/CView.h"

namespace kep {

namespace {

constexpr const char* kCWindowCloserSourcePath = "UI/CWindowCloser";

} // namespace

void CWindowCloser::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addEvent<&CWindowCloser::onConfirmCloseWindow>("confirm-close-window");
    info.addEvent<&CWindowCloser::onDenyCloseWindow>("deny-close-window");
}

// The pointer is good only until the queue is erased, so it must be looked up again after running
// any event.
CWindowCloser::CWindowCloseQueue* CWindowCloser::findQueue(std::int32_t id) const
{
    auto* node = m_queues.find(id);
    return node != nullptr ? &node->value : nullptr;
}

const CWindowCloser::CWindowCloseQueue* CWindowCloser::getQueue(std::int32_t id) const
{
    return findQueue(id);
}

std::int32_t CWindowCloser::newQueue(const CString& target)
{
    const std::int32_t id = m_nextQueueId++;
    m_queues.findOrInsert(id)->value.target = target;
    return id;
}

// The three lists grow together and share one index per window. An unknown id is ignored.
void CWindowCloser::addWindow(std::int32_t id, const CString& window)
{
    if (CWindowCloseQueue* queue = findQueue(id)) {
        queue->windows.add(window);
        queue->answered.add(0);
        queue->confirmed.add(0);
    }
}

CError* CWindowCloser::queueClose(std::int32_t id)
{
    for (std::int32_t i = 0;; ++i) {
        // Looked up afresh each round: with two windows that both confirm inside their handlers,
        // the second answer completes and erases the queue, and the next round finds nothing.
        CWindowCloseQueue* queue = findQueue(id);
        if (queue == nullptr) {
            return nullptr; // finished by an answer given inside a handler
        }
        if (i >= queue->windows.count()) {
            break;
        }
        CView* view = nullptr;
        if (CError* err = findObjectChecked(view, *queue->windows[i])) {
            return makeError(err, kCWindowCloserSourcePath, __LINE__, getFullName());
        }
        CAttrMap args;
        args.setInt("queue-id", id);
        args.setLiteral("window-closer", getFullName());
        if (CError* err = view->runEvent(CString("pre-close-window"), args)) {
            // A view that cannot take part keeps its window open.
            freeError(err);
            m_queues.erase(id);
            return nullptr;
        }
    }
    // Covers a queue without windows, which no answer would ever complete: its target closes at
    // once.
    if (CError* err = processQueue(id)) {
        return makeError(err, kCWindowCloserSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Can be called after any answer; it does nothing until all windows have both answered and
// confirmed.
CError* CWindowCloser::processQueue(std::int32_t id)
{
    CWindowCloseQueue* queue = findQueue(id);
    if (queue == nullptr) {
        return nullptr;
    }
    for (std::int32_t i = 0; i < queue->windows.count(); ++i) {
        if (queue->answered[i] == 0 || queue->confirmed[i] == 0) {
            return nullptr;
        }
    }
    CObject* target = nullptr;
    if (CError* err = findObjectChecked(target, queue->target)) {
        return makeError(err, kCWindowCloserSourcePath, __LINE__, getFullName());
    }
    // Erased before the event runs, so an answer given from inside the handler cannot close the
    // target twice. The target is resolved first because its name is stored in the queue.
    m_queues.erase(id);
    if (CError* err = target->runEvent(CString("perform-close-window"))) {
        return makeError(err, kCWindowCloserSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Hands the queue id back even when nothing matched, so the caller can go on with it. A later
// answer from the same window replaces its earlier one.
void CWindowCloser::setAnswer(CAttrMap& args, bool confirm, std::int32_t& id)
{
    id = args.getInt("queue-id", 0);
    const CString& window = args.getString("window");
    CWindowCloseQueue* queue = findQueue(id);
    if (queue == nullptr) {
        return;
    }
    for (std::int32_t i = 0; i < queue->windows.count(); ++i) {
        if (*queue->windows[i] == window) {
            queue->answered[i] = 1;
            queue->confirmed[i] = confirm ? 1 : 0;
            return;
        }
    }
}

bool CWindowCloser::isDenied(const CWindowCloseQueue& queue) const
{
    for (std::int32_t i = 0; i < queue.windows.count() && queue.answered[i] != 0; ++i) {
        if (queue.confirmed[i] == 0) {
            return true;
        }
    }
    return false;
}

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& args)
{
    std::int32_t id = 0;
    setAnswer(args, true, id);
    if (CError* err = processQueue(id)) {
        return makeError(err, kCWindowCloserSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CWindowCloser::onDenyCloseWindow(CAttrMap& args)
{
    std::int32_t id = 0;
    setAnswer(args, false, id);
    const CWindowCloseQueue* queue = findQueue(id);
    if (queue != nullptr && isDenied(*queue)) {
        // With the queue gone, later answers for this id find nothing and the target is left open.
        m_queues.erase(id);
        return nullptr;
    }
    if (CError* err = processQueue(id)) {
        return makeError(err, kCWindowCloserSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep

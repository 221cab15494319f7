/*
 * Pulls audio measurements from the interface client and fans them out to registered listeners,
 * with one request per timer tick. onOnTimer ages the listeners, measures the tick rate and
 * requests data; onVizData takes in the batches, delivers records that are due and stores later
 * ones in m_pending until a following batch reaches their time. A delivery zeroes the listener's
 * idle count, which ties the two halves together. noteRecord compares a record with the last one
 * of its source, and the m_changed flag that results lets updateSleep decide whether the timer may
 * rest. init binds the client that the requests go to, and deinit undoes the binding.
 */
#include "UI/CVizExchange.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioVizData.h"
#include "Core/CAttrMap.h"
#include "Core/CInputStream.h"
#include "Platform/Clock.h"
#include "UI/CUpdateTimer.h"
#include "UI/CVizListener.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kep {

namespace {
constexpr const char* kCVizExchangeSourcePath = "UI/CVizExchange";
constexpr double kMaxMeasuredRate = 144.0;

// The floor keeps 1.0 / m_fps finite and at most one second, so the estimator can start from it.
double atLeastOne(double fps)
{
    return fps >= 1.0 ? fps : 1.0; // not a number counts as below
}
} // namespace

// The event names here are the ones init and createTimer pass to listenObject, so renaming one
// means changing both places.
void CVizExchange::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    info.addAttr<&CVizExchange::attrFps>("fps");
    info.addEvent<&CVizExchange::onOnTimer>("on-timer");
    info.addEvent<&CVizExchange::onViewableChanged>("viewable-changed");
}

CVizExchange::CVizExchange() : m_lastTickNanos(platform::monotonicNanos()) {}

// One record can sit in both maps with a separate reference for each, so both loops have to
// release.
CVizExchange::~CVizExchange()
{
    for (auto& node : m_pending) {
        for (CPendingRecord& pending : node.value) {
            CAudioVizData::release(pending.record);
        }
    }
    for (auto& node : m_lastRecords) {
        for (CAudioVizData* record : node.value) {
            CAudioVizData::release(record);
        }
    }
}

CError* CVizExchange::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
    }
    m_fps = atLeastOne(getAttrDouble("fps"));
    m_frameRate = m_fps;
    m_period1 = 1.0 / m_fps;
    m_period2 = m_period1;
    // "inactive-timeout" may have come after "fps" in the data.
    updateInactiveTickLimit();
    // The timer exists already when the "fps" setter ran after "timer-tag" was known; creating it
    // again would leave two children ticking.
    if (m_timer == nullptr && !getAttrString("timer-tag").isEmpty()) {
        if (CError* err = createTimer()) {
            return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
        }
    }
    // The shared data is optional: without it no visibility event arrives and m_unseen stays
    // false, so the exchange runs as if seen.
    if (const CObject* shared = findObject(CString("ui.window-shared-data"))) {
        listenObject(shared->getFullName(), CString("viewable-changed"), CString("viewable-changed"));
    }
    m_client.init(this, emptyString, emptyString, nullptr, CString("interface-client"));
    m_client.setLogMissing(true);
    m_vizActive = true;
    CAudioInterfaceClient* client = m_client.resolve();
    if (client == nullptr) {
        return makeError(nullptr, kCVizExchangeSourcePath, __LINE__, getFullName(),
                         "@kepstr_CVizExchange_init_NoInterfaceClient Interface client '%1' not found.",
                         m_client.getTargetName());
    }
    // The processor is set before the slot names are requested, so the reply has somewhere to go.
    client->setVizProcessor(this);
    client->requestExportSlotNames();
    return nullptr;
}

CError* CVizExchange::deinit()
{
    if (CAudioInterfaceClient* client = m_client.resolve()) {
        // Another exchange may have become the processor since; only our own binding is cleared.
        if (client->getVizProcessor() == this) {
            client->setVizProcessor(nullptr);
        }
        for (auto& name : m_listeners) {
            for (auto& entry : name.value) {
                client->unlistenViz(entry.value.listenId);
            }
        }
    }
    return CObject::deinit();
}

// Turns the timeout into whole ticks, rounded up: 0.5 s at 25 fps is 12.5 and gives 13. It depends
// on m_fps, so it has to run again whenever the rate changes.
void CVizExchange::updateInactiveTickLimit()
{
    double timeout = getAttrDouble("inactive-timeout");
    // Written as a negated comparison so that a value that is not a number also takes the default.
    if (!(timeout >= 0.01)) {
        timeout = 0.5;
    }
    // The cap of 2.0e9 is applied before the cast because a larger double would not fit 32 bits.
    m_inactiveTickLimit = static_cast<std::int32_t>(std::ceil(std::min(timeout * m_fps, 2.0e9)));
}

// Changes the nominal rate and the tick limit only; the measured rate in m_frameRate is left to
// adapt over the following ticks.
CError* CVizExchange::attrFps(const CAttrValue& value)
{
    m_fps = atLeastOne(value.getDouble(1.0));
    updateInactiveTickLimit();
    if (m_timer != nullptr) {
        if (CError* err = m_timer->setAttrDouble(CString("fps"), m_fps, true)) {
            return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
        }
        return nullptr;
    }
    // Without a tag yet (the data gives "fps" first) init makes the timer.
    if (getAttrString("timer-tag").isEmpty()) {
        return nullptr;
    }
    if (CError* err = createTimer()) {
        return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CVizExchange::createTimer()
{
    CAttrMap attrs;
    attrs.setDouble("fps", m_fps);
    attrs.setInt("order-asc", -1000);
    CObject* timer = nullptr;
    if (CError* err = createChild(timer, getAttrString("timer-tag"), CString("timer"), false, &attrs)) {
        return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
    }
    m_timer = timer;
    // Restarts the measurement, so the first tick does not count the time before the timer
    // existed.
    m_lastTickNanos = platform::monotonicNanos();
    listenObject(timer->getFullName(), CString("tick"), CString("on-timer"));
    return nullptr;
}

// Order matters here: listeners age first, because updateSleep reads their idle counts, and the
// data request comes last. A tick that follows a sleep still does all of this except the rate
// estimate.
CError* CVizExchange::onOnTimer()
{
    if (m_unseen) {
        // Ticked with a group that other timers keep awake: nothing to request for.
        setTimerAsleep(true, UINT64_MAX, true);
        return nullptr;
    }
    if (m_vizActive) {
        for (auto& name : m_listeners) {
            for (auto& node : name.value) {
                CListenerEntry& entry = node.value;
                // With a limit of 30, ticks 1 to 30 after a record raise the count to 30 and tick
                // 31 resets the listener, once. A listener that has had no record yet starts as
                // expired, so it is counted but not reset.
                if (entry.idleTicks != m_inactiveTickLimit) {
                    ++entry.idleTicks;
                } else if (!entry.expired) {
                    node.key->onVizReset();
                    entry.expired = true;
                }
            }
        }
    }

    // Double smoothing of the tick period, with a weight that shrinks as the rate grows, then a
    // rate that follows the measurement slowly for small and quickly for large differences.
    const std::uint64_t now = platform::monotonicNanos();
    // The unsigned difference is read as signed, so a clock reading slightly below the last one
    // gives a small negative period instead of an enormous one.
    const double dt = static_cast<double>(static_cast<std::int64_t>(now - m_lastTickNanos)) * 1e-9;
    m_lastTickNanos = now;
    // A tick after a sleep measures the sleep, not the editor's frames: the estimate stays.
    auto* timer = dynamic_cast<CUpdateTimer*>(m_timer);
    const bool groupSlept = timer != nullptr && timer->takeGroupSlept();
    // Both flags are fetched before they are combined, so one being true does not leave the other
    // set for a later tick.
    const bool slept = std::exchange(m_seenAgain, false) || groupSlept;
    updateSleep();
    if (slept) {
        if (CAudioInterfaceClient* client = m_client.resolve()) {
            client->requestVizData(std::max(1.0, std::round(m_frameRate)));
        }
        return nullptr;
    }
    const double t = std::tanh(m_frameRate / 60.0);
    // The weight falls from about 0.35 at very low rates towards 0.05 at high ones: at 60 ticks a
    // second tanh(1) is 0.762 and the weight is about 0.176. Short periods are thus averaged over
    // more ticks.
    const double w = 0.35 - 0.3 * t * t;
    m_period1 += (dt - m_period1) * w;
    m_period2 += (m_period1 - m_period2) * w;
    // The tiny addend avoids a division by zero, and the clamp bounds what is left: a period of 5
    // ms would mean 200 and counts as 144, and a negative period counts as 1.
    const double measured = std::clamp(1.0 / (m_period2 + 1e-15), 1.0, kMaxMeasuredRate);
    const double d = measured - m_frameRate;
    // The absolute value is used for the gain only, so the step keeps the sign of d. Near 60 ticks
    // a second, a difference of 8 gives a gain of about 0.77 and a step of about 1.1, while a
    // difference of 0.5 gives a gain of about 0.08 and hardly moves the rate.
    m_frameRate += w * d * (0.02 + 0.98 * std::tanh(std::fabs(d) * 0.125));

    if (CAudioInterfaceClient* client = m_client.resolve()) {
        client->requestVizData(std::max(1.0, std::round(m_frameRate)));
    }
    return nullptr;
}

// m_asleep is recorded even when there is no timer or it is not a CUpdateTimer; the cast then
// yields null and only the flag changes.
void CVizExchange::setTimerAsleep(bool asleep, std::uint64_t wakeAt, bool ownerOnly)
{
    m_asleep = asleep;
    if (auto* timer = dynamic_cast<CUpdateTimer*>(m_timer)) {
        timer->setAsleep(asleep, wakeAt, ownerOnly);
    }
}

// An event without "is-viewable" counts as visible. Repeated events with the same state return
// early, so they neither restart the quiet count nor touch the timer.
CError* CVizExchange::onViewableChanged(CAttrMap& args)
{
    const bool unseen = !args.getBool(CString("is-viewable"), true);
    if (unseen == m_unseen) {
        return nullptr;
    }
    m_unseen = unseen;
    if (unseen) {
        // A wake-up asked for before stays with the instance; the timer it would wake sleeps for
        // this exchange alone.
        setTimerAsleep(true, UINT64_MAX, true);
    } else {
        // Awake for a few ticks at least: the meters catch up with what played meanwhile.
        m_seenAgain = true;
        m_quietTicks = 0;
        setTimerAsleep(false, UINT64_MAX);
    }
    return nullptr;
}

void CVizExchange::updateSleep()
{
    // The count stops at the threshold, so long silence cannot overflow it.
    m_quietTicks = m_changed ? 0 : std::min(m_quietTicks + 1, kQuietTicksBeforeSleep);
    m_changed = false;
    bool fed = false;
    // Held-back records block the sleep because they are delivered only when a later batch
    // arrives.
    bool mayRest = m_quietTicks >= kQuietTicksBeforeSleep && m_pending.isEmpty();
    for (auto& name : m_listeners) {
        for (auto& node : name.value) {
            const CListenerEntry& entry = node.value;
            // Records that stopped short of the expiry: the ticks that expire them must come.
            const bool stalled = m_vizActive && !entry.expired && entry.idleTicks > 1;
            mayRest = mayRest && entry.slot < 0 && !stalled;
            fed = fed || (m_vizActive && !entry.expired);
        }
    }
    CAudioInterfaceClient* client = m_client.resolve();
    // Without a client no wake-up can be arranged, so the timer has to keep running.
    if (!mayRest || client == nullptr) {
        if (m_asleep) {
            setTimerAsleep(false, UINT64_MAX);
        }
        return;
    }
    // Asked before the tick's request takes the records: a record that changes after it wakes
    // the loop, one before it comes with the request.
    client->wakeOnVizChange();
    const std::uint64_t check =
        platform::monotonicNanos() + static_cast<std::uint64_t>(kQuietCheckSeconds * 1e9);
    // The timed check is needed only while some listener is fed; otherwise the timer waits for the
    // wake-up alone.
    setTimerAsleep(true, fed ? check : UINT64_MAX);
}

// Sources are searched linearly within the name. The first record of a source counts as changed,
// since there is nothing to compare it with.
bool CVizExchange::noteRecord(const CString& vizName, CAudioVizData* record)
{
    std::vector<CAudioVizData*>& last = m_lastRecords.findOrInsert(vizName)->value;
    // Taken before the old reference is given up, and in addition to the caller's own reference,
    // which the caller still has to release.
    ++record->refCount;
    for (CAudioVizData*& kept : last) {
        if (kept->sameSource(*record)) {
            // Compared before the release, which may free the old record.
            const bool changed = !record->sameValues(*kept);
            CAudioVizData::release(kept);
            kept = record;
            return changed;
        }
    }
    last.push_back(record);
    return true;
}

void CVizExchange::onStartViz()
{
    m_vizActive = true;
}

// While stopped, idle counts stand still and no listener expires, but ticks go on requesting data.
void CVizExchange::onStopViz()
{
    m_vizActive = false;
}

void CVizExchange::clearClient()
{
    for (auto& node : m_pending) {
        for (CPendingRecord& pending : node.value) {
            CAudioVizData::release(pending.record);
        }
    }
    m_pending.clear();
    for (auto& name : m_listeners) {
        for (auto& node : name.value) {
            node.key->onVizReset();
            node.value.expired = true;
        }
    }
}

// With keys 1.5, 2.0 and 2.5, a batch time of 2.0 delivers the first two and stops at the third.
void CVizExchange::releasePending(double batchTime, bool everything)
{
    while (auto* node = m_pending.first()) {
        if (!everything && !(node->key <= batchTime)) {
            break;
        }
        std::vector<CPendingRecord> due;
        // The records are moved out and the node erased before any listener is called, so the map
        // holds no half-delivered entry during the callbacks.
        due.swap(node->value);
        m_pending.eraseNode(node);
        for (CPendingRecord& pending : due) {
            deliverRecord(pending.vizName, *pending.record);
            CAudioVizData::release(pending.record);
        }
    }
}

// Each record created here starts with one reference that this method must pass on: to m_pending
// when the record is early, or back through release after delivery.
CError* CVizExchange::onVizData(CInputStream& in)
{
    double batchTime = 0.0;
    if (CError* err = in.readValue(batchTime)) {
        return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
    }
    // A batch time before the last one means the audio clock started again: what waits for the
    // old clock's times would otherwise wait for ever.
    releasePending(batchTime, m_hasBatch && batchTime < m_lastBatchTime);
    m_lastBatchTime = batchTime;
    m_hasBatch = true;

    for (;;) {
        std::int32_t count = 0;
        if (CError* err = in.readValue(count)) {
            return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
        }
        if (count == 0) {
            return nullptr;
        }
        CString vizName;
        if (CError* err = in.readString(vizName)) {
            return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
        }
        for (std::int32_t i = 0; i < count; ++i) {
            CAudioVizData* record = nullptr;
            if (CError* err = CAudioVizData::createFromStream(in, record)) {
                return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
            }
            if (record == nullptr) {
                continue; // a kind the editor does not show
            }
            if (noteRecord(vizName, record)) {
                m_changed = true;
            }
            // In a batch at 2.0, a record at 2.0 goes out now and one at 2.1 is held. Records with
            // equal times share one node and keep their arrival order.
            if (record->time > batchTime) {
                m_pending.findOrInsert(record->time)->value.push_back({vizName, record});
            } else {
                deliverRecord(vizName, *record);
                CAudioVizData::release(record);
            }
        }
    }
}

// Replaces the whole table rather than merging. A read error midway leaves the names read so far
// and sends no event.
CError* CVizExchange::onExportSlotNames(CInputStream& in)
{
    std::int32_t count = 0;
    if (CError* err = in.readValue(count)) {
        return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
    }
    m_exportSlotNames.clear();
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t slot = 0;
        CString name;
        CError* err = in.readValue(slot);
        if (err == nullptr) {
            err = in.readString(name);
        }
        if (err != nullptr) {
            return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
        }
        // A slot that occurs twice keeps the later name.
        m_exportSlotNames.findOrInsert(slot)->value = name;
    }
    if (CError* err = sendEvent(CString("export-slot-names-changed"), false)) {
        return makeError(err, kCVizExchangeSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// A second call for the same listener and name keeps the first registration, even with another
// slot, group or channel; remove it first to change them. Only the slot and name go to the client,
// so group and channel are filtered in deliverRecord.
void CVizExchange::addListener(CVizListener* listener, const CString& vizName, std::int32_t slot,
                               std::int32_t group, std::int32_t channel)
{
    CListenerMap& listeners = m_listeners.findOrInsert(vizName)->value;
    if (listeners.find(listener) != nullptr) {
        return;
    }
    CListenerEntry entry;
    if (CAudioInterfaceClient* client = m_client.resolve()) {
        entry.listenId = client->listenViz(slot, vizName);
    }
    entry.slot = slot;
    entry.group = group;
    entry.channel = channel;
    listeners.findOrInsert(listener)->value = entry;
}

void CVizExchange::removeListener(CVizListener* listener, const CString& vizName)
{
    auto* name = m_listeners.find(vizName);
    if (name == nullptr) {
        return;
    }
    auto* node = name->value.find(listener);
    if (node == nullptr) {
        return;
    }
    if (CAudioInterfaceClient* client = m_client.resolve()) {
        client->unlistenViz(node->value.listenId);
    }
    name->value.eraseNode(node);
    // Empty names are dropped, so findListeners returns null rather than an empty map after the
    // last removal.
    if (name->value.isEmpty()) {
        m_listeners.eraseNode(name);
    }
}

// A record can reach several listeners. With slot -1, group 3 and channel 0 it matches entries of
// slot -1 that ask for group 3 or any, but not one that asks for group 2.
void CVizExchange::deliverRecord(const CString& vizName, const CAudioVizData& record)
{
    auto* name = m_listeners.find(vizName);
    if (name == nullptr) {
        return;
    }
    for (auto& node : name->value) {
        CListenerEntry& entry = node.value;
        const bool slotMatches = record.slot == entry.slot;
        // Records of an export slot pass whatever group the listener asked for.
        const bool groupMatches = entry.group == -1 || entry.group == record.group || record.slot >= 0;
        // A record with channel -1 belongs to no single channel and passes every channel filter.
        const bool channelMatches = entry.channel == -1 || entry.channel == record.channel || record.channel == -1;
        if (slotMatches && groupMatches && channelMatches) {
            entry.idleTicks = 0;
            entry.expired = false;
            node.key->onVizData(vizName, record);
        }
    }
}

// The pointer leads into m_listeners and dangles once the last listener of the name is removed.
const CVizExchange::CListenerMap* CVizExchange::findListeners(const CString& vizName) const
{
    auto* name = m_listeners.find(vizName);
    return name != nullptr ? &name->value : nullptr;
}

// Sums the records of all held times, since one time can hold several.
std::int32_t CVizExchange::getPendingCount() const noexcept
{
    std::int32_t count = 0;
    for (auto& node : m_pending) {
        count += static_cast<std::int32_t>(node.value.size());
    }
    return count;
}

} // namespace kep

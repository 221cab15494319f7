/*
 * Turns meter records into channel and band levels for the owning view. A record passes filters
 * for name, group and band, lands in a channel-by-band table, and is then folded along both axes,
 * after which the owner is told and reads the results back. Fresh flags decide which table entries
 * count; records set them, while expiry, a group change and a reset clear them. The owner must
 * call attachToOwner before it hears about levels, since the index starts at -1 and gates those
 * calls.
 */
#include "UI/CLevelMeterListener.h"

#include "Audio/CAudioVizDataMeter.h"
#include "Core/CAttrMap.h"
#include "Platform/Clock.h"
#include "UI/CIntervalTimer.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CVizExchange.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {
constexpr const char* kCLevelMeterListenerSourcePath = "UI/CLevelMeterListener";

// Seconds of the monotonic clock since the module was loaded.
double nowSeconds()
{
    // Subtracting the start time before converting to double keeps the number small, so the
    // fraction of a second is not lost to rounding.
    const auto elapsed = static_cast<std::int64_t>(platform::monotonicNanos() - platform::moduleStartNanos());
    return static_cast<double>(elapsed) * 1e-9;
}

// A single NaN would otherwise stick in every sum and square it is added to. Infinities pass
// through unchanged.
double finiteOrFloor(double x)
{
    return std::isnan(x) ? CLevelMeterListener::kFloorLevel : x;
}

// One pass over a list of values in one of the owner's combo modes.
class Combiner {
public:
    // All statistics are gathered in add and the mode only picks one in result. For 0.3 and 0.4
    // the maximum is 0.4, the minimum 0.3, the average 0.35, the rms sqrt(0.25 / 2) = 0.354 and
    // the sum 0.7.
    explicit Combiner(std::int32_t mode) : m_mode(mode) {}
    void add(double x)
    {
        m_sum += x;
        m_squares += x * x;
        m_max = std::max(m_max, x);
        m_min = std::min(m_min, x);
        ++m_count;
    }
    // The combined value; the floor and false for an empty list.
    bool result(double& out) const
    {
        // An empty list has to leave here: further down it would divide by zero or hand out the
        // 1e15 start values of the minimum and maximum.
        if (m_count == 0) {
            out = CLevelMeterListener::kFloorLevel;
            return false;
        }
        switch (m_mode) {
        case CLevelMeterListenerOwner::kComboMax: out = m_max; break;
        case CLevelMeterListenerOwner::kComboMin: out = m_min; break;
        case CLevelMeterListenerOwner::kComboAvg: out = m_sum / m_count; break;
        case CLevelMeterListenerOwner::kComboRms: out = std::sqrt(m_squares / m_count); break;
        // A mode without a case of its own gives the plain sum.
        default: out = m_sum; break;
        }
        return true;
    }

private:
    std::int32_t m_mode;
    double m_sum = 0.0;
    double m_squares = 0.0;
    // The start values lie far outside linear levels, so the first value added replaces both.
    double m_max = -1e15;
    double m_min = 1e15;
    std::int32_t m_count = 0;
};
} // namespace

void CLevelMeterListener::describeClass(CObjectClassInfo& info)
{
    CObject::describeClass(info);
    // These names are the link between listenObject or a list binding and the handler. A name
    // changed here must change in init, initChilds and attachToOwner too, or the handler is no
    // longer reached.
    info.addEvent<&CLevelMeterListener::onAudioChannelsListUpdate>("audio-channels-list-update");
    info.addEvent<&CLevelMeterListener::onGroupPerChannelListUpdate>("group-per-channel-list-update");
    info.addEvent<&CLevelMeterListener::onUpdateTimer>("update-timer");
}

double CLevelMeterListener::toDb(double x) noexcept
{
    // The factor is 20 / ln 10, which turns a natural logarithm into decibels: 0.5 gives about
    // -6.02. The small offset keeps the logarithm finite for silence, so 0 gives -300, the same as
    // kFloorDb.
    return std::log(std::fabs(x) + 1e-15) * 8.685889638065037;
}

CError* CLevelMeterListener::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCLevelMeterListenerSourcePath, __LINE__, getFullName());
    }
    // A failed lookup leaves the owner null, and the other methods test for that before they call
    // it.
    if (CError* err = findObjectChecked(m_owner, CString("^"))) {
        m_owner = nullptr;
        return makeError(err, kCLevelMeterListenerSourcePath, __LINE__, getFullName());
    }
    m_groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
    // A missing selector is worth a log entry only if the attribute names one; without the
    // attribute the listener simply does no group filtering.
    m_groupSelector.setLogMissing(!getAttrString("group-selector").isEmpty());
    m_bandCountFixed = false;
    m_ignoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters");
    m_rawMode = getAttrBool("is-raw-mode");
    // The clamp keeps the later resize in setBandCount within bounds. 0 means that bands appear as
    // records bring them.
    m_bandCountSetting = std::clamp(getAttrInt("init-band-count"), 0, kMaxBands);
    m_vizName = getAttrString("viz-name");
    // The name is checked before registering because it is the key for addListener, for
    // removeListener in detach and for the comparison in onVizData.
    if (m_vizName.isEmpty()) {
        return makeError(nullptr, kCLevelMeterListenerSourcePath, __LINE__, getFullName(),
                         "@kepstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");
    }
    m_vizExchange.init(this, CString("ui.viz-exchange"));
    m_vizExchange.setLogMissing(true);
    if (CVizExchange* exchange = m_vizExchange.resolve()) {
        exchange->addListener(this, m_vizName, -1, -1, -1);
    }
    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    if (m_inactiveTimeout > 0.01) {
        CAttrMap attrs;
        // The timeout doubles as the tick interval. Age is tested only on a tick, so stale data
        // can outlive the timeout until the next one.
        attrs.setDouble("interval", m_inactiveTimeout);
        CObject* timer = nullptr;
        if (CError* err = createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), false,
                                      &attrs)) {
            return makeError(err, kCLevelMeterListenerSourcePath, __LINE__, getFullName());
        }
        m_timer = timer;
        // Records that stop coming keep the visualisation exchange, and with it the window's
        // frames, awake until they expire: the expiry itself wakes nothing.
        if (auto* interval = dynamic_cast<CIntervalTimer*>(timer)) {
            interval->setPassive(true);
        }
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    }
    return nullptr;
}

CError* CLevelMeterListener::initChilds()
{
    if (CError* err = CObject::initChilds()) {
        return makeError(err, kCLevelMeterListenerSourcePath, __LINE__, getFullName());
    }
    m_groupPerChannelList.init(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"));
    m_groupPerChannelList.listen(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

void CLevelMeterListener::detach()
{
    // Removal uses the same name as the registration in init, and comes before the base class
    // detaches this object.
    if (CVizExchange* exchange = m_vizExchange.resolve()) {
        exchange->removeListener(this, m_vizName);
    }
    CObject::detach();
}

void CLevelMeterListener::attachToOwner(std::int32_t index, CValueList* channelList, CValueList* inputLabelList)
{
    // The index and the lists are stored before the reset below, because onVizReset takes the
    // channel count from the list and reports to the owner only with an index of 0 or more.
    m_indexInOwner = index;
    if (channelList != nullptr) {
        m_channelList = channelList;
        listenObject(channelList->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    }
    if (inputLabelList != nullptr) {
        // The labels are not read here; a change to them only triggers a reset.
        m_inputLabelList = inputLabelList;
        listenObject(inputLabelList->getFullName(), CString("values-changed"),
                     CString("audio-channels-list-update"));
    }
    // With no list and no preset band count there is nothing to size yet, so the arrays wait for
    // the first record.
    if (channelList != nullptr || inputLabelList != nullptr || m_bandCountSetting > 0) {
        onVizReset();
    }
}

CError* CLevelMeterListener::onAudioChannelsListUpdate()
{
    // A changed list can move a channel to another position, so levels stored under the old
    // positions are dropped rather than remapped.
    onVizReset();
    return nullptr;
}

bool CLevelMeterListener::currentGroup(std::int32_t& group)
{
    CParamGroupSelector* selector = m_groupSelector.resolve();
    if (selector == nullptr) {
        return false;
    }
    group = selector->getGroup();
    return true;
}

// Takes over the error and frees it. It serves onVizData and onVizReset, which return void and
// cannot pass an error up as onUpdateTimer does.
void CLevelMeterListener::logOwnerError(CError* err) const
{
    if (err != nullptr) {
        logErrors(err);
        freeError(err);
    }
}

void CLevelMeterListener::onVizData(const CString& vizName, const CAudioVizData& record)
{
    if (m_frozen || m_owner == nullptr || !(vizName == m_vizName)) {
        return;
    }
    const auto* meter = dynamic_cast<const CAudioVizDataMeter*>(&record);
    if (meter == nullptr) {
        return;
    }
    std::int32_t group = 0;
    // With group 2 selected, a record of group 1 passes only if the owner shows all channels and
    // this listener does not ignore that setting. Without a selector, records of every group pass.
    if (currentGroup(group) && record.group != group &&
        (m_ignoreAllChannelMeters || !m_owner->isShowAllChannels())) {
        return;
    }
    std::int32_t band = record.element;
    // With acceptSingleBand at 3, records of band 3 are stored as band 0 and those of other bands
    // are dropped. A negative setting turns this off.
    if (m_owner->acceptSingleBand >= 0) {
        if (band != m_owner->acceptSingleBand) {
            return;
        }
        band = 0;
    }
    const std::int32_t channel = record.channel;
    // The range check precedes any use of the numbers as indexes or sizes, so a stray record
    // cannot make the arrays grow without limit.
    if (band < 0 || band >= kMaxBands || channel < 0 || channel >= kMaxChannels) {
        return;
    }

    // The position is where the channel sits in the owner's arrays. With a list it is the index of
    // the entry whose text matches the channel, counted from "1": for a list of "2", "1", channel
    // 0 gets position 1. Without a list it is the channel number itself.
    std::int32_t position = channel;
    std::int32_t count = 0;
    if (m_channelList != nullptr) {
        const CStringList& values = m_channelList->getValues();
        const char text[2] = {static_cast<char>(49 + channel), '\0'};
        position = -1;
        for (std::int32_t i = 0; i < values.count(); ++i) {
            if (*values[i] == text) {
                position = i;
                break;
            }
        }
        count = values.count();
    } else {
        // Without a list the count only grows here: a first record for channel 5 makes six
        // channels, of which 0 to 4 are not fresh.
        count = std::max(getChannelCount(), channel + 1);
    }
    setChannelCount(count);
    // Drops a channel that the list does not name, and one whose position lies past the clamped
    // count of a longer list.
    if (position < 0 || position >= getChannelCount()) {
        return;
    }

    const double level = finiteOrFloor(meter->level);
    const double peak = finiteOrFloor(meter->peak);
    // Raw mode hands the values straight on: nothing is stored or combined, so fresh flags and
    // expiry times stay untouched.
    if (m_rawMode) {
        m_owner->onRawVizData(m_indexInOwner, position, record.time, level, peak);
        return;
    }

    const auto p = static_cast<std::size_t>(position);
    const auto b = static_cast<std::size_t>(band);
    // Each channel's row grows only as far as its own highest band, so rows differ in length and
    // combineBand has to check the length before reading.
    if (m_channelBandPeaks[p].size() <= b) {
        m_channelBandPeaks[p].resize(b + 1, 0.0);
        m_channelBandLevels[p].resize(b + 1, 0.0);
    }
    // The band arrays must cover this band before the writes below index them. A fixed count drops
    // the record instead of growing.
    if (band >= getBandCount()) {
        if (m_bandCountFixed) {
            return;
        }
        setBandCount(band + 1, false);
    }
    // Expiry uses the local arrival time, which onUpdateTimer compares with the same clock. The
    // record's own time is only passed on to the owner.
    const double now = nowSeconds();
    m_channelBandPeaks[p][b] = peak;
    m_channelBandLevels[p][b] = level;
    m_bandDirty[b] = true;
    m_channelFresh[p] = true;
    m_channelTimes[p] = now;
    m_bandFresh[b] = true;
    m_bandTimes[b] = now;

    double channelPeak = 0.0;
    double channelLevel = 0.0;
    // The channel is combined while still linear and converted afterwards, since sums and rms
    // values of decibels would be wrong.
    if (combineChannel(position, channelPeak, channelLevel)) {
        const bool raw = m_owner->isRawData();
        m_channelPeaks[p] = raw ? channelPeak : toDb(channelPeak);
        m_channelLevels[p] = raw ? channelLevel : toDb(channelLevel);
        if (m_indexInOwner >= 0) {
            m_owner->onChannelLevelChanged(m_indexInOwner, position, record.time);
        }
    }
    if (m_indexInOwner >= 0) {
        // The bands come after the channel and before onLevelsChanged, so the owner sees both sets
        // up to date when it recomputes its totals.
        recombineBands(record.time);
        logOwnerError(m_owner->onLevelsChanged());
    }
}

void CLevelMeterListener::recombineBands(double time)
{
    for (std::int32_t b = 0; b < getBandCount(); ++b) {
        const auto i = static_cast<std::size_t>(b);
        // Only bands touched since the last pass are worked out again. A band without fresh data
        // stays dirty: if band 3 arrives first, bands 0 to 2 are created dirty too, but report
        // nothing until their own data comes.
        if (!m_bandDirty[i]) {
            continue;
        }
        double peak = 0.0;
        double level = 0.0;
        if (combineBand(b, peak, level)) {
            m_bandPeaks[i] = peak;
            m_bandLevels[i] = level;
            m_bandDirty[i] = false;
            m_owner->onBandLevelChanged(m_indexInOwner, b, time);
        }
    }
}

bool CLevelMeterListener::combineChannel(std::int32_t channel, double& peak, double& level) const
{
    peak = kFloorLevel;
    level = kFloorLevel;
    if (channel < 0 || channel >= static_cast<std::int32_t>(m_channelFresh.size()) ||
        !m_channelFresh[static_cast<std::size_t>(channel)] || m_owner == nullptr) {
        return false;
    }
    Combiner peaks(m_owner->comboModePeak);
    Combiner levels(m_owner->comboMode);
    const auto c = static_cast<std::size_t>(channel);
    // A row can be longer than the band arrays, for instance when a fixed count rejected a record
    // after its row had grown; the smaller size keeps both reads in range.
    const std::size_t bands = std::min(m_channelBandPeaks[c].size(), m_bandFresh.size());
    for (std::size_t b = 0; b < bands; ++b) {
        if (m_bandFresh[b]) {
            peaks.add(m_channelBandPeaks[c][b]);
            levels.add(m_channelBandLevels[c][b]);
        }
    }
    const bool hasPeak = peaks.result(peak);
    const bool hasLevel = levels.result(level);
    return hasPeak && hasLevel;
}

bool CLevelMeterListener::combineBand(std::int32_t band, double& peak, double& level) const
{
    peak = kFloorLevel;
    level = kFloorLevel;
    if (band < 0 || band >= static_cast<std::int32_t>(m_bandFresh.size()) ||
        !m_bandFresh[static_cast<std::size_t>(band)] || m_owner == nullptr) {
        return false;
    }
    Combiner peaks(m_owner->comboModePeak);
    Combiner levels(m_owner->comboMode);
    const auto b = static_cast<std::size_t>(band);
    for (std::size_t c = 0; c < m_channelFresh.size(); ++c) {
        // Rows are shorter for channels that have not had this band yet, and those are left out
        // instead of counting as zero.
        if (m_channelFresh[c] && m_channelBandPeaks[c].size() > b) {
            peaks.add(m_channelBandPeaks[c][b]);
            levels.add(m_channelBandLevels[c][b]);
        }
    }
    const bool hasPeak = peaks.result(peak);
    const bool hasLevel = levels.result(level);
    return hasPeak && hasLevel;
}

void CLevelMeterListener::onVizReset()
{
    if (m_frozen) {
        return;
    }
    m_bandCountFixed = false;
    // The flags drop before setChannelCount, which may call the owner; an owner reading back at
    // that point finds no channel fresh.
    std::fill(m_bandFresh.begin(), m_bandFresh.end(), false);
    std::fill(m_channelFresh.begin(), m_channelFresh.end(), false);
    if (m_channelList != nullptr) {
        setChannelCount(m_channelList->getValues().count());
    }
    setBandCount(m_bandCountSetting, false);
    std::fill(m_bandPeaks.begin(), m_bandPeaks.end(), kFloorLevel);
    std::fill(m_bandLevels.begin(), m_bandLevels.end(), kFloorLevel);
    // Bands that setBandCount has just added come in dirty, so the flags are cleared after it.
    std::fill(m_bandDirty.begin(), m_bandDirty.end(), false);
    std::fill(m_bandFresh.begin(), m_bandFresh.end(), false);
    for (std::size_t c = 0; c < m_channelBandPeaks.size(); ++c) {
        m_channelBandPeaks[c].clear();
        m_channelBandLevels[c].clear();
    }
    if (m_indexInOwner < 0 || m_owner == nullptr) {
        return;
    }
    if (m_rawMode) {
        // Position -1 stands for no single channel and tells the owner that the whole listener was
        // reset. The calls below use -1 the same way.
        m_owner->onRawVizData(m_indexInOwner, -1, 0.0, 0.0, 0.0);
        return;
    }
    m_owner->onChannelLevelChanged(m_indexInOwner, -1, 0.0);
    m_owner->onBandLevelChanged(m_indexInOwner, -1, -1.0);
    logOwnerError(m_owner->onLevelsChanged());
}

void CLevelMeterListener::setChannelCount(std::int32_t n)
{
    n = std::clamp(n, 0, kMaxChannels);
    // onVizData calls this for every record, so an unchanged count must return without disturbing
    // the owner.
    if (n == getChannelCount()) {
        return;
    }
    const auto size = static_cast<std::size_t>(n);
    m_channelFresh.resize(size, false);
    m_channelTimes.resize(size, 0.0);
    m_channelPeaks.resize(size, kFloorDb);
    m_channelLevels.resize(size, kFloorDb);
    m_channelBandPeaks.resize(size);
    m_channelBandLevels.resize(size);
    // The owner is told last, when all the arrays have the new size and can be read back together.
    if (m_owner != nullptr) {
        m_owner->onChannelCountChanged(m_indexInOwner);
    }
}

void CLevelMeterListener::setBandCount(std::int32_t n, bool fixed)
{
    n = std::clamp(n, 0, kMaxBands);
    const std::size_t old = m_bandDirty.size();
    const auto size = static_cast<std::size_t>(n);
    m_bandFresh.resize(size, false);
    m_bandTimes.resize(size, 0.0);
    m_bandLevels.resize(size, kFloorLevel);
    m_bandPeaks.resize(size, kFloorLevel);
    m_bandDirty.resize(size, true);
    for (std::size_t b = old; b < size; ++b) {
        m_bandDirty[b] = true;
    }
    // The count is kept as the setting so that a later reset returns to this size; the flag itself
    // holds only until that reset.
    if (fixed) {
        m_bandCountSetting = n;
        m_bandCountFixed = true;
    }
}

bool CLevelMeterListener::getChannelLevel(std::int32_t channel, bool peak, double& value) const
{
    if (channel == -1 || m_channelLevels.empty()) {
        value = toDb(kFloorLevel);
        return false;
    }
    if (channel < 0 || channel >= getChannelCount()) {
        return false;
    }
    const auto c = static_cast<std::size_t>(channel);
    // A channel that is no longer fresh still yields its last stored value, along with false. A
    // reset does not wipe these values, so a caller must heed the result.
    value = peak ? m_channelPeaks[c] : m_channelLevels[c];
    return m_channelFresh[c];
}

bool CLevelMeterListener::isChannelFresh(std::int32_t channel) const
{
    return channel >= 0 && channel < getChannelCount() && m_channelFresh[static_cast<std::size_t>(channel)];
}

bool CLevelMeterListener::isBandFresh(std::int32_t band) const
{
    return band >= 0 && band < getBandCount() && m_bandFresh[static_cast<std::size_t>(band)];
}

void CLevelMeterListener::setFrozen(bool frozen)
{
    if (frozen == m_frozen) {
        return;
    }
    // The flag changes before the reset, because onVizReset returns at once while frozen.
    m_frozen = frozen;
    if (!frozen) {
        onVizReset();
    }
}

CError* CLevelMeterListener::onUpdateTimer()
{
    if (m_inactiveTimeout < 0.01) {
        return nullptr;
    }
    CVizExchange* exchange = m_vizExchange.resolve();
    // While the exchange reports no activity nothing expires, so the last levels stay.
    if (exchange == nullptr || !exchange->isVizActive()) {
        return nullptr;
    }
    const double now = nowSeconds();
    bool bandExpired = false;
    bool bandFresh = false;
    for (std::size_t b = 0; b < m_bandFresh.size(); ++b) {
        if (m_bandFresh[b] && now - m_bandTimes[b] >= m_inactiveTimeout) {
            m_bandFresh[b] = false;
            bandExpired = true;
        }
        bandFresh = bandFresh || m_bandFresh[b];
    }
    // Reported only on the tick when the last fresh band runs out: later ticks find nothing newly
    // expired, and while another band is fresh the owner is not told.
    if (bandExpired && !bandFresh && m_indexInOwner >= 0 && m_owner != nullptr) {
        m_owner->onBandLevelChanged(m_indexInOwner, -1, -1.0);
        if (CError* err = m_owner->onLevelsChanged()) {
            return makeError(err, kCLevelMeterListenerSourcePath, __LINE__, getFullName());
        }
    }
    bool channelExpired = false;
    bool channelFresh = false;
    for (std::size_t c = 0; c < m_channelFresh.size(); ++c) {
        if (m_channelFresh[c] && now - m_channelTimes[c] >= m_inactiveTimeout) {
            m_channelFresh[c] = false;
            channelExpired = true;
        }
        channelFresh = channelFresh || m_channelFresh[c];
    }
    // Once the last channel has run out, the full reset also clears the stored table and returns
    // to the preset band count.
    if (channelExpired && !channelFresh) {
        onVizReset();
    }
    return nullptr;
}

CError* CLevelMeterListener::onGroupPerChannelListUpdate()
{
    CValueList* list = m_groupPerChannelList.resolve();
    if (list == nullptr || m_owner == nullptr) {
        return nullptr;
    }
    m_groupPerChannel.clear();
    const CStringList& values = list->getValues();
    for (std::int32_t i = 0; i < values.count(); ++i) {
        const std::int32_t g = values[i]->toInt(-1);
        if (g >= 0) {
            m_groupPerChannel.push_back(g);
        }
    }
    // The owner is told after the new list is complete, since it can read it through
    // getGroupPerChannel in this call.
    m_owner->onGroupPerChannelChanged();
    // The same rule as the group filter in onVizData: when all channels are shown, those of other
    // groups stay fresh.
    if (!m_ignoreAllChannelMeters && m_owner->isShowAllChannels()) {
        return nullptr;
    }
    std::int32_t group = 0;
    if (!currentGroup(group)) {
        return nullptr;
    }
    bool cleared = false;
    const std::size_t n = std::min(m_channelFresh.size(), m_groupPerChannel.size());
    for (std::size_t c = 0; c < n; ++c) {
        // Removes levels left from another group at once instead of waiting for the timeout. With
        // groups 0, 0, 1 and group 1 selected, channels 0 and 1 lose their flag and channel 2
        // keeps it.
        if (m_groupPerChannel[c] != group && m_channelFresh[c]) {
            m_channelFresh[c] = false;
            cleared = true;
        }
    }
    if (cleared && m_indexInOwner >= 0) {
        m_owner->onBandLevelChanged(m_indexInOwner, -1, 0.0);
    }
    return nullptr;
}

} // namespace kep

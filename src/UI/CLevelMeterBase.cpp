/*
 * Links level-measuring listeners to the texts, thresholds and combined values of a meter view.
 * init reads the options and prepares the links, then initChilds gathers the listeners and passes
 * them the first band or channel count. After that, parameter, group and freeze events update the
 * listeners or the thresholds, while onLevelsChanged turns their levels into one text per channel
 * and two summary attributes. The first listener is the one that supplies groups, texts and sums;
 * the others only receive counts and the frozen state.
 */
#include "UI/CLevelMeterBase.h"

#include "Core/CError.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/FloatFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace kep {

namespace {
constexpr const char* kCLevelMeterBaseSourcePath = "UI/CLevelMeterBase";

// "-" followed only by zeros and points, such as "-0.00".
bool isNegativeZeroText(const char* text) noexcept
{
    if (text[0] != '-' || text[1] == '\0') {
        return false;
    }
    for (const char* p = text + 1; *p != '\0'; ++p) {
        if (*p != '0' && *p != '.') {
            return false;
        }
    }
    return true;
}
} // namespace

void CLevelMeterBase::describeClass(CObjectClassInfo& info)
{
    CView::describeClass(info);
    info.addAttr<&CLevelMeterBase::attrAcceptSingleBand>("accept-single-band");
    info.addEvent<&CLevelMeterBase::onFreeze>("freeze");
    info.addEvent<&CLevelMeterBase::onGroupChange>("group-change");
}

bool CLevelMeterBase::isSafeLevelFormat(const char* format) noexcept
{
    return isSingleFloatFormat(format);
}

CError* CLevelMeterBase::init()
{
    if (CError* err = CView::init()) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    m_groupSelector.init(this, emptyString, emptyString, nullptr, CString("group-selector"));
    // A missing selector is reported only when the attribute names one, as a meter may do without;
    // currentGroup then gives 0.
    m_groupSelector.setLogMissing(!getAttrString("group-selector").isEmpty());
    m_groupSelector.listen(CString("group-change"), CString("group-change"));
    acceptSingleBand = getAttrInt("accept-single-band");
    m_isAlwaysShowAllChannels = getAttrBool("is-always-show-all-channels");
    m_isExportPeaks = getAttrBool("is-export-peaks");
    m_isInverted = getAttrBool("is-inverted");
    m_isMultibandDisplay = getAttrBool("is-multiband-display");
    m_isRawData = getAttrBool("is-raw-data");
    m_isSurroundCombo = getAttrBool("is-surround-combo");
    // Starts from the fixed option; the parameter can change it later only when that option is
    // off.
    showAllChannels = m_isAlwaysShowAllChannels;
    m_hasThresholdBridge = !getAttrString("threshold-bridge").isEmpty();
    m_isThresholdInverse = getAttrBool("is-threshold-inverse");
    m_isZerobase = getAttrBool("is-zerobase");
    // The format comes from data and is applied to a double: anything but one floating conversion
    // could read an argument that is not there or write past the text buffer.
    const CString& format = getAttrString("out-format");
    const CString narrow = CString::initNarrowCopy(format);
    // An empty or refused format falls back to the default, so formatLevel can use m_outFormat
    // without checking it again.
    m_outFormat = !format.isEmpty() && isSafeLevelFormat(narrow.data8()) ? narrow.data8() : kDefaultOutFormat;
    m_outValueList.init(this, emptyString, emptyString, nullptr, CString("out-value-list"));
    return nullptr;
}

CError* CLevelMeterBase::initChilds()
{
    if (CError* err = CView::initChilds()) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    // Must come before the steps below, which rely on the listener list and the linked parameters.
    if (CError* err = initListeners(this)) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    if (getAttrBool("use-channel-routing")) {
        CValueList* names = nullptr;
        // The object found is not used here: the lookup lets a failure stop the initialisation,
        // while m_channelNames is resolved again when levels are combined.
        if (CError* err = findObjectByAttr(names, CString("audio-channels-names"), true)) {
            return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
        }
        m_channelNames.init(this, emptyString, emptyString, nullptr, CString("audio-channels-names"));
    }
    updateThreshold();
    if (listeners.empty()) {
        return makeError(nullptr, kCLevelMeterBaseSourcePath, __LINE__, getFullName(),
                         "@kepstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
    }
    // Replays the parameter as if it had just changed, so the listeners get their first count
    // without waiting for an edit.
    if (m_uiParamCorrFreqs != nullptr) {
        if (CError* err = onUIParamChanged(m_uiParamCorrFreqs, 0, 0)) {
            return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
        }
    }
    return nullptr;
}

// Switches off the control that froze the meter while the view is still attached. This path cannot
// return an error, so a failure is logged and freed and detaching goes on.
void CLevelMeterBase::detach()
{
    if (CObject* source = m_freezeSource.resolve()) {
        if (CError* err = source->setAttrInt(CString("is-active"), 0, true)) {
            logErrors(err);
            freeError(err);
        }
    }
    CView::detach();
}

void CLevelMeterBase::removeChild(CObject* child)
{
    // These are plain pointers to children, so each must be cleared when its child leaves, or a
    // later update would read through it.
    for (CUIParam** linked :
         {&m_uiParamCorrFreqs, &m_uiParamShowAllChannels, &m_uiParamThreshold, &m_uiParamThresholdEnabled}) {
        if (*linked != nullptr && static_cast<CObject*>(*linked) == child) {
            *linked = nullptr;
        }
    }
    // Listeners keep their index; one that goes away only stops being asked.
    std::replace(listeners.begin(), listeners.end(), dynamic_cast<CLevelMeterListener*>(child),
                 static_cast<CLevelMeterListener*>(nullptr));
    // Only trailing gaps are dropped, which keeps the remaining indices valid: from A, B, C,
    // removing B leaves A, null, C, and removing C then leaves just A. A child that is no listener
    // casts to null, and the replacement changes nothing.
    while (!listeners.empty() && listeners.back() == nullptr) {
        listeners.pop_back();
    }
    CView::removeChild(child);
}

// Remembers the parameters this meter reacts to; onUIParamChanged later tells them apart by
// pointer. Other names are ignored, and a second parameter of the same name replaces the first.
void CLevelMeterBase::onUIParamRegistered(CUIParam* param)
{
    const CString name = param->getName();
    if (name.equals("ui-param-corr-freqs")) {
        m_uiParamCorrFreqs = param;
    } else if (name.equals("ui-param-show-all-channels")) {
        m_uiParamShowAllChannels = param;
    } else if (name.equals("ui-param-threshold")) {
        m_uiParamThreshold = param;
    } else if (name.equals("ui-param-threshold-enabled")) {
        m_uiParamThresholdEnabled = param;
    }
}

CError* CLevelMeterBase::onUIParamChanged(CUIParam* param, std::int32_t, std::int32_t)
{
    if (param == nullptr) {
        return nullptr;
    }
    if (param == m_uiParamCorrFreqs) {
        // The number of elements is a band count for a multiband display and a channel count
        // otherwise.
        const std::int32_t n = param->getElementCount(-1);
        for (CLevelMeterListener* listener : listeners) {
            if (listener == nullptr) {
                continue;
            }
            if (isMultibandDisplay()) {
                listener->setBandCount(n, true);
            } else {
                listener->setChannelCount(n);
            }
        }
        // Read only after the listeners have the new count, because the thresholds follow the
        // first listener's channel groups.
        updateThreshold();
    } else if (param == m_uiParamShowAllChannels) {
        if (!m_isAlwaysShowAllChannels) {
            showAllChannels = param->getPlainValue(0, -1)[0] >= 0.5;
        }
    } else if (param == m_uiParamThreshold || param == m_uiParamThresholdEnabled) {
        updateThreshold();
    }
    return nullptr;
}

CError* CLevelMeterBase::attrAcceptSingleBand(const CAttrValue& value)
{
    acceptSingleBand = value.getInt();
    // With no listeners yet, the update returns at once, so the attribute may arrive before
    // initChilds.
    updateThreshold();
    return nullptr;
}

std::int32_t CLevelMeterBase::currentGroup()
{
    CParamGroupSelector* selector = m_groupSelector.resolve();
    return selector != nullptr ? selector->getGroup() : 0;
}

CError* CLevelMeterBase::onFreeze(CAttrMap& args)
{
    // Keeps a link to the sender so that a group change or detach can switch it off later.
    m_freezeSource.init(this, args.getString("source"));
    // The flag is inverted: state true thaws the meter, false or a missing state freezes it.
    m_isFrozen = !args.getBool("state", false);
    for (CLevelMeterListener* listener : listeners) {
        if (listener != nullptr) {
            listener->setFrozen(m_isFrozen);
        }
    }
    return nullptr;
}

// A new group ends any freeze: the control that caused it is switched off, the listeners resume,
// and the thresholds are read again for the new group.
CError* CLevelMeterBase::onGroupChange()
{
    if (CObject* source = m_freezeSource.resolve()) {
        if (CError* err = source->setAttrInt(CString("is-active"), 0, true)) {
            return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
        }
    }
    m_isFrozen = false;
    for (CLevelMeterListener* listener : listeners) {
        if (listener != nullptr) {
            listener->setFrozen(false);
        }
    }
    updateThreshold();
    return nullptr;
}

// Rebuilds the thresholds from the parameter, one for each channel of the first listener that has
// a group. The old ones are cleared first, so a disabled or missing threshold parameter leaves the
// list empty and the repaint shows none.
void CLevelMeterBase::updateThreshold()
{
    if (!m_hasThresholdBridge || listeners.empty() || listeners.front() == nullptr) {
        return;
    }
    m_thresholds.clear();
    invalidate();
    // A negative acceptSingleBand selects no band of its own, so element 0 is read.
    const std::int32_t element = std::max(acceptSingleBand, 0);
    if (m_uiParamThresholdEnabled != nullptr && m_uiParamThresholdEnabled->getPlainValue(element, -1)[0] < 0.5) {
        return;
    }
    // Without its UI parameter there is no threshold to read.
    if (m_uiParamThreshold == nullptr) {
        return;
    }
    m_thresholdPosition = 0;
    const std::int32_t current = currentGroup();
    const CParamBridge* bridge = m_uiParamThreshold->getBridge();
    // When the parameter's bridge serves a single group, the current group does not pick a
    // position, which stays 0.
    const bool singleGroup = m_uiParamThreshold->isActive() && bridge != nullptr && bridge->isSingleGroup();
    std::int32_t index = 0;
    for (const std::int32_t group : listeners.front()->getGroupPerChannel()) {
        if (group < 0) {
            // Channels without a group take no slot, so index can lag behind the channel number:
            // groups 0, -1, 1 fill slots 0 and 1.
            continue;
        }
        bool ok = false;
        double threshold = parseDouble(m_uiParamThreshold->getValueText(element, 0, group, 0), &ok);
        if (!ok) {
            threshold = 0.0;
        }
        m_thresholds[index] = m_isThresholdInverse ? -threshold : threshold;
        // If several channels belong to the current group, the last of them sets the position.
        if (group == current && !singleGroup) {
            m_thresholdPosition = index;
        }
        ++index;
    }
}

std::string CLevelMeterBase::formatLevel(double db) const
{
    // The negated comparison also sends NaN to "-inf".
    if (!(db >= kInfinityDb)) {
        return "-inf";
    }
    char text[32];
    // The format was checked in init to hold exactly one floating conversion.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(text, sizeof text, m_outFormat.c_str(), db);
#pragma GCC diagnostic pop
    // Drops the sign of a value that rounds to zero: -0.004 with two decimals prints as "-0.00"
    // and is returned as "0.00".
    return isNegativeZeroText(text) ? std::string(text + 1) : std::string(text);
}

// Publishes one text per channel in channel order, so a channel without data still gets an empty
// entry and the later ones keep their places. Does nothing without an output list or a first
// listener.
CError* CLevelMeterBase::updateTexts()
{
    CValueList* out = m_outValueList.resolve();
    if (out == nullptr || listeners.empty() || listeners.front() == nullptr) {
        return nullptr;
    }
    const CLevelMeterListener* listener = listeners.front();
    const std::vector<std::int32_t>& groups = listener->getGroupPerChannel();
    const auto groupCount = static_cast<std::int32_t>(groups.size());
    const std::int32_t m = listener->getChannelCount();
    CStringList texts;
    for (std::int32_t i = 0; i < m; ++i) {
        double value = CLevelMeterListener::kFloorDb;
        bool fresh = listener->getChannelLevel(i, m_isExportPeaks, value);
        if (!fresh) {
            // A channel without data of its own shows the first fresh channel of its group.
            if (i < groupCount) {
                for (std::int32_t j = 0; j < m && j < groupCount && !fresh; ++j) {
                    // With groups 0, 0, 1, a silent channel 1 borrows from channel 0, but channel
                    // 2 has no partner and stays empty.
                    if (j != i && groups[static_cast<std::size_t>(j)] == groups[static_cast<std::size_t>(i)]) {
                        fresh = listener->getChannelLevel(j, m_isExportPeaks, value);
                    }
                }
            }
        }
        addText(texts, fresh ? formatLevel(value).c_str() : "");
    }
    if (CError* err = out->setValues(texts)) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

// Refreshes the channel texts, then combines the first listener's channels into one peak and one
// value. Channels that combineChannel rejects count neither in the sum nor in the divisor.
CError* CLevelMeterBase::onLevelsChanged()
{
    if (CError* err = updateTexts()) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    double peak = 0.0;
    double sum = 0.0;
    std::int32_t counted = 0;
    const CLevelMeterListener* listener = listeners.empty() ? nullptr : listeners.front();
    const CValueList* names = m_isSurroundCombo ? m_channelNames.resolve() : nullptr;
    const std::int32_t m = listener != nullptr ? listener->getChannelCount() : 0;
    for (std::int32_t j = 0; j < m; ++j) {
        double weight = 1.0;
        if (names != nullptr) {
            // Lower-cased, so the case of the names does not matter. A channel beyond the end of
            // the list gets an empty name and counts with weight 1.
            const CString name =
                j < names->count() ? CString::initLowerCase(*names->getValues()[j]) : CString();
            if (name.equals("lfe")) {
                continue;
            }
            if (name.equals("ls") || name.equals("rs")) {
                weight = kSurroundWeight;
            }
        }
        double channelPeak = 0.0;
        double channelLevel = 0.0;
        if (!listener->combineChannel(j, channelPeak, channelLevel)) {
            continue;
        }
        // The first counted channel always sets the peak; starting from 0.0 alone, the minimum
        // mode could not pick a larger value.
        if (counted == 0 || (comboModePeak == kComboMin ? channelPeak < peak : channelPeak > peak)) {
            peak = channelPeak;
        }
        // RMS sums weighted squares, the other modes plain levels. For 0.3 and 0.4 at weight 1,
        // RMS gives sqrt(0.25 / 2), about 0.354, and the mean is 0.35. The divisor is the channel
        // count, not the sum of weights.
        sum += comboMode == kComboRms ? channelLevel * channelLevel * weight : channelLevel;
        ++counted;
    }
    double value = 0.0;
    if (counted > 0) {
        value = sum / counted;
        if (comboMode == kComboRms) {
            value = std::sqrt(value);
        }
    } else {
        peak = 0.0;
    }
    // Combining is done on the levels as delivered; conversion to decibels comes last, and raw
    // data skips it.
    m_sumPeak = isRawData() ? peak : CLevelMeterListener::toDb(peak);
    m_sumValue = isRawData() ? value : CLevelMeterListener::toDb(value);
    if (CError* err = setAttribute(CString("sum-peak"), CString(formatLevel(m_sumPeak).c_str()), true)) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    if (CError* err = setAttribute(CString("sum-value"), CString(formatLevel(m_sumValue).c_str()), true)) {
        return makeError(err, kCLevelMeterBaseSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep

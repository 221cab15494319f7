/*
 * Judges from the stored numbers and labels alone whether a routing still fits a default pattern,
 * and if it does, rewrites it for the host's present channels. resolve has to run first, because
 * it fills the options and entry pointers that refresh and importLabels work from. refresh locks
 * the parameters, copies group 0 of each into a Tables, asks isDefault, and writes what
 * makeDefault returns through the locks it already holds. No flag records a user's edit, so
 * isDefault and makeDefault must change together: a written pattern that isDefault rejects would
 * block the refreshes that follow.
 */
#include "Audio/CAudioRoutingParams.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"

#include <array>
#include <cmath>

namespace kep {

namespace {

// The group labels a default routing may carry: the first group's, and "n", "Gn" or "G-n" for the
// groups n = 2 to 8.
constexpr const char* kFirstGroupLabels[] = {"1", "G1", "G-1", "MONO", "STEREO", "ALL CH", "MULTI"};
constexpr std::int32_t kGroupLabelCount = 8;

double at(const CArray<double>& table, std::int32_t j)
{
    // The values isDefault expects are 0 or above, so an element missing from a short table cannot
    // pass for an expected one. In the mute table it counts as muted, being different from 0.
    return j < table.count() ? table[j] : -1.0;
}

bool isGroupLabel(const CString& text, std::int32_t n)
{
    // For n = 3 the texts "3", "G3" and "G-3" match. The comparison is exact, so any other
    // spelling counts as a label of the user's.
    const CString number = CString::initInt(n);
    CString g("G");
    g.append(number);
    CString gDash("G-");
    gDash.append(number);
    return text == number || text == g || text == gDash;
}

bool hasType(const CAudioParamEntry* entry, std::int32_t dataType)
{
    // An entry without info counts as the wrong kind, which makes refresh and importLabels leave
    // it alone.
    return entry != nullptr && entry->getInfo() != nullptr && entry->getInfo()->format.dataType == dataType;
}

// Group 0 of a numeric parameter, rounded half away from zero.
void readNumbers(const CAudioParamEntry* entry, CArray<double>& out)
{
    out.clear();
    const CAudioParamStorage& values = entry->getValues();
    // An unformatted, empty or keyed parameter leaves out empty, and at then reads -1 for each of
    // its elements.
    if (!values.isFormatted() || values.getGroupCount() < 1 || values.getFormat().isKeyed()) {
        return;
    }
    const std::int32_t width = values.getFormat().valuesPerElement();
    const double* v = values.getValues(0);
    for (std::int32_t j = 0; j < values.getElementCount(0); ++j) {
        // Elements lie width values apart and the first value of each is taken. Rounding matters
        // because isDefault compares exactly: a stored 1.9999 has to count as 2.
        out.add(std::round(v[static_cast<std::int64_t>(j) * width]));
    }
}

std::int32_t elementCount(const CAudioParamEntry* entry)
{
    const CAudioParamStorage& values = entry->getValues();
    return values.isFormatted() && values.getGroupCount() > 0 ? values.getElementCount(0) : 0;
}

// Group 0 of entry becomes exactly the count values (one change); keyed values name items of data.
void writeGroup(CAudioParamEntry* entry, const double* values, std::int32_t count, const CAudioParamData* data,
                void* source, CAudioParamLock& lock, CAudioParamChangeContext& context)
{
    CAudioParamChange change;
    change.group = 0;
    change.elementCount = count;
    change.isReplacing = true;
    change.source = source;
    change.format = entry->getInfo()->format;
    // The change points at the caller's values and data, so both must live until applyChange
    // returns. lock must be the one that already holds this entry.
    change.values = values;
    change.data = data;
    entry->applyChange(change, &lock, context);
}

void writeNumbers(CAudioParamEntry* entry, const CArray<double>& values, void* source, CAudioParamLock& lock,
                  CAudioParamChangeContext& context)
{
    writeGroup(entry, values.data(), values.count(), nullptr, source, lock, context);
}

template <typename Texts>
void writeTexts(CAudioParamEntry* entry, const Texts& texts, void* source, CAudioParamLock& lock,
                CAudioParamChangeContext& context)
{
    // A text travels as a key into data, in the order of texts. data and keys are locals that last
    // until writeGroup has returned.
    CAudioParamData data;
    CArray<double> keys;
    for (const CString* text : texts) {
        keys.add(data.addString(*text));
    }
    writeGroup(entry, keys.data(), keys.count(), &data, source, lock, context);
}

// The host's names in label order: the input names, then the side-chain names.
CArray<const CString*> hostNames(const CStringList& inputNames, const CStringList& sidechainNames)
{
    // The array holds pointers into the two lists, so it is valid while those lists live
    // unchanged.
    CArray<const CString*> names;
    for (const CString* name : inputNames) {
        names.add(name);
    }
    for (const CString* name : sidechainNames) {
        names.add(name);
    }
    return names;
}

} // namespace

void CAudioRoutingParams::resolve(CAudioParamCollector& collector, const Options& options)
{
    m_options = options;
    // Mid-side is masked here so that the stored option agrees with the pointers fetched below:
    // ms-pairs is looked up in the routing branch alone, and refresh tests useMidSide without
    // looking at useRouting again.
    m_options.useMidSide = options.useRouting && options.useMidSide;
    const auto get = [&collector](const char* name) {
        CString full(kParamPrefix);
        full.appendText(name);
        return collector.getParam(full);
    };
    // The side-chain parameters are fetched without useRouting too, for the getters; refresh then
    // leaves them as they are. Entries the options do not ask for stay null.
    if (m_options.useSidechain) {
        m_sidechain = get("sidechain");
        m_sidechainMute = get("sidechain-mute");
    }
    if (m_options.useRouting) {
        m_inChannelNames = get("in-channel-names");
        m_groupNames = get("group-names");
        m_inRouting = get("in-routing");
        m_grouping = get("grouping");
        m_outRouting = get("out-routing");
        if (m_options.useMidSide) {
            m_msPairs = get("ms-pairs");
        }
    }
}

bool CAudioRoutingParams::isDefault(const Options& options, const Tables& tables, bool channelNamesKnown)
{
    const std::int32_t c = options.channelCount;
    if (options.useMidSide) {
        for (std::int32_t j = 0; j < c; ++j) {
            // A default routing has no mid-side pairs. As each channel must read 0 here, refresh
            // has no need to write ms-pairs afterwards.
            if (at(tables.msPairs, j) != 0.0) {
                return false;
            }
        }
    }

    const auto groupName = [&tables](std::int32_t i) {
        return i < tables.groupNames.count() ? *tables.groupNames[i] : CString();
    };
    bool firstKnown = false;
    for (const char* label : kFirstGroupLabels) {
        firstKnown = firstKnown || groupName(0) == label;
    }
    if (!firstKnown) {
        return false;
    }
    for (std::int32_t n = 2; n <= kGroupLabelCount; ++n) {
        if (!isGroupLabel(groupName(n - 1), n)) {
            return false;
        }
    }

    // The muted side-chain channels: their number, the first and the last.
    std::int32_t muted = 0;
    std::int32_t lo = -1;
    std::int32_t hi = -1;
    if (options.useSidechain) {
        for (std::int32_t j = 0; j < c; ++j) {
            if (at(tables.sidechainMute, j) != 0.0) {
                ++muted;
                lo = lo < 0 ? j : lo;
                hi = j;
            }
        }
        if (muted > 0) {
            // The muted channels must form one unbroken run. Mutes 0 0 1 1 give lo 2, hi 3 and
            // muted 2, and 3 - 2 + 1 = 2 passes; 0 1 0 1 gives a span of 3 for 2 muted channels
            // and fails.
            if (hi - lo + 1 != muted || !channelNamesKnown) {
                return false;
            }
        } else {
            for (std::int32_t j = 0; j < c; ++j) {
                // With nothing muted, each channel must be its own key input, the pattern
                // makeDefault writes when it sets up no side-chain.
                if (at(tables.sidechain, j) != j) {
                    return false;
                }
            }
        }
    }

    // Inputs count up from 1 until the first unused one; outputs follow their inputs, except the
    // muted side-chain channels, which may have none.
    double expected = 1.0;
    std::int32_t firstUnused = -1;
    for (std::int32_t j = 0; j < c; ++j) {
        const double in = at(tables.inRouting, j);
        if (in != expected) {
            if (in != 0.0) {
                return false;
            }
            // From the first 0 on, expected stays 0, so a later non-zero input fails: 1 2 0 0
            // passes with firstUnused 2, while 1 2 0 4 does not.
            expected = 0.0;
            firstUnused = firstUnused < 0 ? j : firstUnused;
        }
        const double out = at(tables.outRouting, j);
        if (out != in && !(muted > 0 && lo <= j && j <= hi && out == 0.0)) {
            return false;
        }
        if (expected != 0.0) {
            expected += 1.0;
        }
    }

    const std::int32_t used = firstUnused >= 0 ? firstUnused : c;
    for (std::int32_t j = 0; j < c; ++j) {
        // Used channels share group 0 and the rest are paired by index. With 3 used of 8, the
        // grouping must be 0 0 0 1 2 2 3 3.
        if (at(tables.grouping, j) != (j < used ? 0 : j / 2)) {
            return false;
        }
    }

    if (options.useSidechain && muted > 0) {
        // The muted run has to end at the last used channel: with 4 used and 2 muted it must start
        // at 2. This also keeps lo to hi inside the used channels.
        if (lo != used - muted) {
            return false;
        }
        for (std::int32_t j = lo; j <= hi; ++j) {
            if (at(tables.sidechain, j) != j) {
                return false;
            }
        }
        for (std::int32_t k = 0; k < lo; ++k) {
            // One side-chain channel keys all main channels. Several are handed out in order, and
            // main channels left over key themselves: lo = 4 and muted = 2 expect 4 5 2 3 for
            // channels 0 to 3.
            const std::int32_t want = muted == 1 ? lo : k < muted ? k + lo : k;
            if (at(tables.sidechain, k) != want) {
                return false;
            }
        }
    }
    return true;
}

void CAudioRoutingParams::makeDefault(const Options& options, std::int32_t inputs, std::int32_t sidechains,
                                      bool channelNamesKnown, Tables& tables)
{
    const std::int32_t c = options.channelCount;
    const std::int32_t total = inputs + sidechains;

    tables.groupNames.clear();
    // The name must be one of kFirstGroupLabels, and the "G-n" labels below must pass
    // isGroupLabel, or the next refresh would take these defaults for a user's routing.
    tables.groupNames.add(CString(inputs == 1 ? "MONO" : inputs == 2 ? "STEREO" : "MULTI"));
    for (std::int32_t n = 2; n <= kGroupLabelCount; ++n) {
        CString label("G-");
        label.append(CString::initInt(n));
        tables.groupNames.add(label);
    }

    tables.inRouting.clear();
    for (std::int32_t j = 0; j < c; ++j) {
        tables.inRouting.add(j < total ? j + 1 : 0);
    }

    // The side-chain channels follow the main inputs and are muted on the output; the main
    // channels take the side-chain as their key input.
    std::int32_t rangeLo = -1;
    std::int32_t rangeHi = -1;
    tables.sidechain.clear();
    tables.sidechainMute.clear();
    if (options.useSidechain) {
        if (channelNamesKnown && sidechains > 0 && inputs < c) {
            // k is the end of the used channels, cut to the table length, and h is the number of
            // side-chain channels that fit, less one. With 6 inputs, 4 side-chains and c = 8: k =
            // 8, hi = 7, h = 1.
            const std::int32_t k = total < c ? total : c;
            const std::int32_t hi = k - 1;
            const std::int32_t h = hi - inputs;
            for (std::int32_t j = 0; j < c; ++j) {
                std::int32_t key = 0;
                if (j < inputs) {
                    // With 2 inputs and 2 side-chain channels, hi is 3 and h is 1, so channels 0
                    // and 1 get keys 2 and 3. With one side-chain channel hi equals inputs, and
                    // each main channel gets that key.
                    key = hi == inputs ? inputs : j > h ? j : inputs + j;
                } else if (j < k) {
                    key = j;
                }
                tables.sidechain.add(key);
                tables.sidechainMute.add(inputs <= j && j < k ? 1 : 0);
            }
            rangeLo = inputs;
            rangeHi = hi;
        } else {
            for (std::int32_t j = 0; j < c; ++j) {
                tables.sidechain.add(j);
                tables.sidechainMute.add(0);
            }
        }
    }

    tables.outRouting.clear();
    tables.grouping.clear();
    for (std::int32_t j = 0; j < c; ++j) {
        // Without a side-chain range both bounds are -1, which no j falls into. With 2 inputs and
        // 2 side-chains the outputs are 1 2 0 0, while all four channels stay in group 0.
        const bool unused = j >= total || (rangeLo <= j && j <= rangeHi);
        tables.outRouting.add(unused ? 0 : j + 1);
        tables.grouping.add(j < total ? 0 : j / 2);
    }
}

void CAudioRoutingParams::refresh(const CStringList& inputNames, const CStringList& sidechainNames,
                                  bool channelNamesKnown, void* source, CAudioParamUndoRecorder* undo,
                                  CAudioParamChangeList* changes)
{
    if (!m_options.useRouting) {
        return;
    }
    // Every parameter the options ask for, locked in the fixed order and checked for its kind.
    struct Use {
        CAudioParamEntry* entry;
        std::int32_t dataType;
        bool wanted;
    };
    // The position in this array is both the locking order and the index into locks that the
    // writes below use, so a reordering here has to be carried through to them.
    const std::array<Use, 8> uses{{{m_inChannelNames, kParamDataString, true},
                                   {m_groupNames, kParamDataString, true},
                                   {m_inRouting, kParamDataFloat, true},
                                   {m_grouping, kParamDataFloat, true},
                                   {m_outRouting, kParamDataFloat, true},
                                   {m_msPairs, kParamDataFloat, m_options.useMidSide},
                                   {m_sidechain, kParamDataFloat, m_options.useSidechain},
                                   {m_sidechainMute, kParamDataFloat, m_options.useSidechain}}};
    std::array<CAudioParamLock, 8> locks;
    for (std::size_t i = 0; i < uses.size(); ++i) {
        if (!uses[i].wanted) {
            continue;
        }
        // Leaving from inside the loop is harmless to the parameters: nothing is written before
        // all wanted entries are locked and checked.
        if (uses[i].entry == nullptr) {
            return;
        }
        locks[i].lock(uses[i].entry, nullptr);
        if (!hasType(uses[i].entry, uses[i].dataType)) {
            return;
        }
    }

    Tables tables;
    for (std::int32_t i = 0; i < kGroupLabelCount; ++i) {
        tables.groupNames.add(m_groupNames->getString(0, i));
    }
    // getString falls back to the default row: a group label the parameter does not have reads empty.
    for (std::int32_t i = elementCount(m_groupNames); i < kGroupLabelCount; ++i) {
        *tables.groupNames[i] = CString();
    }
    readNumbers(m_inRouting, tables.inRouting);
    readNumbers(m_outRouting, tables.outRouting);
    readNumbers(m_grouping, tables.grouping);
    if (m_options.useMidSide) {
        readNumbers(m_msPairs, tables.msPairs);
    }
    if (m_options.useSidechain) {
        readNumbers(m_sidechain, tables.sidechain);
        readNumbers(m_sidechainMute, tables.sidechainMute);
    }
    if (!isDefault(m_options, tables, channelNamesKnown) || inputNames.count() == 0) {
        return;
    }

    // The locks taken for reading are still held, so the routing just judged to be a default one
    // is the one that gets overwritten.
    Tables defaults;
    makeDefault(m_options, inputNames.count(), sidechainNames.count(), channelNamesKnown, defaults);
    CAudioParamChangeContext context;
    context.undo = undo;
    context.changeList = changes;
    writeTexts(m_inChannelNames, hostNames(inputNames, sidechainNames), source, locks[0], context);
    writeTexts(m_groupNames, defaults.groupNames, source, locks[1], context);
    writeNumbers(m_inRouting, defaults.inRouting, source, locks[2], context);
    if (m_options.useSidechain) {
        writeNumbers(m_sidechain, defaults.sidechain, source, locks[6], context);
        writeNumbers(m_sidechainMute, defaults.sidechainMute, source, locks[7], context);
    }
    writeNumbers(m_outRouting, defaults.outRouting, source, locks[4], context);
    writeNumbers(m_grouping, defaults.grouping, source, locks[3], context);
    // The locks are released in reverse order as the array ends.
}

bool CAudioRoutingParams::importLabels(const CStringList& inputNames, const CStringList& sidechainNames, void* source,
                                       CAudioParamUndoRecorder* step)
{
    if (m_inChannelNames == nullptr) {
        return false;
    }
    CAudioParamLock lock(m_inChannelNames, nullptr);
    if (!hasType(m_inChannelNames, kParamDataString)) {
        return false;
    }
    const CArray<const CString*> names = hostNames(inputNames, sidechainNames);
    // The counts are compared first, so that a shorter or longer label list differs even when the
    // texts both have agree. An equal list returns false, and step receives nothing.
    bool differs = elementCount(m_inChannelNames) != names.count();
    for (std::int32_t k = 0; k < names.count() && !differs; ++k) {
        differs = m_inChannelNames->getString(0, k) != *names[k];
    }
    if (!differs) {
        return false;
    }
    CAudioParamChangeContext context;
    context.undo = step;
    writeTexts(m_inChannelNames, names, source, lock, context);
    return true;
}

} // namespace kep

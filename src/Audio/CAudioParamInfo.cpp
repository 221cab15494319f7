/*
 * Writes a parameter's description to a stream, reads it back, and builds parts of it from
 * definition texts. Saving and loading mirror each other field by field, so the order of the calls
 * is the data format itself. Converter paths have to be turned into converters before the range
 * texts are parsed, because those converters parse the numbers; load instead takes ranges as
 * stored doubles and only resolves the paths. State names come from inline text or from a stored
 * preset list, and both ways fill the long and short name lists in step. The two switch lookups at
 * the end only read.
 */
#include "Audio/CAudioParamInfo.h"

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioPresetBank.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"

#include <cmath>

namespace kep {

namespace {

// A value this close to the switch value, absolutely or relative to it, carries its name.
constexpr double kSwitchTolerance = 0.005;

} // namespace


namespace {

constexpr const char* kCAudioParamInfoSourcePath = "Audio/CAudioParamInfo";

// Bytes that one record takes at least in the data set: a component (empty path, two doubles), a
// state (two empty strings), a switch (a double, an empty string).
constexpr std::int64_t kComponentRecordBytes = 4 + 8 + 8;
// An empty string counts as 4 bytes here, so a count of 10 states needs at least 80 more bytes in
// the stream.
constexpr std::int64_t kStateRecordBytes = 4 + 4;
constexpr std::int64_t kSwitchRecordBytes = 8 + 4;

// A trace line of this unit on a callee's error.
CError* trace(CError* err, std::int32_t line)
{
    return makeError(err, kCAudioParamInfoSourcePath, line);
}

// Booleans travel as an int32, four bytes each; readBool relies on that width.
CError* writeBool(COutputStream& stream, bool value)
{
    return stream.writeValue(static_cast<std::int32_t>(value ? 1 : 0));
}

// Any nonzero number reads as true. When the read fails, value keeps what it held before.
CError* readBool(CInputStream& stream, bool& value)
{
    std::int32_t raw = 0;
    CError* err = stream.readValue(raw);
    if (err == nullptr) {
        value = raw != 0;
    }
    return err;
}

// Null when count records of at least recordBytes each may follow; a count below 1 reads nothing.
CError* checkRecords(CInputStream& stream, std::int32_t count, std::int64_t recordBytes)
{
    // The product is formed in 64 bits, because a count taken from a stream can be huge:
    // 2147483647 components of 20 bytes are 42949672940 bytes, far beyond an int32. Zero and
    // negative counts pass, and the callers' loops then run no round.
    return count > 0 ? stream.checkCount(std::int64_t{count} * recordBytes) : nullptr;
}

// The first kShortNameLength characters of text (all of a shorter one).
CString shortName(const CString& text)
{
    return CString::initSubstring(text, 0, CAudioParamInfo::kShortNameLength);
}

// Appends one state named by an entry split into parts ("long", or "long" and "short").
void addStateFromParts(CAudioParamInfo& info, const CStringList& parts, const CString& whole)
{
    // A nameless entry still adds an empty pair. The index of a state is its value, so leaving one
    // out would shift all the states behind it.
    if (parts.isEmpty()) {
        info.stateNames.add(CString());
        info.stateShortNames.add(CString());
    } else if (parts.count() == 1) {
        // With one part the short name is cut from the trimmed long name: "Sidechain" becomes
        // "Sidecha".
        CString name = CString::initTrimmed(whole);
        info.stateShortNames.add(shortName(name));
        info.stateNames.add(name);
    } else {
        // The short part is trimmed before it is cut, so leading blanks don't use up any of the
        // seven characters.
        info.stateNames.add(CString::initTrimmed(*parts[0]));
        info.stateShortNames.add(shortName(CString::initTrimmed(*parts[1])));
    }
}

} // namespace

// Each write runs only while err is null, so the first error passes through the rest of the chain
// unchanged and gets its trace line at the end.
CError* CAudioParamInfo::save(COutputStream& stream) const
{
    CError* err = stream.writeValue(kDataSetVersion);
    if (err == nullptr) err = writeBool(stream, isGlobal);
    if (err == nullptr) err = writeBool(stream, isStorable);
    if (err == nullptr) err = writeBool(stream, isPersistent);
    if (err == nullptr) err = stream.writeString(visualName);
    if (err == nullptr) err = stream.writeString(name);
    if (err == nullptr) err = stream.writeString(paramRegistry);
    if (err == nullptr) err = stream.writeValue(format.elementSize);
    if (err == nullptr) err = stream.writeValue(format.dataType);
    if (err == nullptr) err = writeBool(stream, format.isSingleGroup);
    if (err == nullptr) err = writeBool(stream, format.isSingleElement);
    // The loop runs to elementSize, not to the number of converter names, because load reads
    // exactly elementSize records.
    for (std::int32_t c = 0; c < format.elementSize && err == nullptr; ++c) {
        // An info built by hand may lack a component's entries; they are written empty.
        err = stream.writeString(c < converterNames.count() ? *converterNames[c] : emptyString);
        if (err == nullptr) err = stream.writeValue(c < minValues.count() ? minValues[c] : 0.0);
        if (err == nullptr) err = stream.writeValue(c < maxValues.count() ? maxValues[c] : 0.0);
    }
    // The count comes from the long names alone. Each of them is written with a partner, an empty
    // one if the short list is shorter, so the reader stays aligned.
    if (err == nullptr) err = stream.writeValue(stateNames.count());
    for (std::int32_t i = 0; i < stateNames.count() && err == nullptr; ++i) {
        err = stream.writeString(*stateNames[i]);
        if (err == nullptr) err = stream.writeString(i < stateShortNames.count() ? *stateShortNames[i] : emptyString);
    }
    if (err == nullptr) err = stream.writeValue(switchValues.count());
    for (std::int32_t i = 0; i < switchValues.count() && err == nullptr; ++i) {
        err = stream.writeValue(switchValues[i]);
        if (err == nullptr) err = stream.writeString(i < switchNames.count() ? *switchNames[i] : emptyString);
    }
    if (err == nullptr) err = defValues.save(stream, -1);
    return err != nullptr ? trace(err, __LINE__) : nullptr;
}

// Reads in exactly the order in which save writes. A field added to one of the two needs the same
// place in the other, and a new version number, since there is no field tag to skip by.
CError* CAudioParamInfo::load(CInputStream& stream)
{
    std::int32_t version = 0;
    if (CError* err = stream.readValue(version)) {
        return trace(err, __LINE__);
    }
    if (version != kDataSetVersion) {
        return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                         CString::initInt(version));
    }
    CError* err = readBool(stream, isGlobal);
    if (err == nullptr) err = readBool(stream, isStorable);
    if (err == nullptr) err = readBool(stream, isPersistent);
    if (err == nullptr) err = stream.readString(visualName);
    if (err == nullptr) err = stream.readString(name);
    if (err == nullptr) err = stream.readString(paramRegistry);
    if (err == nullptr) err = stream.readValue(format.elementSize);
    if (err == nullptr) err = stream.readValue(format.dataType);
    if (err == nullptr) err = readBool(stream, format.isSingleGroup);
    if (err == nullptr) err = readBool(stream, format.isSingleElement);
    if (err != nullptr) {
        return trace(err, __LINE__);
    }

    converterNames.clear();
    minValues.clear();
    maxValues.clear();
    // elementSize has just come from the stream, so it is checked before it drives the loop: a
    // size of 2 needs 2 x 20 = 40 remaining bytes.
    if (CError* countErr = checkRecords(stream, format.elementSize, kComponentRecordBytes)) {
        return trace(countErr, __LINE__);
    }
    for (std::int32_t c = 0; c < format.elementSize; ++c) {
        CString* path = converterNames.addNew();
        double min = 0.0;
        double max = 0.0;
        err = stream.readString(*path);
        if (err == nullptr) err = stream.readValue(min);
        if (err == nullptr) err = stream.readValue(max);
        if (err != nullptr) {
            return trace(err, __LINE__);
        }
        minValues.add(min);
        maxValues.add(max);
    }
    // parseConverterNames appends. When loadOwned reuses an info, converters kept from the earlier
    // load would stay in front and converters[c] would no longer belong to component c.
    converters.clear();
    if (CError* cvtErr = parseConverterNames()) {
        return trace(cvtErr, __LINE__);
    }

    stateNames.clear();
    stateShortNames.clear();
    std::int32_t count = 0;
    err = stream.readValue(count);
    // A failed count read leaves err set, which skips both this check and the loop. A negative
    // count passes the check and gives no states.
    if (err == nullptr) err = checkRecords(stream, count, kStateRecordBytes);
    for (std::int32_t i = 0; i < count && err == nullptr; ++i) {
        // Both lists grow in the same round, which keeps the short names parallel to the long
        // ones.
        err = stream.readString(*stateNames.addNew());
        if (err == nullptr) err = stream.readString(*stateShortNames.addNew());
    }
    if (err != nullptr) {
        return trace(err, __LINE__);
    }

    switchValues.clear();
    switchNames.clear();
    count = 0;
    err = stream.readValue(count);
    if (err == nullptr) err = checkRecords(stream, count, kSwitchRecordBytes);
    for (std::int32_t i = 0; i < count && err == nullptr; ++i) {
        double value = 0.0;
        err = stream.readValue(value);
        if (err == nullptr) {
            // The value is added only once it has been read, and its name follows at the same
            // index.
            switchValues.add(value);
            err = stream.readString(*switchNames.addNew());
        }
    }
    if (err != nullptr) {
        return trace(err, __LINE__);
    }

    // The format read above is applied first, so that the defaults are loaded into a storage of
    // the info's own format.
    defValues.format(format);
    if (CError* storageErr = defValues.load(stream)) {
        return trace(storageErr, __LINE__);
    }
    defValues.setDefaultsFromFirstGroup();
    return nullptr;
}

// A failure also deletes an info that existed before the call. Callers must therefore hold no
// other pointer to it, and must pass one created with new, since it is released through the
// class's pool operator.
CError* CAudioParamInfo::loadOwned(CAudioParamInfo*& owned, CInputStream& stream)
{
    if (owned == nullptr) {
        owned = new CAudioParamInfo();
    }
    if (CError* err = owned->load(stream)) {
        delete owned;
        owned = nullptr;
        return trace(err, __LINE__);
    }
    return nullptr;
}

// Only appends to converters, so a caller that reuses the info has to clear the list first, as
// load does.
CError* CAudioParamInfo::parseConverterNames()
{
    const CObject* shared = CObject::getSharedRoot();
    for (const CString* path : converterNames) {
        CObject* found = (shared != nullptr && !path->isEmpty()) ? shared->findObject(*path) : nullptr;
        // dynamic_cast of a null pointer gives null, so a missing shared root, an empty path, an
        // unknown path and an object of another type all end in the same error below.
        auto* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (converter == nullptr) {
            return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                             "@kepstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter "
                             "converter '%1' not found.",
                             *path);
        }
        converters.add(converter);
    }
    // Reached only when each path was resolved, so this catches too few paths: one path for an
    // element size of 2 reports 1 (should be 2). Surplus converters are accepted.
    if (converters.count() < format.elementSize) {
        return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                         "defined %1 (should be %2).",
                         CString::initInt(converters.count()), CString::initInt(format.elementSize));
    }
    return nullptr;
}

CError* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText)
{
    // A negative element size counts as 0, so the counts and loops below never see a negative
    // number.
    const std::int32_t size = format.elementSize > 0 ? format.elementSize : 0;
    minValues.clear();
    maxValues.clear();
    // This returns before the converter count is checked, so string and raw data parameters need
    // no converters for this step.
    if (format.dataType != kParamDataFloat) {
        for (std::int32_t c = 0; c < size; ++c) {
            minValues.add(0.0);
            maxValues.add(kMaxItemKey);
        }
        return nullptr;
    }
    if (converters.count() < size) {
        return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                         "defined %1 (should be %2).",
                         CString::initInt(converters.count()), CString::initInt(size));
    }
    // Both ranges exist, zero, before any value is parsed: a converter may read them while parsing.
    minValues.setCount(size);
    maxValues.setCount(size);
    for (std::int32_t c = 0; c < size; ++c) {
        minValues[c] = 0.0;
        maxValues[c] = 0.0;
    }
    CStringList parts;
    // For two components the text "-60 0" gives the parts "-60" and "0", one for each component in
    // order.
    minText.split(parts, U' ', true, true);
    if (parts.count() < size) {
        return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values "
                         "defined %1 (should be %2).",
                         CString::initInt(parts.count()), CString::initInt(size));
    }
    for (std::int32_t c = 0; c < size; ++c) {
        // The unclamped parse is needed because the range that would limit the value is only being
        // built here; the maxima are still zero at this point.
        minValues[c] = converters[c]->parseValueUnclamped(*this, c, *parts[c], nullptr);
    }
    maxText.split(parts, U' ', true, true);
    if (parts.count() < size) {
        return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                         "@kepstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values "
                         "defined %1 (should be %2).",
                         CString::initInt(parts.count()), CString::initInt(size));
    }
    for (std::int32_t c = 0; c < size; ++c) {
        // By now all minima are final, so a converter that looks at the range while parsing a
        // maximum sees the real lower ends.
        maxValues[c] = converters[c]->parseValueUnclamped(*this, c, *parts[c], nullptr);
        // Only an exactly empty range is refused. With -60 and 0 the difference is 60 and passes;
        // a maximum below the minimum passes too, as 0 - 1 = -1 is not zero.
        if (maxValues[c] - minValues[c] == 0.0) {
            return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, emptyString,
                             "@kepstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values "
                             "difference detected in element %1.",
                             CString::initInt(c));
        }
    }
    return nullptr;
}

// The first character picks the source. The inline form separates states with ';' and long from
// short with '|', while the stored form uses ';' between long and short, because there each preset
// is one state.
CError* CAudioParamInfo::parseStateNames(const CObject* owner, const CString& text)
{
    if (text.isEmpty()) {
        return nullptr;
    }
    if (text.charAt(0) == U'@') {
        return parseStoredStateNames(owner, text);
    }
    text.split(stateNames, U';', true, true);
    stateShortNames.clear();
    CStringList parts;
    // Each branch adds exactly one short name, so the lists stay parallel. "Low Pass|LP;Bypassed"
    // gives the long names "Low Pass" and "Bypassed" and the short names "LP" and "Bypasse".
    for (CString* entry : stateNames) {
        entry->split(parts, U'|', true, true);
        if (parts.isEmpty()) {
            stateShortNames.add(CString());
        } else if (parts.count() == 1) {
            *entry = CString::initTrimmed(*parts[0]);
            stateShortNames.add(shortName(*entry));
        } else {
            *entry = CString::initTrimmed(*parts[0]);
            stateShortNames.add(shortName(CString::initTrimmed(*parts[1])));
        }
    }
    return nullptr;
}

CError* CAudioParamInfo::parseStoredStateNames(const CObject* owner, const CString& text)
{
    // "@modes" reads key "modes" from the local store and "@/modes" the same key from the global
    // one, so the key starts at character 1 or 2. The length test keeps a lone "@" from being read
    // past its end.
    const bool global = text.length() >= 2 && text.charAt(1) == U'/';
    const CString key = CString::initSubstring(text, global ? 2 : 1, -1);
    CAppData* store = CAppData::globalOrLocalStore(global);
    CBuffer<std::uint8_t> bytes;
    // Without a store bytes stays empty, which ends in the same error as a key that has no data.
    if (store != nullptr) {
        store->load(key, bytes, kBlockIdPresetList, false);
    }
    if (bytes.size() == 0) {
        // owner is dereferenced for the trace, so it must not be null for stored names; the inline
        // form doesn't touch it.
        return makeError(nullptr, kCAudioParamInfoSourcePath, __LINE__, owner->getFullName(),
                         "@kepstr_CAudioParamInfo_parseStateNames_NoData No state names data available in '%1'.",
                         text);
    }
    CMemoryReader reader(bytes.data(), bytes.size());
    std::int32_t hasList = 0;
    if (CError* err = reader.readValue(hasList)) {
        return makeError(err, kCAudioParamInfoSourcePath, __LINE__, owner->getFullName());
    }
    // A stored zero means that there is no list. The parameter then simply gets no names from it,
    // and this is not an error.
    if (hasList == 0) {
        return nullptr;
    }
    CAudioPresetBank bank;
    if (CError* err = bank.load(reader)) {
        return makeError(err, kCAudioParamInfoSourcePath, __LINE__, owner->getFullName());
    }
    CString before;
    CString after;
    CStringList parts;
    // The position of a preset in the bank decides the position of its state. A preset named
    // "filter:Low Pass;LP" gives the long name "Low Pass" and the short name "LP". The names are
    // appended to whatever the lists already hold.
    for (const CAudioPreset* preset : bank.presets) {
        preset->name.splitAtColon(before, after);
        after.split(parts, U';', true, true);
        addStateFromParts(*this, parts, after);
    }
    return nullptr;
}

bool CAudioParamInfo::findSwitchValue(const CString& text, double& out) const
{
    // Both lists are tested, because an info built by hand may have a value without a name or the
    // reverse.
    if (switchValues.isEmpty() || switchNames.isEmpty() || !(*switchNames[0] == text)) {
        return false;
    }
    out = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(double value, CString& out) const
{
    if (switchValues.isEmpty() || switchNames.isEmpty()) {
        return false;
    }
    const double switchValue = switchValues[0];
    const double distance = std::fabs(value - switchValue);
    // Being inside either limit is enough, and the limits themselves are outside. For a switch
    // value of 1000 the relative limit is 5, so 1004 matches; for 0 only the absolute one is left,
    // so 0.004 matches and 0.005 doesn't. A NaN makes both comparisons false, and the negation
    // turns that into no match; tests written the other way round would let it through.
    if (!(switchValue * kSwitchTolerance > distance || kSwitchTolerance > distance)) {
        return false;
    }
    out = *switchNames[0];
    return true;
}

} // namespace kep

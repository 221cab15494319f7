/*
 * Keeps a set of frequency bands in step with the node's input ports and its count and frequency
 * parameters, and runs their inner processes in order. init only resolves definitions and names.
 * update maps the ports present, lets syncBandPorts correct the wiring of the existing bands, then
 * changes the band count and rebuilds the flat run list that process, prepare and reset walk.
 * createInner and park form a pool keyed by definition and band, so remade bands reuse processes.
 * Order matters in the wiring, because in a cascade a band reads the high splits of the band
 * before it.
 */
#include "Audio/CAudioProcessMB.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessPort.h"

#include <algorithm>
#include <cmath>

namespace kep {

namespace {

constexpr const char* kCAudioProcessMBSourcePath = "Audio/CAudioProcessMB";

// The process definition at path, looked up from def as object paths are; null when there is none.
const CAudioProcessDefBase* findDefinition(const CAudioProcessDefBase& def, const CString& path)
{
    // An empty path, a path to nothing and an object of another type all give null, so an optional
    // definition that cannot be used counts as absent and raises no error here.
    return path.isEmpty() ? nullptr : dynamic_cast<const CAudioProcessDefBase*>(def.findObject(path));
}

// The definition named by a required attribute, with the errors of a typed look-up by attribute.
// The path was read from the attribute when the definition loaded.
CError* findRequiredDefinition(const CAudioProcessDefBase& def, const char* attrName, const CString& path,
                               const CAudioProcessDefBase*& out)
{
    // Cleared first, so a failure below leaves the caller's pointer null; update takes a null
    // splitDef_ as the sign to make no bands.
    out = nullptr;
    const CString& at = def.definitionName();
    if (path.isEmpty()) {
        return makeError(nullptr, kCAudioProcessMBSourcePath, __LINE__, at,
                         "@kepstr_CObject_findObjectByAttr_AttrEmpty Object name attribute '%1' cannot be empty at %2.",
                         CString(attrName), at);
    }
    CObject* found = def.findObject(path);
    if (found == nullptr) {
        return makeError(nullptr, kCAudioProcessMBSourcePath, __LINE__, at,
                         "@kepstr_CObject_findObjectByAttr_FindError Name attribute '%1' refers to a non-existent "
                         "object '%2' ('%3') at %4.",
                         CString(attrName), path, def.resolveFullName(path), at);
    }
    out = dynamic_cast<const CAudioProcessDefBase*>(found);
    if (out == nullptr) {
        return makeError(nullptr, kCAudioProcessMBSourcePath, __LINE__, at,
                         "@kepstr_CObject_findObjectByAttr_CastError Name attribute '%1' refers to object '%2' ('%3') "
                         "of incompatible type at %4.",
                         CString(attrName), path, def.resolveFullName(path), at);
    }
    return nullptr;
}

bool hasValue(const CAudioParamStorage* source) noexcept
{
    // A storage can exist with neither groups nor defaults; wantedBandCount must not read values
    // from it and falls back to one band.
    return source != nullptr && (source->getGroupCount() > 0 || source->getDefaultCount() > 0);
}

bool hasInput(const CAudioProcessBase& process) noexcept
{
    for (std::int32_t i = 0; i < process.portCount(); ++i) {
        if (!process.portAt(i)->links.isEmpty()) {
            return true;
        }
    }
    return false;
}

// Grows the per-port arrays with empty entries, or destroys the entries beyond n.
void fitPortArray(CObjArray<CAudioProcessBase>& processes, std::int32_t n)
{
    while (processes.count() < n) {
        processes.addOwned(nullptr);
    }
    // syncBandPorts shrinks only past ports already removed, whose entries were released, so the
    // entries cut off there are empty and no process is deleted with them.
    if (processes.count() > n) {
        processes.setCount(n);
    }
}

CAudioProcessBase* entryAt(const CObjArray<CAudioProcessBase>& processes, std::int32_t port) noexcept
{
    return port >= 0 && port < processes.count() ? processes[port] : nullptr;
}

} // namespace

CAudioProcessMB::CAudioProcessMB()
{
    setLeaf(false);
}

CAudioProcessMB::~CAudioProcessMB()
{
    run_.clear();
    bands_.clear(); // before the paths the inner processes keep by pointer
    parkedBands_.clear();
    // Parked processes are held by raw pointer and belong to no band, so they have to be deleted
    // by hand.
    for (const ParkedInner& p : parked_) {
        delete p.process;
    }
    parked_.clear();
}

CError* CAudioProcessMB::init()
{
    const CString& name = fullName() != nullptr ? *fullName() : emptyString;
    def_ = dynamic_cast<const CAudioProcessDefBase*>(definition());
    if (def_ == nullptr || def_->multibandFreqParam().isEmpty()) {
        return makeError(nullptr, kCAudioProcessMBSourcePath, __LINE__, name,
                         "@kepstr_CAudioProcessMB_init_NoMBFreqParamDefined No 'multiband-freq-param' attribute "
                         "defined.");
    }
    if (def_->multibandCountParam().isEmpty()) {
        return makeError(nullptr, kCAudioProcessMBSourcePath, __LINE__, name,
                         "@kepstr_CAudioProcessMB_init_NoMBCountParamDefined No 'multiband-count-param' attribute "
                         "defined.");
    }
    subscribeParam(CAudioProcessDefBase::resolveName(def_->multibandFreqParam(), name), freqSource_, freqMask_, false,
                   true);
    subscribeParam(CAudioProcessDefBase::resolveName(def_->multibandCountParam(), name), countSource_, countMask_,
                   false, false);
    run_.clear();
    preDef_ = findDefinition(*def_, def_->multibandPrePath());
    if (CError* err = findRequiredDefinition(*def_, "multiband-lp", def_->multibandSplitPath(), splitDef_)) {
        return makeError(err, kCAudioProcessMBSourcePath, __LINE__, name);
    }
    highDef_ = findDefinition(*def_, def_->multibandHighPath());
    // createInner passes the addresses of these four members on, so they must outlive the inner
    // processes, the parked ones included.
    splitPath_ = CString::concat(name, CString(".lp"));
    highPath_ = CString::concat(name, CString(".hp"));
    prePath_ = CString::concat(name, CString(".pre"));
    bandPath_ = CString::concat(name, CString(".mod"));
    CStringList parts;
    def_->multibandPassThroughPorts().split(parts, U',', true, true);
    passThroughPorts_.clear();
    // Entries that toInt refuses and negative numbers are skipped without an error: "2,x,5" gives
    // ports 2 and 5.
    for (const CString* part : parts) {
        bool ok = false;
        const std::int32_t port = part->toInt(-1, &ok);
        if (ok && port >= 0) {
            passThroughPorts_.add(port);
        }
    }
    return nullptr;
}

void CAudioProcessMB::restart()
{
    CAudioProcessBase::restart();
    // Parking disconnected the bands' processes from each other: the bands are parked and the
    // next block (a full update) takes them again.
    dropBands(0);
    // The list still points at processes that are parked now; they must not run until an update
    // rebuilds it.
    run_.clear();
}

void CAudioProcessMB::prepare()
{
    // The base call comes first because it runs the update that fills run_; walked earlier, the
    // list would be empty or out of date.
    CAudioProcessBase::prepare();
    for (CAudioProcessBase* inner : run_) {
        inner->prepare();
    }
}

void CAudioProcessMB::reset()
{
    CAudioProcessBase::reset();
    for (CAudioProcessBase* inner : run_) {
        inner->reset();
    }
}

void CAudioProcessMB::disconnectAll()
{
    for (CAudioProcessMBBand* band : bands_) {
        for (const CObjArray<CAudioProcessBase>* processes : {&band->split, &band->pre, &band->high}) {
            for (CAudioProcessBase* inner : *processes) {
                if (inner != nullptr) {
                    inner->disconnectAll();
                }
            }
        }
        if (band->bandProcess != nullptr) {
            band->bandProcess->disconnectAll();
        }
    }
    CAudioProcessBase::disconnectAll();
}

void CAudioProcessMB::process()
{
    collectInputs();
    releaseInputs();
    // The input has been handed to the splits by now, and run_ is in feeding order, so one pass
    // carries the block through the whole cascade.
    for (CAudioProcessBase* inner : run_) {
        inner->process();
    }
}

void CAudioProcessMB::update()
{
    if (!formatsChanged() && freqMask_ == 0 && countMask_ == 0) {
        return;
    }
    if (splitDef_ == nullptr) {
        return; // init failed: the node passes its input on
    }
    const std::int32_t n = wantedBandCount();
    // presence_ is indexed by port key: keys 0 and 2 give 1, 0, 1. A port with a negative key gets
    // no entry and so no wiring in the bands.
    presence_.clear();
    for (std::int32_t i = 0; i < portCount(); ++i) {
        const std::int32_t key = portAt(i)->key;
        if (key < 0) {
            continue;
        }
        while (presence_.count() <= key) {
            presence_.add(0);
        }
        presence_[key] = 1;
    }
    for (std::int32_t b = bands_.count() - 1; b >= 0; --b) {
        syncBandPorts(*bands_[b], presence_, PortPass::Remove);
    }
    for (CAudioProcessMBBand* band : bands_) {
        syncBandPorts(*band, presence_, PortPass::Add);
    }
    // Comes after the port passes, so the bands that stay are already right; bands added here wire
    // themselves from the same presence_.
    setBandCount(n);
    buildRunArray();
}

std::int32_t CAudioProcessMB::wantedBandCount() const noexcept
{
    // Without a count value one band is asked for. As n starts at 1 below, a request of zero, a
    // negative one or NaN also ends at one band.
    const double requested =
        hasValue(countSource_) ? std::round(CAudioProcessBypassWatch::readValue(countSource_, groupIndex(), 0)) : 1.0;
    if (!hasValue(freqSource_)) {
        return 1;
    }
    const CAudioParamFormat& format = freqSource_->getFormat();
    const std::int32_t group = format.isSingleGroup ? 0 : groupIndex();
    const std::int32_t width = format.valuesPerElement() > 0 ? format.valuesPerElement() : 1;
    const double* frequencies = nullptr;
    std::int32_t count = 0;
    if (group >= 0 && group < freqSource_->getGroupCount() && freqSource_->getElementCount(group) > 0 &&
        freqSource_->getValues(group) != nullptr) {
        frequencies = freqSource_->getValues(group);
        count = freqSource_->getElementCount(group);
    } else {
        // The defaults stand in when the group is out of range, has no elements or has no values.
        // They are counted in single values, hence the division by width.
        frequencies = freqSource_->getDefaultValues();
        count = freqSource_->getDefaultCount() / width;
    }
    const double nyquist = inputSampleRate() * 0.5;
    double previous = 0.0;
    std::int32_t n = 1;
    // n bands need n - 1 split frequencies. With 200, 2000 and 30000 at 48000 samples per second
    // and a count of 4, the first two pass, 30000 is not below 24000, and the loop ends with n at
    // 3. previous starts at 0, so a negative first frequency leaves one band.
    while (n - 1 < count && n < requested) {
        const double f = frequencies[static_cast<std::int64_t>(n - 1) * width];
        if (!(f < nyquist && f >= previous)) {
            break; // not rising, or no longer below half the rate (a NaN ends it too)
        }
        previous = f;
        ++n;
    }
    return n;
}

// ---- bands ----

void CAudioProcessMB::setBandCount(std::int32_t n)
{
    const std::int32_t k = bands_.count();
    if (n == k) {
        return;
    }
    if (n < k) {
        // In a cascade the new last band was a middle band with splits, so it is dropped too and
        // remade as the rest: going from 4 bands to 2 drops bands 3, 2 and 1 and adds band 1
        // again. Fed in parallel, band n - 1 already has the right split and stays, unless it
        // becomes the lone band, which has none.
        dropBands(highDef_ != nullptr || n < 2 ? n - 1 : n);
        if (n == 1 || highDef_ != nullptr) {
            addBand(true);
        }
        return;
    }
    // The last band's wiring differs from a middle band's: a lone band, or the cascade's rest.
    if (k == 1 || (highDef_ != nullptr && k > 0)) {
        dropBands(k - 1);
    }
    // Going from 2 to 4 bands in a cascade, band 1 was dropped above, so this adds 1 and 2 as
    // middle bands and 3 as the last. Fed in parallel, an old last band keeps its flag, which
    // hasSplit ignores past index 0.
    while (bands_.count() < n) {
        addBand(bands_.count() == n - 1);
    }
}

void CAudioProcessMB::addBand(bool last)
{
    CAudioProcessMBBand* band = nullptr;
    if (parkedBands_.isEmpty()) {
        band = bands_.addNew();
        // Reserves room for all records in existence, so that dropBands can later park them
        // without allocating.
        parkedBands_.growTo(bands_.count() + parkedBands_.count());
    } else {
        // A parked record holds no process: its port arrays are all empty entries.
        band = bands_.addOwned(parkedBands_.takeAt(parkedBands_.count() - 1));
        // With its presence cleared, the record counts as serving no port, and syncBandPorts wires
        // the ports from scratch.
        band->presence.clear();
        band->pre.setCount(0);
        band->split.setCount(0);
        band->high.setCount(0);
    }
    // index, last and bandProcess must be set before syncBandPorts: hasSplit and highSource rely
    // on the first two, and addBandPort connects to the third.
    band->index = bands_.count() - 1;
    band->last = last;
    band->bandProcess = createInner(def_, bandPath_, band->index);
    syncBandPorts(*band, presence_, PortPass::Add);
    if (band->bandProcess != nullptr) {
        addOutputChild(band->bandProcess);
    }
}

void CAudioProcessMB::dropBands(std::int32_t keep)
{
    // An empty presence means that no port is wanted, so the Remove pass undoes each port the band
    // serves.
    const CArray<std::uint8_t> none{};
    for (std::int32_t b = bands_.count() - 1; b >= keep; --b) {
        CAudioProcessMBBand& band = *bands_[b];
        syncBandPorts(band, none, PortPass::Remove);
        if (band.bandProcess != nullptr) {
            removeOutputChild(band.bandProcess);
            band.bandProcess->disconnectAll();
        }
        park(def_, band.index, band.bandProcess);
        // The parked list owns the process from here on; the record must let go of it, since
        // addBand will use the record again.
        band.bandProcess = nullptr;
        parkedBands_.addOwned(bands_.takeAt(b));
    }
}

void CAudioProcessMB::syncBandPorts(CAudioProcessMBBand& band, const CArray<std::uint8_t>& presence, PortPass pass)
{
    const std::int32_t n = std::max(band.presence.count(), presence.count());
    for (std::int32_t p = 0; p < n; ++p) {
        const bool wanted = p < presence.count() && presence[p] != 0;
        const bool served = p < band.presence.count() && band.presence[p] != 0;
        if (pass == PortPass::Add && wanted && !served) {
            while (band.presence.count() <= p) {
                band.presence.add(0);
            }
            band.presence[p] = 1;
            // The arrays grow before addBandPort runs, because it stores the new processes at
            // index p.
            fitPortArray(band.split, band.presence.count());
            fitPortArray(band.pre, band.presence.count());
            fitPortArray(band.high, band.presence.count());
            addBandPort(band, p);
        } else if (pass == PortPass::Remove && served && !wanted) {
            band.presence[p] = 0;
            removeBandPort(band, p);
        }
    }
    std::int32_t length = band.presence.count();
    // Trailing zeros are cut so that the arrays end at the highest served port: 1, 0, 0 shrinks to
    // one entry, while 1, 0, 1 keeps all three.
    while (length > 0 && band.presence[length - 1] == 0) {
        --length;
    }
    band.presence.setCount(length);
    fitPortArray(band.split, length);
    fitPortArray(band.pre, length);
    fitPortArray(band.high, length);
}

bool CAudioProcessMB::isPassThroughPort(std::int32_t port) const noexcept
{
    return std::find(passThroughPorts_.begin(), passThroughPorts_.end(), port) != passThroughPorts_.end();
}

bool CAudioProcessMB::hasSplit(const CAudioProcessMBBand& band) const noexcept
{
    // False for a lone band and for the last band of a cascade, which take their source whole. Fed
    // in parallel, a last band past index 0 still has a split.
    return !(band.last && (highDef_ != nullptr || band.index == 0));
}

CAudioProcessBase* CAudioProcessMB::highSource(const CAudioProcessMBBand& band, std::int32_t port) const noexcept
{
    // Needs the previous band in bands_, which holds because bands are added from 0 up and dropped
    // from the end.
    return band.index > 0 ? entryAt(bands_[band.index - 1]->high, port) : nullptr;
}

void CAudioProcessMB::wireSource(const CAudioProcessMBBand& band, std::int32_t port, CAudioProcessBase* destination,
                                 std::int32_t destinationPort, bool connect)
{
    if (destination == nullptr) {
        return;
    }
    if (band.index == 0) {
        if (connect) {
            connectPassThrough(port, destination, destinationPort);
        } else {
            removePassThrough(port, destination, destinationPort);
        }
    } else if (CAudioProcessBase* source = highSource(band, port)) {
        if (connect) {
            source->connectOutputs(destination, destinationPort, 0);
        } else {
            source->disconnectOutputs(destination, destinationPort, 0);
        }
    }
}

void CAudioProcessMB::addBandPort(CAudioProcessMBBand& band, std::int32_t port)
{
    CAudioProcessBase* bandProcess = band.bandProcess;
    if (isPassThroughPort(port)) {
        if (bandProcess != nullptr) {
            connectPassThrough(port, bandProcess, port);
        }
        return;
    }
    if (band.index > 0 && highDef_ != nullptr && highSource(band, port) == nullptr) {
        return; // the previous band's high split could not be made: nothing of this port reaches the band
    }
    if (!hasSplit(band)) {
        // A lone band takes the input, the cascade's last band the previous band's high split.
        wireSource(band, port, bandProcess, port, true);
        return;
    }
    CAudioProcessBase* split = createInner(splitDef_, splitPath_, band.index);
    band.split.replaceAt(port, split);
    if (highDef_ == nullptr) {
        if (split != nullptr) {
            // A split takes its input on its own port 0 and feeds the band process on the node's
            // port number, so port 3 is still port 3 inside the band.
            connectPassThrough(port, split, 0);
            if (bandProcess != nullptr) {
                split->connectOutputs(bandProcess, port, 0);
            }
        }
        return;
    }
    CAudioProcessBase* high = createInner(highDef_, highPath_, band.index);
    band.high.replaceAt(port, high);
    // Both splits read the same source. The high one is wired even when split is null, so the
    // later bands still get their signal.
    wireSource(band, port, split, 0, true);
    wireSource(band, port, high, 0, true);
    if (split == nullptr) {
        return; // the band gets nothing of this port
    }
    CAudioProcessBase* feed = split;
    if (preDef_ != nullptr) {
        CAudioProcessBase* pre = createInner(preDef_, prePath_, band.index);
        band.pre.replaceAt(port, pre);
        if (pre != nullptr) {
            split->connectOutputs(pre, 0, 0);
        }
        // When pre could not be made, feed becomes null and the band gets nothing of this port,
        // rather than the split's output without the pre step.
        feed = pre;
    }
    if (feed != nullptr && bandProcess != nullptr) {
        feed->connectOutputs(bandProcess, port, 0);
    }
}

void CAudioProcessMB::removeBandPort(CAudioProcessMBBand& band, std::int32_t port)
{
    CAudioProcessBase* bandProcess = band.bandProcess;
    if (isPassThroughPort(port)) {
        if (bandProcess != nullptr) {
            removePassThrough(port, bandProcess, port);
        }
        return;
    }
    if (!hasSplit(band)) {
        wireSource(band, port, bandProcess, port, false);
        return;
    }
    CAudioProcessBase* split = entryAt(band.split, port);
    CAudioProcessBase* high = entryAt(band.high, port);
    CAudioProcessBase* pre = entryAt(band.pre, port);
    if (highDef_ == nullptr) {
        if (split != nullptr) {
            removePassThrough(port, split, 0);
        }
    } else {
        // The links into both splits are undone by naming their source, so the previous band must
        // still hold its high split at this point.
        wireSource(band, port, split, 0, false);
        wireSource(band, port, high, 0, false);
    }
    // Their outputs: the pre process, the band process and the next band's splits (already gone).
    for (CAudioProcessBase* inner : {split, pre, high}) {
        if (inner != nullptr) {
            inner->disconnectAll();
        }
    }
    // Releasing empties the entry and leaves the parked list as the owner. Where no process was
    // made the entry is null, which park ignores.
    if (port < band.pre.count()) {
        park(preDef_, band.index, band.pre.releaseAt(port));
    }
    if (port < band.high.count()) {
        park(highDef_, band.index, band.high.releaseAt(port));
    }
    if (port < band.split.count()) {
        park(splitDef_, band.index, band.split.releaseAt(port));
    }
}

void CAudioProcessMB::buildRunArray()
{
    run_.clear();
    const auto addRunnable = [this](CAudioProcessBase* inner) {
        if (inner != nullptr && hasInput(*inner)) {
            run_.add(inner);
        }
    };
    // A process must come after those that feed it: in a band the splits run before the pre
    // processes and the band process, and the high splits before anything of the next band.
    for (const CAudioProcessMBBand* band : bands_) {
        for (const CObjArray<CAudioProcessBase>* processes : {&band->split, &band->pre, &band->high}) {
            for (CAudioProcessBase* inner : *processes) {
                addRunnable(inner);
            }
        }
        addRunnable(band->bandProcess);
    }
}

CAudioProcessBase* CAudioProcessMB::createInner(const CAudioProcessDefBase* def, const CString& path,
                                                std::int32_t band)
{
    for (std::int32_t i = parked_.count() - 1; i >= 0; --i) {
        // The band has to match because it was given to createInstance when the process was made.
        // The port plays no part, so a split parked from port 1 can serve port 0.
        if (parked_[i].def == def && parked_[i].band == band) {
            CAudioProcessBase* process = parked_[i].process;
            parked_.removeAt(i);
            process->restart();
            return process;
        }
    }
    CAudioProcessBase* made = nullptr;
    // def must not be null here: addBandPort tests the optional definitions first, and update
    // stops early without a split definition. On failure the error is posted and the caller gets
    // null.
    postErrors(def->createInstance(made, &path, graphContext(), groupIndex(), band, bufferPool(), true, true));
    if (made != nullptr) {
        // innersMade_ only grows, so parked_ has room for all processes ever made and park can add
        // one without allocating during an update.
        parked_.growTo(++innersMade_);
    }
    return made;
}

void CAudioProcessMB::park(const CAudioProcessDefBase* def, std::int32_t band, CAudioProcessBase* process)
{
    if (process != nullptr) {
        parked_.add(ParkedInner{def, band, process});
    }
}

} // namespace kep

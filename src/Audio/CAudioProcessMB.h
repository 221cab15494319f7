#pragma once
// The multiband process: a container that splits its input into frequency bands and runs one band
// process per band, made from its own definition (its ordinary process). Every band process is an
// output child, so the bands meet at whatever the node feeds, which combines them by its input
// combine mode (a plain sum by default).
//
// The splitting is done by inner processes of three further definitions that the node's
// definition names by path:
// - "multiband-lp" (required): the split that feeds a band;
// - "multiband-hp" (optional): the complementary split that feeds the next band. With it the bands
//   form a cascade (band 0 split from the input, band b from band b - 1's high split, the last band
//   the rest); without it every band's split is fed from the input in parallel;
// - "multiband-pre" (optional, cascade only): a process between a band's split and its band process.
// Every input port gets its own splits in every band; the ports listed in "multiband-pt-ports" go
// unsplit to the same port of every band process. Band b's inner processes use element base b, so
// a split reads the b-th split frequency through its parameter slots.
//
// The band count comes from "multiband-count-param" (element 0 of the node's group, rounded), the
// split frequencies from the elements of "multiband-freq-param": bands are added while frequencies
// remain, rise (or stay) and lie below half the sample rate.
//
// Implementation notes:
// - init runs on the building thread; bands are made, rewired and dropped in the update, on the
//   thread that runs the blocks (the audio thread), only when the input ports, the band count or
//   the frequencies change. Bands and per-port processes that stay keep their state; the last band
//   is rebuilt when it stops or starts being the last one. No lock. Errors of inner processes go to
//   the audio-thread log queue.
// - Dropped processes and band records are parked, disconnected; a process of the same definition
//   and band is taken again, restarted as a new one, so bands and ports that come back take and
//   free no memory. Everything goes with the node.
// - Connections into a per-port process are undone before it is parked, and a band's are undone
//   before the band that feeds it loses its high split: removals run from the last band down,
//   additions from band 0 up (a band's source must exist before it is wired).
// - An inner process that could not be made leaves its entry empty: nothing connects to or from it;
//   a process left without any input (its feed could not be made) does not run.

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessMBBand.h"
#include "Core/CArray.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioParamStorage;
class CAudioProcessDefBase;

class CAudioProcessMB : public CAudioProcessBase {
public:
    // A container with no bands.
    CAudioProcessMB();
    // Deletes every band with its inner processes.
    ~CAudioProcessMB() override;

    // Building thread. Subscribes the count and frequency parameters, finds the split, high and
    // pre definitions and reads the pass-through ports. Fails without a frequency or count
    // parameter name or without a usable "multiband-lp" definition.
    CError* init() override;
    // Audio thread, processing stopped: the node base's reset, then every inner process's.
    void reset() override;
    // Building thread: its own planning and update (inner processes made), then every inner one's.
    void prepare() override;
    // The node base's restart; the bands are parked and the next block takes them again.
    void restart() override;
    // Audio thread, from the block cycle: rebuilds the bands after a change of the input ports,
    // the band count or the split frequencies.
    void update() override;
    // Audio thread: opens the block (handing the input to the splits), closes it, runs the inner
    // processes.
    void process() override;
    // Every inner process's connections, then the node's own.
    void disconnectAll() override;

    const CObjArray<CAudioProcessMBBand>& bands() const noexcept { return bands_; }
    // The inner processes that run, band by band: splits, pre processes, high splits (each in port
    // order), then the band process.
    const CArray<CAudioProcessBase*>& runArray() const noexcept { return run_; }
    const CArray<std::int32_t>& passThroughPorts() const noexcept { return passThroughPorts_; }

private:
    // Which ports syncBandPorts handles: those the node no longer has, or those the band lacks.
    enum class PortPass { Remove, Add };

    // The band count that the parameters ask for at the node's sample rate.
    std::int32_t wantedBandCount() const noexcept;
    void setBandCount(std::int32_t n);
    void addBand(bool last);
    // Empties and disconnects the bands from the last down to index keep; their processes and
    // records are parked.
    void dropBands(std::int32_t keep);
    void syncBandPorts(CAudioProcessMBBand& band, const CArray<std::uint8_t>& presence, PortPass pass);
    void addBandPort(CAudioProcessMBBand& band, std::int32_t port);
    void removeBandPort(CAudioProcessMBBand& band, std::int32_t port);
    void buildRunArray();
    // An inner process of def at path for band: a parked one of the same definition and band,
    // restarted, or a new one; null when it could not be made.
    CAudioProcessBase* createInner(const CAudioProcessDefBase* def, const CString& path, std::int32_t band);
    // Keeps process (disconnected; null is ignored) for the next createInner of def and band.
    void park(const CAudioProcessDefBase* def, std::int32_t band, CAudioProcessBase* process);
    bool isPassThroughPort(std::int32_t port) const noexcept;
    // Whether band has split processes for its ports.
    bool hasSplit(const CAudioProcessMBBand& band) const noexcept;
    // Band b's source for port: the previous band's high split (null for band 0, which takes the
    // node's input port, or when it was not made).
    CAudioProcessBase* highSource(const CAudioProcessMBBand& band, std::int32_t port) const noexcept;
    // Connects (or disconnects) band's source for port to destinationPort of destination: the
    // node's input port for band 0, else the previous band's high split.
    void wireSource(const CAudioProcessMBBand& band, std::int32_t port, CAudioProcessBase* destination,
                    std::int32_t destinationPort, bool connect);

    const CAudioProcessDefBase* def_ = nullptr;
    CString splitPath_;
    CString highPath_;
    CString prePath_;
    CString bandPath_;
    const CAudioParamStorage* freqSource_ = nullptr;
    std::uint32_t freqMask_ = 0;
    const CAudioParamStorage* countSource_ = nullptr;
    std::uint32_t countMask_ = 0;
    CArray<CAudioProcessBase*> run_;
    CArray<std::uint8_t> presence_;
    CObjArray<CAudioProcessMBBand> bands_;
    // Inner processes and band records that went, for the bands and ports that come back; their
    // capacity covers every one made.
    struct ParkedInner {
        const CAudioProcessDefBase* def = nullptr;
        std::int32_t band = 0;
        CAudioProcessBase* process = nullptr; // owned
    };
    CArray<ParkedInner> parked_;
    std::int32_t innersMade_ = 0;
    CObjArray<CAudioProcessMBBand> parkedBands_;
    const CAudioProcessDefBase* preDef_ = nullptr;
    const CAudioProcessDefBase* splitDef_ = nullptr;
    const CAudioProcessDefBase* highDef_ = nullptr;
    CArray<std::int32_t> passThroughPorts_;
};

} // namespace kep

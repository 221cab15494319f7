#pragma once
// The base of every node of an instance's audio process graph: its input ports and their links,
// the compensation delay lines of those links, its output connections and output format, its
// parameter slots and its timers, and the block cycle every node's process follows:
//
//   collectInputs   - takes the block length, plans the inputs and runs the update when something
//                     changed, delays channels that need latency compensation, combines channels
//                     fed by several sources and forwards input buffers to pass-through links;
//   the node's work - reads its inputs through its ports' channel slots and hands output buffers,
//                     one reference per output link, to its output links;
//   releaseInputs   - drops the references to every input buffer.
//
// A leaf node produces its outputs itself; a container's outputs are those of its output children
// or, without output children, a pass-through of its input port 0.
//
// Implementation notes:
// - Everything runs on one thread at a time and takes no lock: the thread that builds or releases
//   the instance's graph, or the host's audio thread inside a block (containers change links there
//   while they update). The collector writes subscription flags and masks at the start of a
//   sub-block on the audio thread, before the root node runs.
// - The steady state allocates nothing: buffers come from the node's pool and pass by reference
//   count. Planning (after a link or format change), connection changes and the first timer of a
//   chunk of 32 grow arrays up to the most they held so far; links and ports a node gives up are
//   kept and taken again, so a node that was connected once reconnects without memory. A refused
//   buffer skips that block's combining or delaying (the input
//   passes on by reference) and posts one record to the audio-thread log queue.
// - Limits, enforced where they are written: 17 output connections of a leaf node, 32 output
//   channels, link codes 0 to 31 and 16 channels per port (a channel number is 4 bits). An
//   operation that would pass them refuses, changes nothing and posts a record to the log queue.

#include "Audio/CAudioChannelFormat.h"
#include "Audio/CAudioGraphContext.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioProcessLink.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CAudioProcessTimer.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioBufferPool;
class CAudioParamAllocDef;
class CAudioParamFilterDef;
class CAudioParamStorage;
class CAudioProcessDefBaseInit;
struct CAudioParamSubscription;
class CZORPAContext;

class CAudioProcessBase : public CCheckedObject {
public:
    static constexpr std::int32_t kMaxOutputConnections = 17;
    static constexpr std::int32_t kMaxOutputChannels = 32;
    static constexpr std::int32_t kTimerChunk = 32;
    static constexpr std::int32_t kLinkDelayBlockSize = 1024; // samples per ring block
    static constexpr double kCompensationFadeSeconds = 0.015;
    // The longest block a node is given: the plug-in frame cuts host blocks to it, so a node may
    // size a buffer it holds for every block by it.
    static constexpr std::int32_t kMaxBlockLength = 512; // samples

    // How several sources of one input channel combine ("input-combo-mode").
    static constexpr std::int32_t kComboSum = 0;
    static constexpr std::int32_t kComboAvg = 1;
    static constexpr std::int32_t kComboMax = 2;

    // An output connection: this node's outputs feed port destinationPort of destination, carried
    // by the links of tag.
    struct OutputConnection {
        CAudioProcessBase* destination = nullptr;
        std::int32_t destinationPort = 0;
        std::int32_t tag = 0;
    };

    // Leaf node, rates 1.0 (input) and 44100.0 (output), latency 0, one pending change, port 0
    // with its change counter raised.
    CAudioProcessBase();
    // Unsubscribes the node's subscriptions, gives back its remap references, frees timers,
    // lists, ports with their links and delay lines. Connections to other nodes are the
    // container's to undo first (disconnectAll).
    ~CAudioProcessBase() override;
    CAudioProcessBase(const CAudioProcessBase&) = delete;
    CAudioProcessBase& operator=(const CAudioProcessBase&) = delete;

    // Building thread, after registerParams. Null on success; the base has nothing to do.
    virtual CError* init();
    // Audio thread, processing stopped. Resets every link delay line.
    virtual void reset();
    // Audio thread, from runUpdate only: read changed parameter slots, react to format changes.
    virtual void update();
    // Audio thread: one block. Overrides start with collectInputs and end with releaseInputs.
    virtual void process();
    // Audio or building thread. Removes every output connection and every pass-through
    // connection of the node.
    virtual void disconnectAll();
    // Building thread, before init: binds the node's parameter slots. The base binds nothing.
    virtual void registerParams();
    // Building thread, after the node's sources have their output formats: plans the inputs and
    // runs the update that a first block would run, without processing anything, so that what the
    // node makes for its formats (modules, inner nodes) is made here and not in a block. The base
    // does its own planning; containers also prepare their children.
    virtual void prepare();

    // Audio or building thread: a node its container parked (disconnected and out of the run
    // list) comes back. It is reset, its timers go, and its next block plans its inputs and runs a
    // full update with formats changed, as a new node's first block does. Containers restart
    // their running children too.
    virtual void restart();

    // Building thread, before the first block: the fields the instance builder fills in. fullName
    // stays owned by the caller; the op context comes from the graph context.
    void setInstanceFields(const CString* fullName, const CAudioProcessDefBaseInit* definition,
                           CAudioGraphContext* context, CAudioBufferPool* pool, std::int32_t groupIndex,
                           std::int32_t elementIndex) noexcept;
    // Building thread: the definition's input handling, combine mode (kComboSum, kComboAvg or
    // kComboMax) and whether compensation lines fill from their input.
    void setInputMode(std::int32_t comboMode, bool compInput) noexcept;

    // Parameter slots (building thread, or the audio thread while a container makes the node). A
    // slot is a value source, which the node reads in its update, and a change mask: bit g set for
    // a change of group g, every bit for a full update, 0 after each update.
    //
    // Binds the slot of the definition's slot definition with index; without one nothing is bound
    // and both outputs keep their values.
    void regProcessParam(std::int32_t slotIndex, const CAudioParamStorage*& source, std::uint32_t& mask);
    // Binds the parameter "<full name>.<param-name>" of alloc: a remapped name, or a child
    // parameter definition of the node's definition that is global, is subscribed (all groups or
    // the node's group, all elements or the node's element, as alloc says); any other slot reads
    // the child definition's default values, or the process-wide empty storage, and gets no
    // subscription (its mask follows full updates only).
    void bindParamSlot(const CAudioParamAllocDef* alloc, const CAudioParamStorage*& source, std::uint32_t& mask);
    // Subscribes name (remaps followed) with the node's update-needed flag: group filter -1 with
    // allGroups else the node's group, element filter likewise.
    void subscribeParam(const CString& name, const CAudioParamStorage*& source, std::uint32_t& mask, bool allGroups,
                        bool allElements);
    // Building thread: a remap entry of the collector that was installed for this node; the
    // destructor takes its reference back and erases the entry when it was the last.
    void addRemapName(const CString& name);
    // Building thread, before init. Makes the runtime filter of filterDef over its source and
    // destination names resolved against the node's full name followed by prefix, binds it to
    // the collector, attaches it and keeps it until the node goes. On failure the filter is
    // deleted and its error list returned with the node's trace line. processDef is the
    // definition that declares the filter.
    CError* addParamFilter(const CAudioParamFilterDef* filterDef, const CString& prefix,
                           const CAudioProcessDefBaseInit* processDef);
    const CObjArray<CAudioParamFilter>& paramFilters() const noexcept { return filters_; }

    // Audio thread. Opens the block (see the file comment).
    void collectInputs();
    // Audio thread. Closes the block: releases every combined buffer and every incoming link's
    // buffers.
    void releaseInputs() noexcept;

    // Ports, links and connections (building or audio thread).
    // The port with key, appended empty when missing.
    CAudioProcessPort* getPort(std::int32_t key);
    // The port with key, or null.
    CAudioProcessPort* findPort(std::int32_t key) const noexcept;
    // A new link of tag on port key (made when missing): rate 1.0, no channels; it raises this
    // node's pending count at its first formatting.
    CAudioProcessLink* addLink(std::int32_t portKey, std::int32_t tag);
    // Connects this node's outputs to port portKey of destination with tag (leaf: one new link
    // formatted from the output format; container: its output children's or its port 0's
    // pass-through). False, with nothing changed and one log record, when a leaf already has 17.
    bool connectOutputs(CAudioProcessBase* destination, std::int32_t portKey, std::int32_t tag);
    // Undoes connectOutputs; a connection that does not exist is ignored.
    void disconnectOutputs(CAudioProcessBase* destination, std::int32_t portKey, std::int32_t tag);
    // Forwards own port ownKey to port portKey of destination over a new link of tag 0.
    void connectPassThrough(std::int32_t ownKey, CAudioProcessBase* destination, std::int32_t portKey);
    // Removes link from port portKey (kept for the node's next link) and raises the pending
    // count; a link the port does not hold is ignored. For containers that feed an inner node's
    // links themselves.
    void removeLink(std::int32_t portKey, CAudioProcessLink* link) noexcept { detachLink(portKey, link); }
    // Undoes connectPassThrough; a missing port or connection is ignored.
    void removePassThrough(std::int32_t ownKey, CAudioProcessBase* destination, std::int32_t portKey);
    // Containers: child carries the container's output connections from now on.
    void addOutputChild(CAudioProcessBase* child);
    void removeOutputChild(CAudioProcessBase* child);
    // The channel slot of port key that holds channel number with group, or null.
    CAudioChannelFormat* findPortChannelSlot(std::int32_t portKey, std::int32_t channel,
                                             std::int32_t group) const noexcept;

    // Audio thread (a leaf, when its output channels change). Takes count descriptors (codes
    // channel + 16 x tag) at rate Hz as the output format and formats every output link with it.
    // False, with nothing changed and one log record, when count is above 32.
    bool setOutputFormat(const CAudioChannelFormat* descriptors, std::int32_t count, double rate);

    // Audio thread, in update: arms a timer that raises *flag to 1 in the first update after
    // seconds have passed; the update runs every block while a timer waits.
    void armTimer(double seconds, std::uint8_t* flag);
    // Audio thread: drops every waiting timer (their flags stay as they are).
    void clearTimers() noexcept;
    std::int32_t activeTimerCount() const noexcept;

    // Accessors.
    bool isLeaf() const noexcept { return leaf_; }
    const CString* fullName() const noexcept { return fullName_; }
    const CAudioProcessDefBaseInit* definition() const noexcept { return definition_; }
    CAudioGraphContext* graphContext() const noexcept { return context_; }
    CZORPAContext* opContext() const noexcept { return opContext_; }
    CAudioBufferPool* bufferPool() const noexcept { return pool_; }
    std::int32_t groupIndex() const noexcept { return groupIndex_; }
    std::int32_t elementIndex() const noexcept { return elementIndex_; }
    std::int32_t inputComboMode() const noexcept { return comboMode_; }
    bool isCompInput() const noexcept { return compInput_; }
    CAudioProcessPort* port0() const noexcept { return port0_; }
    std::int32_t portCount() const noexcept { return ports_.count(); }
    CAudioProcessPort* portAt(std::int32_t i) const noexcept { return ports_[i]; }
    double inputSampleRate() const noexcept { return inputRate_; }
    std::int32_t latency() const noexcept { return latency_; }
    bool formatsChanged() const noexcept { return formatsChanged_; }
    bool isFullUpdate() const noexcept { return fullUpdate_; }
    std::uint32_t blockLength() const noexcept { return blockLength_; }
    std::int32_t pendingChangeCount() const noexcept { return pendingChanges_; }
    const CArray<OutputConnection>& outputConnections() const noexcept { return connections_; }
    const CArray<CAudioProcessBase*>& outputChildren() const noexcept { return outputChildren_; }
    const CArray<CAudioProcessLink*>& outputLinks() const noexcept { return outputLinks_; }
    double outputSampleRate() const noexcept { return outputRate_; }
    std::int32_t outputChannelCount() const noexcept { return outputCount_; }
    const CAudioChannelFormat* outputFormat() const noexcept { return outputFormat_; }
    // The delay records planning put on the delay list, in port, link and channel order.
    std::int32_t linkDelayCount() const noexcept { return delayList_.count() > 0 ? delayList_.count() - 1 : 0; }
    CAudioLinkDelay* linkDelayAt(std::int32_t i) const noexcept { return delayList_[i]; }
    bool isUpdateNeeded() const noexcept { return updateNeeded_ != 0; }

protected:
    // Containers clear it in their constructor.
    void setLeaf(bool leaf) noexcept { leaf_ = leaf; }
    // Audio thread: posts every line of err to the audio-thread log queue (cut to a record's
    // length), then frees err. Null is ignored.
    static void postErrors(CError* err) noexcept;
    // The flag the node's subscriptions raise; a node raises it itself to run its update next block.
    std::uint8_t* updateNeededFlag() noexcept { return &updateNeeded_; }
    // Joins mask to the masks of slots without subscription: -1 for a full update, 0 after it.
    void addUnboundSlotMask(std::uint32_t* mask);
    // Audio thread, leaf nodes that hand their input buffers on: every output link receives buffer
    // (null allowed) under code, with one reference added per link; the caller keeps its own.
    void passToOutputLinks(std::int32_t code, double* buffer) noexcept;
    // Audio thread: every output link's block length.
    void setOutputBlockLength(std::int32_t samples) noexcept;

    // The block cycle's steps.
    // The block length, then planning and the update when something changed or waits (a
    // restarted node: a full update with formats changed).
    void planAndUpdate();
    // Plans ports, channels, pass-through formats and delay lines; true when the inputs changed.
    bool planInputs();
    void runUpdate();
    void runLinkDelay(CAudioLinkDelay& record);
    void updateLinkDelays(bool rebuild);
    void rebuildIncomingList();
    void rebuildPassThroughList();

private:
    struct PassThroughEntry {
        CAudioProcessLink* link = nullptr;
        CAudioProcessPort* port = nullptr;
    };

    // Removes link from port portKey (kept for the node's next link), raises the pending count
    // and rebuilds the incoming list.
    void detachLink(std::int32_t portKey, CAudioProcessLink* link) noexcept;
    void planPort(CAudioProcessPort& port, std::int32_t& changes);
    void combineChannels() noexcept;
    void combineOne(CAudioChannelFormat& record, CAudioChannelFormat* const* sources, std::int32_t n) noexcept;
    void forwardPassThrough() noexcept;
    std::int32_t indexOfConnection(const CAudioProcessBase* destination, std::int32_t portKey,
                                   std::int32_t tag) const noexcept;

    bool leaf_ = true;
    CZORPAContext* opContext_ = nullptr;
    CAudioBufferPool* pool_ = nullptr;
    const CString* fullName_ = nullptr;
    const CAudioProcessDefBaseInit* definition_ = nullptr;
    CAudioGraphContext* context_ = nullptr;
    std::int32_t groupIndex_ = 0;
    std::int32_t elementIndex_ = 0;
    std::int32_t comboMode_ = kComboSum;
    bool compInput_ = false;
    CObjArray<CAudioProcessPort> ports_;
    CAudioProcessPort* port0_ = nullptr;
    double inputRate_ = 1.0;
    std::int32_t latency_ = 0;
    bool formatsChanged_ = false;
    std::uint32_t blockLength_ = 0;
    CArray<CAudioProcessBase*> outputChildren_;
    CArray<CAudioProcessLink*> outputLinks_; // leaf: one per output connection, same order
    CArray<OutputConnection> connections_;
    double outputRate_ = 44100.0;
    CAudioChannelFormat outputFormat_[kMaxOutputChannels];
    std::int32_t outputCount_ = 0;
    std::int32_t pendingChanges_ = 1;
    // What every block's opening reads to learn that nothing needs planning or updating sits beside
    // the pending count: short blocks pay for each cache line the reverb evicted since the last one.
    bool restartPending_ = false;
    bool fullUpdate_ = false;
    std::uint8_t updateNeeded_ = 0;
    CArray<CAudioProcessLink*> incoming_;       // null-terminated
    CArray<CAudioChannelFormat*> combineSlots_; // sources of the combined records
    std::int32_t combineSlotCount_ = 0;
    CAudioChannelFormat* combineList_ = nullptr; // most recently planned first
    CArray<PassThroughEntry> passThrough_;       // null-terminated (link null)
    CArray<CAudioLinkDelay*> delayList_;         // null-terminated
    CArray<CAudioProcessTimer*> timerChunks_;
    CAudioProcessTimer* freeTimers_ = nullptr;
    CAudioProcessTimer* timerHead_ = nullptr;
    CAudioProcessTimer* timerTail_ = nullptr;
    CArray<std::uint32_t*> unboundMasks_;
    CAudioParamSubscription* subscriptions_ = nullptr; // newest first, linked by subscriberLink
    CStringList remapNames_;
    CObjArray<CAudioParamFilter> filters_; // detached and deleted with the node
    // Links and ports the node gave up, for reuse; their capacity covers every one ever made, so
    // giving one up never grows them.
    CObjArray<CAudioProcessLink> spareLinks_;
    CObjArray<CAudioProcessPort> sparePorts_;
    std::int32_t linksMade_ = 0;
    std::int32_t portsMade_ = 0;
};

} // namespace kep

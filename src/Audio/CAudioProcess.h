#pragma once
// The plain process: a container node made from a plain process definition. It keeps one record
// per child definition, decides from the definition's automatic chaining, link definitions, bypass
// states and link states which links exist among its children and to its own input and output,
// and runs the connected children once per block so that every child runs after its sources.
//
// Every child's process object (junctions have none) is made with the first build of the graph,
// which the plug-in frame runs before processing starts. A child that drops out of the graph is
// parked: disconnected, out of the run list, its object kept; when it comes back it is reconnected
// and restarted, and its first block is a new node's first block. After its first block the
// container prepares its parked children: it connects them as if no bypass state held, lets them
// plan and update for the formats they receive (modules and buffers are made then), and parks them
// again; it does so again after each block that changed its own input formats (channels, rate).
// So a rebuild while processing (a meter switched on or off, a bypass toggled) makes and frees
// nothing.
//
// Vocabulary: the outside is the container's own input, the container output its own output; a
// junction is a child made from a node definition ("audio:modNode"): it never gets a process
// object here and only passes its sources on to whatever it feeds.
//
// Rebuilds happen in the container's update, on the audio thread, when a watched parameter changed
// or a child was added or removed. Use counts carry links across rebuilds, so a rebuild connects
// and disconnects only the links that appear or go.
//
// Implementation notes:
// - init runs on the building thread; everything else on the thread that runs the blocks, the
//   first build and block on the building thread. No lock. Errors found while rebuilding (a child
//   that cannot be made, a cycle) go to the audio-thread log queue.
// - The first build reserves what later rebuilds fill: the uses of every child and of the output,
//   the run list and the planning scratch. A removed child's record and object are kept until the
//   container goes.
// - Parked children are prepared for the link states in force when they are prepared; a child
//   that only a later link state connects still makes what it lacks in the block that connects
//   it. A format change that reaches the container inside processing (not before it) prepares the
//   parked children there, on the audio thread, like the active ones that make modules for it.
// - A child whose process object could not be made is kept as part of the graph but treated as
//   absent: no connection is made to or from it and it does not run. A child with no incoming link
//   does not run either (a node runs only with at least one incoming link).
// - The port-0 walk that tests whether a child is reachable from the outside stops at a cycle: the
//   child it started from counts as unreachable and the cycle is logged.

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBypassWatch.h"
#include "Audio/CAudioProcessChild.h"
#include "Audio/CAudioProcessLinkStateWatch.h"
#include "Audio/CAudioProcessLinkUse.h"
#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObjArray.h"
#include "Core/CString.h"

#include <cstdint>

namespace kep {

class CAudioProcessBypassStateDef;
class CAudioProcessDefBase;
class CAudioProcessLinkDef;
class CAudioProcessLinkStateDef;

class CAudioProcess : public CAudioProcessBase {
public:
    // Not a leaf; no children; the sequence needs a rebuild.
    CAudioProcess();
    // Deletes the child records with their process objects; the node base ends the subscriptions.
    ~CAudioProcess() override;

    // Building thread. The definition must be a plain process definition: records every child that
    // is not a prototype (a duplicate name fails) and subscribes the link-state and bypass-state
    // watches. No child process exists afterwards; the first block makes them.
    CError* init() override;
    // Audio thread, processing stopped: the node base's reset, then every running child's.
    void reset() override;
    // Audio thread, from the block cycle: polls the watches and rebuilds the sequence when needed.
    void update() override;
    // Audio thread: opens and closes the block, then runs the children in run order.
    void process() override;
    // Every active child's connections, then the container's own.
    void disconnectAll() override;
    // Building thread: its own planning and update (the first build), then every running child's,
    // then the preparation of the parked children.
    void prepare() override;
    // The node base's restart; the children are planned and connected again in the next block,
    // each restarted.
    void restart() override;

    // Building thread (init). A child record named name for definition; a name already recorded
    // fails.
    CError* addProcess(const CAudioProcessDefBase* definition, const CString& name);
    // Takes the child named name out at the next rebuild (its links drop, its record goes).
    void removeProcess(const CString& name);

    // The record of the child named name, or null.
    CAudioProcessChild* findChild(const CString& name) const;
    // The processes that run, in order.
    const CArray<CAudioProcessBase*>& runList() const noexcept { return runList_; }
    const CArray<CAudioProcessLinkUse>& outputUses() const noexcept { return outputUses_; }
    std::int32_t childCount() const noexcept { return children_.count(); }

private:
    void addLinkStateWatch(const CAudioProcessLinkStateDef* definition);
    void addBypassWatch(const CAudioProcessBypassStateDef* definition);
    void markDirty() noexcept;

    void updateSequence();
    void planLinks();
    void planAutoChain();
    void planLinkDefinition(const CAudioProcessLinkDef& link, bool junctionPass);
    // Adds the use (source, a, b) to destination (null: the container output).
    void addUse(CAudioProcessChild* destination, CAudioProcessChild* source, std::int32_t a, std::int32_t b);
    void forwardNodeInputs(CAudioProcessChild* junction, CAudioProcessChild* destination, std::int32_t port,
                           std::int32_t depth);
    void dropUnreachable();
    void applyLinks(CAudioProcessChild* child);
    void activate(CAudioProcessChild* child);
    void release(CAudioProcessChild* child);
    void removeDisabled();
    void buildRunOrder();
    // The first build: every child's process object, and the room later rebuilds need.
    void makeChildren();
    // Makes child's process object (once; errors go to the log queue).
    void makeChild(CAudioProcessChild* child);
    // Prepares the parked children (see the file comment): after the first block and after blocks
    // that changed the container's input formats.
    void prepareParked();

    bool bypassHolds(std::int32_t id) const noexcept;
    bool isBypassed(const CAudioProcessChild& child) const noexcept;
    bool isActive(const CAudioProcessChild* child) const noexcept;
    CArray<CAudioProcessLinkUse>& usesOf(CAudioProcessChild* child) noexcept;
    CAudioProcessChild* findEnabled(const CString& name) const;
    void logChildError(const char* text, const CAudioProcessChild* child) const noexcept;

    CArray<CAudioProcessLinkUse> outputUses_;
    CObjArray<CAudioProcessChild> children_;         // definition order
    CMap<CString, CAudioProcessChild*> childMap_;    // by name
    CObjArray<CAudioProcessLinkStateWatch> linkStateWatches_;
    CObjArray<CAudioProcessBypassWatch> bypassWatches_;
    CMap<std::int32_t, CAudioProcessBypassWatch*> bypassMap_; // a later id replaces an earlier one
    std::int32_t pendingRemovals_ = 0;
    bool sequenceDirty_ = true;
    std::int32_t outputActive_ = 0; // active links into the container output
    bool outputDone_ = false;
    CArray<CAudioProcessBase*> runList_;
    CArray<CAudioProcessChild*> walk_;  // scratch of the port-0 walk
    CArray<CAudioProcessChild*> chain_; // scratch of the automatic chaining
    CAudioProcessChild* removed_ = nullptr; // records taken out, deleted with the container
    bool childrenMade_ = false;
    bool parkedPending_ = false; // parked children wait for their preparation
    bool ignoreBypass_ = false;  // while preparing: no bypass state holds
    bool quiet_ = false;         // while preparing: planning errors were logged already
};

} // namespace kep

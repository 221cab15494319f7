#pragma once
// The stacked process: a container that runs several inner processes made from its own definition
// and wires them to its input and output. Its work splits three ways:
// - layers: one per channel group on its input port 0; a layer's inner processes see only the
//   channels of that group;
// - columns: one per layer, or with "is-channel-stack" one per channel of the group;
// - levels: each column is a series chain of as many inner processes as the depth parameter
//   ("stack-param", rounded) asks for, 1 without one; the last level feeds the stack's output.
// Inner processes are the definition's ordinary process (made with the inner-of-stack flag, so
// they bind no parameters again), with the layer's group and their level number as element base.
//
// The stack hands its input buffers to the level-0 processes by reference, one added reference per
// channel and block. The structure is recomputed only when the input format or the depth changes;
// inner processes that survive keep their state.
//
// Implementation notes:
// - init runs on the building thread; the structure is built and changed in the update, on the
//   thread that runs the blocks (the audio thread). No lock. Errors of inner processes go to the
//   audio-thread log queue.
// - Inner processes are made when a layer, column or level first needs them (the first block runs
//   on the building thread). One that goes is parked with its slot, level or layer record:
//   disconnected and kept; the same group, level and place take it again, restarted as a new one,
//   so a structure that comes back takes and frees no memory. Everything goes with the stack.
// - An inner process that could not be made leaves its slot empty: nothing connects to or from it,
//   and it does not run.
// - A port record that disappears gives back its channels' columns before it goes.

#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessStackLayer.h"
#include "Core/CArray.h"
#include "Core/CObjArray.h"

#include <cstdint>

namespace kep {

class CAudioParamStorage;
class CAudioProcessDefBase;

class CAudioProcessStack : public CAudioProcessBase {
public:
    // A container with no layers.
    CAudioProcessStack();
    // Deletes every layer with its inner processes.
    ~CAudioProcessStack() override;

    // Building thread. Subscribes the depth parameter ("stack-param" resolved against the full
    // name, every group) when the definition names one. Returns no error.
    CError* init() override;
    // Audio thread, processing stopped: the node base's reset, then every inner process's.
    void reset() override;
    // Building thread: its own planning and update (inner processes made), then every inner one's.
    void prepare() override;
    // The node base's restart; every layer is parked and taken again by the next block.
    void restart() override;
    // Audio thread, from the block cycle: rebuilds layers, columns and levels after a change of the
    // input format or of the depth.
    void update() override;
    // Audio thread: opens the block, hands the input buffers to level 0, closes the block, runs the
    // inner processes.
    void process() override;
    // Every inner process's connections, then the stack's own.
    void disconnectAll() override;

    const CObjArray<CAudioProcessStackLayer>& layers() const noexcept { return layers_; }
    // The inner processes that run, layer by layer, level by level, column by column.
    const CArray<CAudioProcessBase*>& runArray() const noexcept { return run_; }

private:
    // One input channel handed to a level-0 link each block.
    struct PassThrough {
        CAudioProcessLink* link = nullptr;
        CAudioChannelFormat* const* slot = nullptr; // the stack's channel slot for it
        std::int32_t code = 0;
    };

    void syncLayers();
    void syncPorts(CAudioProcessStackLayer& layer);
    void syncPortChannels(CAudioProcessStackLayer& layer, const CAudioProcessPort& port);
    void addColumn(CAudioProcessStackLayer& layer, std::int32_t channel);
    void removeColumn(CAudioProcessStackLayer& layer, std::int32_t channel);
    void syncDepth(CAudioProcessStackLayer& layer);
    void buildPassThrough();
    // Makes the inner process of slot for group and level.
    void createInner(CAudioProcessStackSlot& slot, std::int32_t group, std::int32_t level);
    // Gives level 0's slot one link entry per port record of layer.
    void addLevel0Links(const CAudioProcessStackLayer& layer, CAudioProcessStackSlot& slot);
    // The levels the depth parameter asks for in group.
    std::int32_t wantedDepth(std::int32_t group) const noexcept;
    bool isChannelStack() const noexcept;
    // Disconnects and parks every inner process of the layer's levels from level `from` on, with
    // their levels.
    void dropLevels(CAudioProcessStackLayer& layer, std::int32_t from);
    // Takes slot's level-0 links out of its inner process, which waits parked.
    void parkSlot(const CAudioProcessStackLayer& layer, CAudioProcessStackSlot& slot);
    // A slot for a new place on level (its number i) of layer: a parked one, restarted, or a new
    // one with a new inner process.
    CAudioProcessStackSlot* takeSlot(const CAudioProcessStackLayer& layer, CAudioProcessStackLevel& level,
                                     std::int32_t i);
    // The next level of layer: a parked one (the lowest parked is the next level), its slots
    // parked for takeSlot, or a new one.
    CAudioProcessStackLevel* takeLevel(CAudioProcessStackLayer& layer);

    const CAudioProcessDefBase* def_ = nullptr;
    const CAudioParamStorage* depthSource_ = nullptr;
    std::uint32_t depthMask_ = 0;
    bool hasDepth_ = false;
    CObjArray<CAudioProcessStackLayer> layers_;
    CObjArray<CAudioProcessStackLayer> parkedLayers_; // layers of groups that went
    CArray<CAudioProcessBase*> run_;
    CArray<PassThrough> pass_;
};

} // namespace kep

#pragma once
// Small process nodes and helpers for tests of the graph's block cycle: a node that records what
// its update saw and what reached its port 0, and can emit generated outputs like a leaf.

#include "Audio/CAudioBufferPool.h"
#include "Audio/CAudioProcessBase.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace glent::test {

class TestNode : public kep::CAudioProcessBase {
public:
    explicit TestNode(kep::CAudioBufferPool* pool, bool leaf = true)
    {
        setInstanceFields(&name_, nullptr, nullptr, pool, 0, 0);
        setLeaf(leaf);
        addUnboundSlotMask(&unboundMask);
    }

    void update() override
    {
        ++updates;
        formatsChangedSeen.push_back(formatsChanged());
        maskSeen.push_back(unboundMask);
        if (onUpdate) {
            onUpdate(*this);
        }
    }

    // One block: inputs collected and copied into port0Block (one vector per port 0 channel), then,
    // when emit is set, one new buffer per output channel and output link, then inputs released.
    void process() override
    {
        if (port0()->links.count() > 0 || portCount() > 1) {
            collectInputs();
        }
        port0Block.assign(port0()->channelCount, {});
        for (std::int32_t i = 0; i < port0()->channelCount; ++i) {
            const double* b = port0()->channelBuffer(i);
            if (b != nullptr) {
                port0Block[i].assign(b, b + blockLength());
            }
        }
        if (emit) {
            emitOutputs();
        }
        releaseInputs();
        t += emitLength;
    }

    void emitOutputs()
    {
        for (kep::CAudioProcessLink* link : outputLinks()) {
            for (std::int32_t c = 0; c < outputChannelCount(); ++c) {
                double* b = kep::CAudioBufferPool::acquire(bufferPool(), emitLength * 8);
                for (std::int32_t s = 0; s < emitLength; ++s) {
                    b[s] = emit(c, t + s);
                }
                link->storeBuffer(outputFormat()[c].code, b);
            }
            link->setBlockLength(emitLength);
        }
    }

    using CAudioProcessBase::armTimer;
    using CAudioProcessBase::setLeaf;

    int updates = 0;
    std::vector<bool> formatsChangedSeen;
    std::vector<std::uint32_t> maskSeen;
    std::uint32_t unboundMask = 0;
    std::function<void(TestNode&)> onUpdate;
    std::vector<std::vector<double>> port0Block;
    std::function<double(std::int32_t channel, std::int64_t t)> emit;
    std::int32_t emitLength = 64;
    std::int64_t t = 0;

private:
    kep::CString name_{"test.node"};
};

// A descriptor as a leaf's output format or the frame's input link take it.
inline kep::CAudioChannelFormat channel(std::int32_t code, std::int32_t group = 0, std::int32_t latency = 0)
{
    kep::CAudioChannelFormat f;
    f.code = code;
    f.group = group;
    f.latency = latency;
    return f;
}

// Stores a pool buffer holding values for code, as the frame does for its input link.
inline double* feed(kep::CAudioBufferPool* pool, kep::CAudioProcessLink* link, std::int32_t code,
                    const std::vector<double>& values)
{
    const auto n = static_cast<std::int32_t>(values.size());
    double* b = kep::CAudioBufferPool::acquire(pool, n * 8);
    std::copy(values.begin(), values.end(), b);
    link->storeBuffer(code, b);
    link->setBlockLength(n);
    return b;
}

} // namespace glent::test

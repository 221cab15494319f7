#pragma once
// A terminal node (or another leaf node: makeProcess) in a test tree: made from a definition the
// test loads (with the parameters and slot definitions it gives) as the graph makes it, fed by one
// input link and followed by a sink node, with helpers that write parameters and run sub-blocks.

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

// A definition's slot index bound to a global parameter name on 0 .. max with default def.
inline std::string slotParam(const char* name, std::int32_t index, const char* max, const char* def)
{
    return std::string(R"(<audio:param-alloc obj:name="a)") + name + R"(" index=")" + std::to_string(index) +
           R"(" param-name=")" + name + R"("/><audio:param obj:name=")" + name +
           R"(" element-size="1" converter="shared::audio.paramcvt.real" min-values="0" max-values=")" + max +
           R"(" def-values=")" + def + R"(" is-global="true"/>)";
}

using Block = std::vector<std::vector<double>>;

class TerminalFixture : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        if (kep::CAudioParamStorage::staticEmpty() == nullptr) {
            kep::CAudioParamStorage::initStaticEmpty();
            ownsEmpty_ = true;
        }
        context.env = env;
        context.collector = collector;
    }
    void TearDown() override
    {
        node.reset();
        process.reset();
        sink.reset();
        if (ownsEmpty_) {
            kep::CAudioParamStorage::finalizeStaticEmpty();
        }
        ParamCollectorFixture::TearDown();
    }

    // Loads definitions (elements of the shared "audio" object).
    void loadDefinitions(const std::string& elements) { loadShared(("<root>" + elements + "</root>").c_str(), audio); }

    // The node made from definition defName with createInstance (the entries of its global
    // parameters installed, slots bound, init run), fed by one input link of channels and, with
    // linked, followed by a sink.
    template <typename Node>
    Node* makeNode(const char* defName, std::vector<kep::CAudioChannelFormat> channels, bool linked = true,
                   double rate = 48000.0)
    {
        node.reset(dynamic_cast<kep::CAudioProcessTerminalBase*>(instantiate(defName)));
        return attach<Node>(node.get(), defName, std::move(channels), linked, rate);
    }
    // The same for a node that is no terminal; it is kept in process.
    template <typename Node>
    Node* makeProcess(const char* defName, std::vector<kep::CAudioChannelFormat> channels, bool linked = true,
                      double rate = 48000.0)
    {
        process.reset(instantiate(defName));
        return attach<Node>(process.get(), defName, std::move(channels), linked, rate);
    }
    // The node of definition defName (owned by the caller), or null; the old nodes and sink are gone.
    kep::CAudioProcessBase* instantiate(const char* defName)
    {
        sink.reset();
        node.reset();
        process.reset();
        current = nullptr;
        kep::CString path("audio.");
        path.appendText(defName);
        auto* def = dynamic_cast<kep::CAudioProcessDefBase*>(shared->findObject(path));
        EXPECT_NE(def, nullptr) << defName;
        if (def == nullptr) {
            return nullptr;
        }
        kep::CAudioProcessBase* slot = nullptr;
        const std::vector<std::string> errors =
            takeLines(def->createInstance(slot, &name, &context, 0, 0, &pool, false, false));
        EXPECT_EQ(errors, std::vector<std::string>{});
        return slot;
    }
    template <typename Node>
    Node* attach(kep::CAudioProcessBase* made, const char* defName, std::vector<kep::CAudioChannelFormat> channels,
                 bool linked, double rate)
    {
        EXPECT_NE(made, nullptr) << defName;
        if (made == nullptr) {
            return nullptr;
        }
        current = made;
        input = made->addLink(0, 0);
        setChannels(std::move(channels), rate);
        if (linked) {
            sink = std::make_unique<TestNode>(&pool);
            made->connectOutputs(sink.get(), 0, 0);
        }
        EXPECT_NE(dynamic_cast<Node*>(made), nullptr) << defName << " makes another class of node";
        return dynamic_cast<Node*>(made);
    }
    void setChannels(std::vector<kep::CAudioChannelFormat> channels, double rate = 48000.0)
    {
        codes.clear();
        for (const auto& c : channels) {
            codes.push_back(c.code);
        }
        input->setFormat(channels.data(), static_cast<std::int32_t>(channels.size()), rate);
    }
    // Writes group's value of the node's parameter param.
    void set(const char* param, std::int32_t group, double value)
    {
        kep::CString full = name;
        full.appendText(".");
        full.appendText(param);
        collector->getParam(full)->setValue(group, nullptr, nullptr, value);
    }
    // One sub-block: pending changes applied, input channel i fed with perChannel[i] (the last
    // one for the channels beyond), node and sink run; what reached the sink.
    Block blockPer(const Block& perChannel)
    {
        runSubBlock();
        for (std::size_t i = 0; i < codes.size(); ++i) {
            feed(&pool, input, codes[i], perChannel[std::min(i, perChannel.size() - 1)]);
        }
        current->process();
        if (!sink) {
            return {};
        }
        sink->process();
        return sink->port0Block;
    }
    // One sub-block with the same samples on every input channel.
    Block block(const std::vector<double>& samples) { return blockPer(Block{samples}); }
    // Blocks of n samples of the constant value until total samples; channel 0 of what reached the sink.
    std::vector<double> run(std::int32_t total, std::int32_t n, double value = 1.0)
    {
        std::vector<double> out;
        for (std::int32_t done = 0; done < total; done += n) {
            const Block b = block(std::vector<double>(n, value));
            out.insert(out.end(), b[0].begin(), b[0].end());
        }
        return out;
    }

    kep::CAudioBufferPool pool;
    kep::CString name{"plugin.node"};
    kep::CAudioGraphContext context;
    std::unique_ptr<kep::CAudioProcessTerminalBase> node;
    std::unique_ptr<kep::CAudioProcessBase> process;
    kep::CAudioProcessBase* current = nullptr; // the node that blockPer runs
    std::unique_ptr<TestNode> sink;
    kep::CAudioProcessLink* input = nullptr;
    std::vector<std::int32_t> codes;

private:
    bool ownsEmpty_ = false;
};

} // namespace glent::test

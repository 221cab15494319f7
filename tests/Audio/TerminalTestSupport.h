#pragma once
// A terminal node in a test tree: its definition (tag "test:terminal-def", loaded with the
// parameters and slot definitions a test gives it), the entries of its global parameters installed
// as an instance builder installs them, one input link and a sink node after it, and helpers that
// write parameters and run sub-blocks.

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessDefBaseInit.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/ParamCollectorTestSupport.h"
#include "Audio/ProcessGraphTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace glent::test {

class TestTerminalDef : public kep::CAudioProcessDefBaseInit {};

using Block = std::vector<std::vector<double>>;

class TerminalFixture : public ParamCollectorFixture {
protected:
    void SetUp() override
    {
        ParamCollectorFixture::SetUp();
        static const kep::CreatorEntry creators[] = {
            {"test:terminal-def", &kep::createObject<TestTerminalDef>, &kep::describeObject},
            {nullptr, nullptr, nullptr},
        };
        ASSERT_EQ(kep::CObjectClassInfo::registerCreators(creators), nullptr);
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
        sink.reset();
        if (ownsEmpty_) {
            kep::CAudioParamStorage::finalizeStaticEmpty();
        }
        ParamCollectorFixture::TearDown();
    }

    // Loads definitions (elements of the shared "audio" object).
    void loadDefinitions(const std::string& elements) { loadShared(("<root>" + elements + "</root>").c_str(), audio); }

    // The node made from definition defName as an instance builder makes it (entries of the
    // definition's global parameters installed, fields, slots, init), fed by one input link of
    // channels and, with linked, followed by a sink.
    template <typename Node>
    Node* makeNode(const char* defName, std::vector<kep::CAudioChannelFormat> channels, bool linked = true,
                   double rate = 48000.0)
    {
        kep::CString path("audio.");
        path.appendText(defName);
        auto* def = dynamic_cast<TestTerminalDef*>(shared->findObject(path));
        EXPECT_NE(def, nullptr) << defName;
        if (def == nullptr) {
            return nullptr;
        }
        for (const auto& record : def->params()) {
            kep::CString full = name;
            full.append(record->relativeName);
            kep::CAudioParamChangeContext change;
            collector->getParam(full)->setInfo(&record->param->getInfo(), nullptr, change);
        }
        node.reset();
        node = std::make_unique<Node>();
        node->setInstanceFields(&name, def, &context, &pool, 0, 0);
        node->registerParams();
        EXPECT_EQ(node->init(), nullptr);
        input = node->addLink(0, 0);
        setChannels(std::move(channels), rate);
        sink.reset();
        if (linked) {
            sink = std::make_unique<TestNode>(&pool);
            node->connectOutputs(sink.get(), 0, 0);
        }
        return static_cast<Node*>(node.get());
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
        node->process();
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
    std::unique_ptr<TestNode> sink;
    kep::CAudioProcessLink* input = nullptr;
    std::vector<std::int32_t> codes;

private:
    bool ownsEmpty_ = false;
};

} // namespace glent::test

#pragma once
// The product's VST3 instance made directly (no bundle) over the product frame's fixture, with a
// test host and component handler: made, set up and activated as a host does it before its first
// block, and taken down again at the end.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostComponentHandler.h"

#include <gtest/gtest.h>

namespace glent::test {

class VST3InstanceFixture : public ProductFrameFixture {
protected:
    void TearDown() override
    {
        dropInstance();
        ProductFrameFixture::TearDown();
    }

    void dropInstance()
    {
        if (instance) {
            instance->setProcessing(false);
            instance->setActive(false);
            instance->setComponentHandler(nullptr);
            instance->terminate();
            instance.reset();
        }
    }

    void make()
    {
        instance = Steinberg::IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
        ASSERT_EQ(instance->initialize(static_cast<Steinberg::Vst::IHostApplication*>(host.get())),
                  Steinberg::kResultOk);
        instance->setComponentHandler(handler.get());
    }

    // Set-up and activation as a host does them before its first block (32-bit samples).
    bool setUp(double rate, Steinberg::int32 maxBlock)
    {
        Steinberg::Vst::ProcessSetup setup{Steinberg::Vst::kRealtime, Steinberg::Vst::kSample32, maxBlock, rate};
        return instance->setupProcessing(setup) == Steinberg::kResultOk &&
               instance->setActive(true) == Steinberg::kResultOk &&
               instance->setProcessing(true) == Steinberg::kResultOk;
    }

    Steinberg::IPtr<Steinberg::Vst::HostApplication> host =
        Steinberg::IPtr<Steinberg::Vst::HostApplication>::adopt(new Steinberg::Vst::HostApplication("test host"));
    Steinberg::IPtr<Steinberg::Vst::HostComponentHandler> handler =
        Steinberg::IPtr<Steinberg::Vst::HostComponentHandler>::adopt(new Steinberg::Vst::HostComponentHandler);
    Steinberg::IPtr<kep::CAudioWrapperVST3> instance;
};

} // namespace glent::test

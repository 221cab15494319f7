#pragma once
// The product's editor in process: the instance made as the factory makes it, its editor view in a
// recording host frame whose run loop the test turns, attached to a headless parent whose pixels
// the test reads.

#include "Audio/VST/AudioWrapperTestSupport.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CAppData.h"
#include "Core/CAppDataLocal.h"
#include "Core/CObject.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Platform/HeadlessParent.h"
#include "Platform/PlatformTypes.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "Vst3/hosting/HostApplication.h"
#include "Vst3/hosting/HostPlugFrame.h"
#include "Vst3/hosting/HostRunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace glent::test {

// The problems a check of the product's data found, less those that contain one of the texts of
// open (findings reported to the data's owner and not mended yet, each printed so they stay seen).
inline std::vector<std::string> withoutOpenFindings(const std::vector<std::string>& problems,
                                                    const std::vector<std::string>& open)
{
    std::vector<std::string> left;
    for (const std::string& problem : problems) {
        bool known = false;
        for (const std::string& text : open) {
            known = known || problem.find(text) != std::string::npos;
        }
        if (known) {
            std::cout << "open finding: " << problem << "\n";
        } else {
            left.push_back(problem);
        }
    }
    return left;
}

// The first view below from whose full name ends in "." + tail, or null: tests name a control by
// its last names and do not depend on the panels that hold it.
inline kep::CView* findViewEndingIn(kep::CObject* from, const std::string& tail)
{
    const std::string suffix = "." + tail;
    const std::string name = from->getFullName().data8();
    auto* view = dynamic_cast<kep::CView*>(from);
    if (view != nullptr && name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
        return view;
    }
    for (kep::CObject* child : from->getChildren()) {
        if (kep::CView* found = findViewEndingIn(child, tail)) {
            return found;
        }
    }
    return nullptr;
}

class EditorTest : public ProductFrameFixture {
protected:
    void SetUp() override
    {
        ProductFrameFixture::SetUp();
        kep::platform::PlatformTypes::enableHeadlessParent(true);
        parent.width = 1000;
        parent.height = 700;
        parent.pixels = pixels.data();
    }

    void TearDown() override
    {
        view.reset();
        if (instance) {
            instance->terminate();
            instance.reset();
        }
        kep::platform::PlatformTypes::enableHeadlessParent(false);
        ProductFrameFixture::TearDown();
    }

    // A switch of the shared "project" object, before the instance is made.
    void project(const char* name, const char* value)
    {
        kep::CObject* p = kep::CObject::getSharedRoot()->findObject("project");
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->setAttribute(name, value, true), nullptr);
    }

    // The instance as the factory makes it, initialised with hostContext (the host by default).
    void make(Steinberg::FUnknown* hostContext = nullptr)
    {
        instance = Steinberg::IPtr<kep::CAudioWrapperVST3>::adopt(new kep::CAudioWrapperVST3);
        ASSERT_EQ(instance->initialize(hostContext ? hostContext
                                                   : static_cast<Steinberg::Vst::IHostApplication*>(host.get())),
                  Steinberg::kResultOk);
    }

    // make, then the editor view in the recording frame.
    void makeView()
    {
        make();
        view = Steinberg::IPtr<Steinberg::IPlugView>::adopt(instance->createView("editor"));
        ASSERT_NE(view.get(), nullptr);
        ASSERT_EQ(view->setFrame(frame.get()), Steinberg::kResultTrue);
    }

    // makeView at the UI scale stored as the scale selector stores it ("1.0", "1.5"), attached
    // headless to a parent of the view's size, after the main window's first frames.
    void openAtScale(const char* scale, std::uint64_t frames)
    {
        kep::CAppData::saveString(kep::CAppData::localStore(), kep::CString("ui-scale"), kep::CString(scale), nullptr);
        makeView();
        Steinberg::ViewRect rect;
        ASSERT_EQ(view->getSize(&rect), Steinberg::kResultTrue);
        pixels.assign(static_cast<std::size_t>(rect.getWidth()) * static_cast<std::size_t>(rect.getHeight()) * 4, 0);
        parent.width = rect.getWidth();
        parent.height = rect.getHeight();
        parent.pixels = pixels.data();
        parent.frames = 0;
        ASSERT_EQ(attachHeadless(), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil(10000, [&] { return parent.frames >= frames; })) << "the main window shows";
    }

    // The editor view removed and the instance terminated, so that another can be made.
    void closeEditor()
    {
        view->removed();
        view.reset();
        instance->terminate();
        instance.reset();
    }

    kep::CAudioWrapperVST3Editor* editor() const { return static_cast<kep::CAudioWrapperVST3Editor*>(view.get()); }

    Steinberg::tresult attachHeadless() { return view->attached(&parent, kep::platform::PlatformTypes::kHeadlessParent); }

    // Turns the frame's run loop for about ms milliseconds, or until done() holds.
    template <typename Done>
    bool runUntil(int ms, Done done)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            editorLoop->runFor(5);
            if (done()) {
                return true;
            }
        }
        return done();
    }

    // Whether window shows everything it was asked to draw: painted, with no layout or redraw
    // queued, no sector left dirty, no frame waiting and no render tick due. A picture taken then is
    // that of its views as they are; one taken a fixed time after a change can miss the change's
    // paint on a busy machine.
    static bool hasSettled(kep::CWindowRenderer* window)
    {
        std::uint64_t wakeAt = 0;
        return window->getPaintCount() > 0 && window->isRenderLoopIdle(wakeAt);
    }

    // Turns the loop until window has settled, for five seconds at most; whether it did.
    bool waitUntilSettled(kep::CWindowRenderer* window)
    {
        return runUntil(5000, [&] { return hasSettled(window); });
    }

    // The root view of the open window of tag that a view of view's window opened, or null.
    static kep::CView* popupOf(kep::CView* view, const char* tag)
    {
        kep::CView* top = view->getTopLevelRootView();
        const kep::CString* name = top != nullptr ? top->findPopupWindow(kep::CString(tag)) : nullptr;
        kep::CObject* window = name != nullptr ? view->findObject(*name) : nullptr;
        if (auto* renderer = dynamic_cast<kep::CWindowRenderer*>(window)) {
            return renderer->getRootView();
        }
        return dynamic_cast<kep::CView*>(window);
    }

    // popupOf once it opened, or null after a few seconds.
    kep::CView* waitForPopup(kep::CView* view, const char* tag)
    {
        kep::CView* popup = nullptr;
        runUntil(3000, [&] {
            popup = popupOf(view, tag);
            return popup != nullptr;
        });
        return popup;
    }

    kep::CParamInterfaceBaseConnectorUni* baseConnector() const
    {
        return dynamic_cast<kep::CParamInterfaceBaseConnectorUni*>(
            instance->getRoot()->findObject(kep::CString("plugin.interface-base-connector")));
    }

    Steinberg::IPtr<Steinberg::Vst::HostApplication> host =
        Steinberg::IPtr<Steinberg::Vst::HostApplication>::adopt(new Steinberg::Vst::HostApplication("test host"));
    Steinberg::IPtr<Steinberg::Vst::HostRunLoop> editorLoop =
        Steinberg::IPtr<Steinberg::Vst::HostRunLoop>::adopt(new Steinberg::Vst::HostRunLoop);
    Steinberg::IPtr<Steinberg::Vst::HostPlugFrame> frame =
        Steinberg::IPtr<Steinberg::Vst::HostPlugFrame>::adopt(new Steinberg::Vst::HostPlugFrame(editorLoop.get()));
    std::vector<std::uint8_t> pixels = std::vector<std::uint8_t>(1000 * 700 * 4, 0);
    kep::platform::HeadlessParent parent;
    Steinberg::IPtr<kep::CAudioWrapperVST3> instance;
    Steinberg::IPtr<Steinberg::IPlugView> view;
};

} // namespace glent::test

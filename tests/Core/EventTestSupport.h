#pragma once
// Helpers of the event tests: a thread-context owner whose bridge keeps posted calls in memory until
// the test drains them on the context's thread, and a listener class that records what it runs.

#include "Core/CObjectEventBridge.h"
#include "Core/CObjectEventBridgeHandler.h"
#include "Core/CObjectClassInfo.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace glent::test {

inline std::string str(const kep::CString& s)
{
    return std::string(kep::CString::initNarrowCopy(s).data8());
}

// Keeps copies of posted calls; can be told to refuse posts.
class MemoryBridge : public kep::CObjectEventBridge {
public:
    kep::CError* postCall(const kep::CAttrMap& args) override
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (refuse) {
            return kep::makeError(nullptr, "test/MemoryBridge", 1, kep::emptyString, "@kepstr_test refused");
        }
        calls_.push_back(std::make_unique<kep::CAttrMap>(args));
        return nullptr;
    }

    std::vector<std::unique_ptr<kep::CAttrMap>> take()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return std::move(calls_);
    }

    std::size_t pending()
    {
        std::lock_guard<std::mutex> guard(mutex_);
        return calls_.size();
    }

    bool refuse = false; // set before the posts it concerns

private:
    std::mutex mutex_;
    std::vector<std::unique_ptr<kep::CAttrMap>> calls_;
};

// Owns a thread context bound to the thread that constructs it (made by tag "test:context").
class TestContext : public kep::CObjectEventBridgeHandler {
public:
    TestContext() { bindToCurrentThread(); }

    // Makes the calling thread this context's thread.
    void bindToCurrentThread() { setThreadContext(std::this_thread::get_id(), &bridge); }

    // Context thread: runs every posted call; returns how many were taken. Errors are collected.
    std::size_t drain()
    {
        auto calls = bridge.take();
        for (auto& call : calls) {
            if (kep::CError* err = runBridgedCall(*call)) {
                errors.push_back(str(err->lines.count() > 0 ? *err->lines[0] : kep::emptyString));
                kep::freeError(err);
            }
        }
        return calls.size();
    }

    MemoryBridge bridge;
    std::vector<std::string> errors;
};

// A listener that records each run as "<name>:<handler>:<event-name>:<value>" (made by tag
// "test:recorder"). "on-ping" takes arguments, "on-plain" does not; a hook may act in a run.
class Recorder : public kep::CObject {
public:
    using Hook = std::function<kep::CError*(Recorder& self, kep::CAttrMap* args)>;

    static void describeClass(kep::CObjectClassInfo& info)
    {
        CObject::describeClass(info);
        info.addEvent<&Recorder::onPing>("on-ping");
        info.addEvent<&Recorder::onPlain>("on-plain");
    }

    kep::CError* onPing(kep::CAttrMap& args)
    {
        record("on-ping", str(args.getString("event-name")) + ":" + str(args.getString("value")));
        return hook ? hook(*this, &args) : nullptr;
    }

    kep::CError* onPlain()
    {
        record("on-plain", "");
        return hook ? hook(*this, nullptr) : nullptr;
    }

    std::vector<std::string>* log = nullptr; // shared by the recorders of a test
    std::vector<std::thread::id> threads;    // the thread of each run
    Hook hook;

private:
    void record(const char* handler, const std::string& what)
    {
        threads.push_back(std::this_thread::get_id());
        if (log != nullptr) {
            log->push_back(str(getName()) + ":" + handler + ":" + what);
        }
    }
};

inline const kep::CreatorEntry eventTestCreators[] = {
    {"test:context", &kep::createObject<TestContext>, &kep::describeObject},
    {"test:recorder", &kep::createObject<Recorder>, &Recorder::describeClass},
    {"", nullptr, nullptr},
};

} // namespace glent::test

#pragma once
// Helpers of the thread and worker-pool tests.

#include "Core/CError.h"
#include "Core/CThread.h"
#include "Core/CWorkerThreadPool.h"

#include <string>
#include <vector>

namespace glent::test {

// The lines of an error list as 8-bit texts (the tests' messages are ASCII).
inline std::vector<std::string> errorLines(const kep::CError* err)
{
    std::vector<std::string> out;
    if (err != nullptr) {
        for (const kep::CString* line : err->lines) {
            out.emplace_back(line->data8(), static_cast<std::size_t>(line->length()));
        }
    }
    return out;
}

inline std::string threadName(pthread_t thread)
{
    const kep::CString name = kep::CThread::getThreadName(thread);
    return std::string(name.data8(), static_cast<std::size_t>(name.length()));
}

// The process-wide state of the thread layer for the scope, as the module's start-up and its
// mirror set it up and tear it down.
class ThreadLayerScope {
public:
    ThreadLayerScope()
    {
        kep::CThread::initNameRegistry();
        kep::CWorkerThreadPool::initIdleList();
    }
    ~ThreadLayerScope()
    {
        kep::CWorkerThreadPool::finalizeIdleList();
        kep::CThread::finalizeNameRegistry();
    }
    ThreadLayerScope(const ThreadLayerScope&) = delete;
    ThreadLayerScope& operator=(const ThreadLayerScope&) = delete;
};

} // namespace glent::test

#pragma once
// Helpers of the thread and worker-pool tests.

#include "Core/CError.h"
#include "Core/CThread.h"
#include "Core/TextTestSupport.h"
#include "Core/CWorkerThreadPool.h"

#include <string>
#include <vector>

namespace glent::test {

inline std::string threadName(pthread_t thread)
{
    return lowBytes(kep::CThread::getThreadName(thread));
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

#pragma once
// What the object-tree benchmarks set up: plain objects registered as "bench:object" and a shared
// root, for the scope of one benchmark.

#include "Core/CError.h"
#include "Core/CObject.h"
#include "Core/CObjectClassInfo.h"

namespace glent::bench {

class SharedObjectScope {
public:
    SharedObjectScope()
    {
        kep::CObjectClassInfo::initPlain();
        static const kep::CreatorEntry table[] = {
            {"bench:object", &kep::createObject<kep::CObject>, &kep::describeObject},
            {"", nullptr, nullptr},
        };
        kep::freeError(kep::CObjectClassInfo::registerCreators(table));
        shared_ = new kep::CObject();
        shared_->initAsRoot(nullptr);
        kep::CObject::setSharedRoot(shared_);
    }
    ~SharedObjectScope()
    {
        kep::CObject::setSharedRoot(nullptr);
        shared_->destroy();
        kep::CObjectClassInfo::releaseAll();
    }
    SharedObjectScope(const SharedObjectScope&) = delete;
    SharedObjectScope& operator=(const SharedObjectScope&) = delete;

private:
    kep::CObject* shared_ = nullptr;
};

// A new child of parent made from the creator tag; benchmarks set up only what they know works.
inline kep::CObject* addBenchChild(kep::CObject* parent, const char* tag, const char* name)
{
    kep::CObject* child = nullptr;
    kep::freeError(parent->addChild(child, tag, name, false));
    return child;
}

} // namespace glent::bench

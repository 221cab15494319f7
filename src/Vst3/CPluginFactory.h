#pragma once
// The module's plug-in factory: the factory information and the registered classes, each with
// the function that creates its instances.

#include "Vst3/IPluginBase.h"

#include <atomic>
#include <vector>

namespace Steinberg {

// Creates one instance and returns any of its interfaces (one reference), or null.
using CreateFunction = FUnknown* (*)(void* context);

class CPluginFactory : public IPluginFactory3 {
public:
    // The object starts with one reference.
    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();
    CPluginFactory(const CPluginFactory&) = delete;
    CPluginFactory& operator=(const CPluginFactory&) = delete;

    // Main thread. False when the class id is taken, createFunc is null or memory runs out.
    bool registerClass(const PClassInfo* info, CreateFunction createFunc, void* context = nullptr);
    bool registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;
    void removeAllClasses() { classes_.clear(); }

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override;
    // At 0 the factory is destroyed, and gPluginFactory is cleared when it pointed at it.
    uint32 release() override;

    tresult getFactoryInfo(PFactoryInfo* info) override;
    int32 countClasses() override;
    tresult getClassInfo(int32 index, PClassInfo* info) override;
    // kInvalidArgument for an unknown class, kNoInterface when the instance lacks iid, kOutOfMemory
    // when it cannot be created.
    tresult createInstance(FIDString cid, FIDString iid, void** obj) override;
    tresult getClassInfo2(int32 index, PClassInfo2* info) override;
    // The texts of getClassInfo2 as UTF-16.
    tresult getClassInfoUnicode(int32 index, PClassInfoW* info) override;
    // Keeps the host context (one reference) for the plug-ins; null forgets it.
    tresult setHostContext(FUnknown* context) override;
    FUnknown* getHostContext() const { return hostContext_; }

private:
    struct ClassEntry {
        PClassInfo2 info;
        CreateFunction createFunc;
        void* context;
    };

    PFactoryInfo factoryInfo_;
    std::vector<ClassEntry> classes_;
    FUnknown* hostContext_ = nullptr;
    std::atomic<uint32> refCount_{1};
};

// The module's factory while the host holds it (one per module).
extern IPluginFactory* gPluginFactory;

} // namespace Steinberg

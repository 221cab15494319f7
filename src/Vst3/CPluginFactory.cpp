#include "Vst3/CPluginFactory.h"

#include "Vst3/StringConvert.h"

#include <cstring>
#include <new>

namespace Steinberg {

IPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info) : factoryInfo_(info) {}

CPluginFactory::~CPluginFactory()
{
    if (gPluginFactory == this) {
        gPluginFactory = nullptr;
    }
    if (hostContext_) hostContext_->release();
}

bool CPluginFactory::registerClass(const PClassInfo* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr) {
        return false;
    }
    PClassInfo2 info2{};
    std::memcpy(info2.cid, info->cid, sizeof(TUID));
    info2.cardinality = info->cardinality;
    std::memcpy(info2.category, info->category, sizeof(info2.category));
    std::memcpy(info2.name, info->name, sizeof(info2.name));
    return registerClass(&info2, createFunc, context);
}

bool CPluginFactory::registerClass(const PClassInfo2* info, CreateFunction createFunc, void* context)
{
    if (info == nullptr || createFunc == nullptr || isClassRegistered(FUID::fromTUID(info->cid))) {
        return false;
    }
    try {
        classes_.push_back(ClassEntry{*info, createFunc, context});
    } catch (...) {
        return false;
    }
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const
{
    for (const ClassEntry& entry : classes_) {
        if (iidEqual(entry.info.cid, cid.data())) {
            return true;
        }
    }
    return false;
}

tresult CPluginFactory::queryInterface(const TUID iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    if (iidEqual(iid, FUnknown::iid) || iidEqual(iid, IPluginFactory::iid) || iidEqual(iid, IPluginFactory2::iid) ||
        iidEqual(iid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 CPluginFactory::addRef()
{
    return refCount_.fetch_add(1, std::memory_order_relaxed) + 1;
}

uint32 CPluginFactory::release()
{
    const uint32 count = refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0) {
        delete this;
    }
    return count;
}

tresult CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (info == nullptr) {
        return kInvalidArgument;
    }
    *info = factoryInfo_;
    return kResultOk;
}

int32 CPluginFactory::countClasses()
{
    return static_cast<int32>(classes_.size());
}

tresult CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    if (info == nullptr) {
        return kInvalidArgument;
    }
    if (index < 0 || index >= countClasses()) {
        return kInvalidArgument;
    }
    const PClassInfo2& src = classes_[static_cast<std::size_t>(index)].info;
    std::memcpy(info->cid, src.cid, sizeof(TUID));
    info->cardinality = src.cardinality;
    std::memcpy(info->category, src.category, sizeof(info->category));
    std::memcpy(info->name, src.name, sizeof(info->name));
    return kResultOk;
}

tresult CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    if (info == nullptr) {
        return kInvalidArgument;
    }
    if (index < 0 || index >= countClasses()) {
        return kInvalidArgument;
    }
    *info = classes_[static_cast<std::size_t>(index)].info;
    return kResultOk;
}

tresult CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    if (info == nullptr) {
        return kInvalidArgument;
    }
    if (index < 0 || index >= countClasses()) {
        return kInvalidArgument;
    }
    const PClassInfo2& src = classes_[static_cast<std::size_t>(index)].info;
    std::memset(info, 0, sizeof(*info));
    std::memcpy(info->cid, src.cid, sizeof(TUID));
    info->cardinality = src.cardinality;
    std::memcpy(info->category, src.category, sizeof(info->category));
    info->classFlags = src.classFlags;
    std::memcpy(info->subCategories, src.subCategories, sizeof(info->subCategories));
    // The 8-bit fields need not be terminated when full; convert a terminated copy.
    auto widen = [](const char8* field, std::size_t size, char16* out, std::size_t outSize) {
        char8 text[PClassInfo2::kSubCategoriesSize + 1] = {};
        std::memcpy(text, field, size);
        StringConvert::toUtf16(text, out, outSize);
    };
    widen(src.name, sizeof(src.name), info->name, PClassInfoW::kNameSize);
    widen(src.vendor, sizeof(src.vendor), info->vendor, PClassInfoW::kVendorSize);
    widen(src.version, sizeof(src.version), info->version, PClassInfoW::kVersionSize);
    widen(src.sdkVersion, sizeof(src.sdkVersion), info->sdkVersion, PClassInfoW::kVersionSize);
    return kResultOk;
}

tresult CPluginFactory::createInstance(FIDString cid, FIDString iid, void** obj)
{
    if (obj == nullptr) {
        return kInvalidArgument;
    }
    *obj = nullptr;
    if (cid == nullptr || iid == nullptr) {
        return kInvalidArgument;
    }
    for (const ClassEntry& entry : classes_) {
        if (!iidEqual(entry.info.cid, cid)) {
            continue;
        }
        FUnknown* instance = nullptr;
        try {
            instance = entry.createFunc(entry.context);
        } catch (...) {
            instance = nullptr;
        }
        if (instance == nullptr) {
            return kOutOfMemory;
        }
        const tresult result = instance->queryInterface(iid, obj);
        instance->release();
        if (result != kResultOk) {
            *obj = nullptr;
            return kNoInterface;
        }
        return kResultOk;
    }
    return kInvalidArgument;
}

tresult CPluginFactory::setHostContext(FUnknown* context)
{
    if (context) context->addRef();
    if (hostContext_) hostContext_->release();
    hostContext_ = context;
    return kResultOk;
}

} // namespace Steinberg

/*
 * Stores named values of four types in one map and gives them back by name and type. The setters
 * build a variant and pass it to set, the one place that writes the map. The getters go through
 * find and then check which type the variant holds. There is no conversion between types, and a
 * getter that fails leaves the caller's output as it was.
 */
#include "Vst3/hosting/HostAttributeList.h"

#include "Vst3/StringConvert.h"

namespace Steinberg::Vst {

tresult HostAttributeList::set(AttrID id, Value value)
{
    if (id == nullptr) {
        return kInvalidArgument;
    }
    try {
        // An id already present gets the new value, even of another type: setInt and then setFloat
        // on one id leaves only the float, and getInt then fails.
        values_[id] = std::move(value);
    } catch (...) {
        // Running out of memory while the map grows becomes a result code here.
        return kOutOfMemory;
    }
    return kResultTrue;
}

const HostAttributeList::Value* HostAttributeList::find(AttrID id) const
{
    if (id == nullptr) {
        return nullptr;
    }
    const auto it = values_.find(id);
    return it == values_.end() ? nullptr : &it->second;
}

tresult HostAttributeList::setInt(AttrID id, int64 value)
{
    return set(id, value);
}

tresult HostAttributeList::getInt(AttrID id, int64& value)
{
    const Value* v = find(id);
    // A value of another type is answered like a missing one.
    if (v == nullptr || !std::holds_alternative<int64>(*v)) {
        return kResultFalse;
    }
    value = std::get<int64>(*v);
    return kResultTrue;
}

tresult HostAttributeList::setFloat(AttrID id, double value)
{
    return set(id, value);
}

tresult HostAttributeList::getFloat(AttrID id, double& value)
{
    const Value* v = find(id);
    if (v == nullptr || !std::holds_alternative<double>(*v)) {
        return kResultFalse;
    }
    value = std::get<double>(*v);
    return kResultTrue;
}

tresult HostAttributeList::setString(AttrID id, const TChar* string)
{
    if (string == nullptr) {
        return kInvalidArgument;
    }
    return set(id, std::u16string(string, StringConvert::length(string)));
}

tresult HostAttributeList::getString(AttrID id, TChar* string, uint32 sizeInBytes)
{
    const Value* v = find(id);
    if (v == nullptr || !std::holds_alternative<std::u16string>(*v) || string == nullptr ||
        sizeInBytes < sizeof(TChar)) {
        return kResultFalse;
    }
    // The size comes in bytes, but copy counts in characters: with 2-byte characters, 9 bytes give
    // room for 4. The check above ensures room for at least one.
    StringConvert::copy(std::get<std::u16string>(*v).c_str(), string, sizeInBytes / sizeof(TChar));
    return kResultTrue;
}

tresult HostAttributeList::setBinary(AttrID id, const void* data, uint32 sizeInBytes)
{
    if (data == nullptr && sizeInBytes > 0) {
        return kInvalidArgument;
    }
    return set(id, std::string(static_cast<const char*>(data), sizeInBytes));
}

tresult HostAttributeList::getBinary(AttrID id, const void*& data, uint32& sizeInBytes)
{
    const Value* v = find(id);
    if (v == nullptr || !std::holds_alternative<std::string>(*v)) {
        return kResultFalse;
    }
    const std::string& bytes = std::get<std::string>(*v);
    // The caller gets a pointer into the stored block, not a copy. It holds until this id is set
    // again or the list is destroyed; setting other ids does not move it, because map entries stay
    // in place.
    data = bytes.data();
    sizeInBytes = static_cast<uint32>(bytes.size());
    return kResultTrue;
}

tresult HostAttributeList::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IAttributeList::iid)) {
        addRef();
        *obj = static_cast<IAttributeList*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

} // namespace Steinberg::Vst

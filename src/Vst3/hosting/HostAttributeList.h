#pragma once
// Host side: an attribute list of named integers, floats, strings and binary blocks.

#include "Vst3/FObject.h"
#include "Vst3/IMessage.h"

#include <map>
#include <string>
#include <variant>

namespace Steinberg::Vst {

class HostAttributeList : public FObject, public IAttributeList {
public:
    tresult setInt(AttrID id, int64 value) override;
    tresult getInt(AttrID id, int64& value) override;
    tresult setFloat(AttrID id, double value) override;
    tresult getFloat(AttrID id, double& value) override;
    tresult setString(AttrID id, const TChar* string) override;
    tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) override;
    tresult setBinary(AttrID id, const void* data, uint32 sizeInBytes) override;
    tresult getBinary(AttrID id, const void*& data, uint32& sizeInBytes) override;

    tresult queryInterface(const TUID iid, void** obj) override;
    uint32 addRef() override { return FObject::addRef(); }
    uint32 release() override { return FObject::release(); }

private:
    // Binary blocks are kept in a std::string of bytes.
    using Value = std::variant<int64, double, std::u16string, std::string>;
    tresult set(AttrID id, Value value);
    const Value* find(AttrID id) const;

    std::map<std::string, Value> values_;
};

} // namespace Steinberg::Vst

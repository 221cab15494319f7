/*
 * Keeps each parameter in two structures: a vector that fixes the host's index order and owns one
 * reference per entry, and a map from id to the same pointer that owns nothing. Every overload of
 * addParameter ends in the one taking a pointer, which keeps the two in step.
 */
#include "Vst3/ParameterContainer.h"

#include <new>

namespace Steinberg::Vst {

ParameterContainer::~ParameterContainer()
{
    removeAll();
}

Parameter* ParameterContainer::addParameter(Parameter* p)
{
    if (p == nullptr) {
        return nullptr;
    }
    // The id is read once, here, so it must not change while the parameter is listed or
    // getParameter would still find it under the old one.
    const ParamID id = p->getInfo().id;
    if (byId_.count(id) != 0) {
        p->release();
        return nullptr;
    }
    try {
        params_.push_back(p);
        // If the map insertion throws, the vector entry is taken back, so no parameter is
        // reachable by index but not by id.
        try {
            byId_.emplace(id, p);
        } catch (...) {
            params_.pop_back();
            throw;
        }
    } catch (...) {
        p->release();
        return nullptr;
    }
    return p;
}

Parameter* ParameterContainer::addParameter(const ParameterInfo& info)
{
    // A failed allocation arrives as null, which the pointer overload passes back.
    return addParameter(new (std::nothrow) Parameter(info));
}

Parameter* ParameterContainer::addParameter(const TChar* title, const TChar* units, int32 stepCount,
                                            ParamValue defaultValueNormalized, int32 flags, int32 tag, UnitID unitID,
                                            const TChar* shortTitle)
{
    return addParameter(new (std::nothrow) Parameter(title, static_cast<ParamID>(tag), units, defaultValueNormalized,
                                                     stepCount, flags, unitID, shortTitle));
}

Parameter* ParameterContainer::getParameterByIndex(int32 index) const
{
    if (index < 0 || index >= getParameterCount()) {
        return nullptr;
    }
    return params_[static_cast<std::size_t>(index)];
}

Parameter* ParameterContainer::getParameter(ParamID tag) const
{
    const auto it = byId_.find(tag);
    return it == byId_.end() ? nullptr : it->second;
}

void ParameterContainer::removeAll()
{
    // Both structures are emptied before the first release, so code run by a parameter's
    // destructor finds an empty container, not dangling pointers.
    std::vector<Parameter*> old;
    old.swap(params_);
    byId_.clear();
    for (Parameter* p : old) {
        p->release();
    }
}

} // namespace Steinberg::Vst

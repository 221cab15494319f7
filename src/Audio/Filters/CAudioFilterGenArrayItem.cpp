/*
 * Binds one array entry to its generator while the object tree initialises: it checks the parent's
 * class, resolves the generator by path and then takes the index. The parent reads both values in
 * its own later initChilds pass.
 */
#include "Audio/Filters/CAudioFilterGenArrayItem.h"

#include "Audio/Filters/CAudioFilterGenArray.h"

namespace kep {

namespace {

constexpr const char* kCAudioFilterGenArrayItemSourcePath = "Audio/Filters/CAudioFilterGenArrayItem";

} // namespace

CError* CAudioFilterGenArrayItem::init()
{
    if (CError* err = CObject::init()) {
        return makeError(err, kCAudioFilterGenArrayItemSourcePath, __LINE__, getFullName());
    }
    if (dynamic_cast<CAudioFilterGenArray*>(getParent()) == nullptr) {
        return makeError(nullptr, kCAudioFilterGenArrayItemSourcePath, __LINE__, getFullName(),
                         "@kepstr_CAudioFilterGenArrayItem_init_InvalidParent CAudioFilterGenArray class parent "
                         "expected.");
    }
    if (CError* err = findObjectByAttr(m_gen, "fltgen", true)) {
        return makeError(err, kCAudioFilterGenArrayItemSourcePath, __LINE__, getFullName());
    }
    // No range check here: a negative index is accepted, and the parent then leaves the item out
    // of its table.
    m_index = getAttrInt("index");
    return nullptr;
}

} // namespace kep

/*
 * Ties a row of buttons to a number in both directions. The attribute "value" is compared with the
 * button titles and the result goes into "active-button", while a user's selection sends the
 * chosen button's title out to the shared attribute. The base selector has to build its buttons
 * first, because both directions read the titles from m_buttons.
 */
#include "UI/Controls/CSelectorFPS.h"

#include "Core/CError.h"
#include "Core/CSharedAttribute.h"

namespace kep {

namespace {

constexpr const char* kCSelectorFPSSourcePath = "UI/Controls/CSelectorFPS";

} // namespace

CSelectorFPS::~CSelectorFPS()
{
    m_sharedAttribute.reset();
}

void CSelectorFPS::describeClass(CObjectClassInfo& info)
{
    CSelector::describeClass(info);
    info.addAttr<&CSelectorFPS::attrValue>("value");
}

CError* CSelectorFPS::initChilds()
{
    if (CError* err = CSelector::initChilds()) {
        return makeError(err, kCSelectorFPSSourcePath, __LINE__, getFullName());
    }
    m_sharedAttribute.init(this, emptyString, emptyString, nullptr, CString("shared-attribute"));
    if (CError* err = updateActiveFromValue()) {
        return makeError(err, kCSelectorFPSSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorFPS::selectButton(std::int32_t index, bool isUserAction)
{
    // Taken before the base call, which may change m_activeIndex; comparing afterwards tells a
    // real change from a click on the button already active.
    const std::int32_t previous = m_activeIndex;
    if (CError* err = CSelector::selectButton(index, isUserAction)) {
        return makeError(err, kCSelectorFPSSourcePath, __LINE__, getFullName());
    }
    if (m_activeIndex == previous || !isUserAction || index < 0 || index >= m_buttons.count()) {
        return nullptr;
    }
    CSharedAttribute* shared = m_sharedAttribute.resolve();
    if (shared == nullptr) {
        return nullptr;
    }
    if (CError* err = shared->setValue(m_buttons[index]->getAttrString("title"))) {
        return makeError(err, kCSelectorFPSSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorFPS::attrValue(const CAttrValue&)
{
    if (CError* err = updateActiveFromValue()) {
        return makeError(err, kCSelectorFPSSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

CError* CSelectorFPS::updateActiveFromValue()
{
    const std::int32_t value = getAttrInt("value");
    std::int32_t found = -1;
    // Stops at the first match, so the lower index wins among equal titles. With titles 24, 25 and
    // 30, a value of 25 gives 1, while 26 leaves -1.
    for (std::int32_t i = 0; i < m_buttons.count() && found < 0; ++i) {
        if (m_buttons[i]->getAttrInt("title") == value) {
            found = i;
        }
    }
    if (CError* err = setAttrInt(CString("active-button"), found, true)) {
        return makeError(err, kCSelectorFPSSourcePath, __LINE__, getFullName());
    }
    return nullptr;
}

} // namespace kep

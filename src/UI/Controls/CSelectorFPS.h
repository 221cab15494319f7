#pragma once
// CSelectorFPS ("ui:selector-fps"): the button row of the editor's frame rates. "value" (bound to
// the shared setting in the data) selects the button whose title is that number, or none; a
// user's click on another button stores that button's title in the shared attribute named by
// "shared-attribute". Selections that do not come from a click store nothing. Main thread only.

#include "Core/CTarget.h"
#include "UI/Controls/CSelector.h"

namespace kep {

class CSharedAttribute;

class CSelectorFPS : public CSelector {
public:
    CSelectorFPS() = default;
    ~CSelectorFPS() override;

    // The selector's names, then "value".
    static void describeClass(CObjectClassInfo& info);

    // The selector's initChilds, the shared attribute, then the selection from "value".
    CError* initChilds() override;
    // The selector's selection; a user's change to a button stores its title.
    CError* selectButton(std::int32_t index, bool isUserAction) override;
    virtual CError* attrValue(const CAttrValue& value);

    // Sets "active-button" to the first button whose title is the number in "value", else -1.
    CError* updateActiveFromValue();

private:
    CTarget<CSharedAttribute*> m_sharedAttribute;
};

} // namespace kep

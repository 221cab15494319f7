/*
 * Checks the two combine modes a level meter view names, looks up the routing lists if the view
 * asks for them, and then attaches the view's listener children to this owner. Modes and lists are
 * settled before the first listener is attached, so a failure on the way leaves no listener
 * attached by that call.
 */
#include "UI/CLevelMeterListenerOwner.h"

#include "Core/CObject.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CValueList.h"

namespace kep {

namespace {
constexpr const char* kCLevelMeterListenerOwnerSourcePath = "UI/CLevelMeterListenerOwner";

// The mode a name stands for; false for any other text.
bool parseComboMode(const CString& text, std::int32_t& mode)
{
    // The order must match ComboMode, since the position found becomes the mode: "avg" is at 3,
    // which is kComboAvg.
    static constexpr const char* kNames[] = {"sum", "max", "min", "avg", "rms"};
    for (std::int32_t i = 0; i < 5; ++i) {
        if (text == kNames[i]) {
            mode = i;
            return true;
        }
    }
    return false;
}
} // namespace

CError* CLevelMeterListenerOwner::initListeners(CObject* view)
{
    if (!parseComboMode(view->getAttrString("combo-mode"), comboMode)) {
        return makeError(nullptr, kCLevelMeterListenerOwnerSourcePath, __LINE__, view->getFullName(),
                         "@kepstr_CLevelMeterBase_init_InvalidComboMode Invalid combo mode.");
    }
    if (!parseComboMode(view->getAttrString("combo-mode-peak"), comboModePeak)) {
        return makeError(nullptr, kCLevelMeterListenerOwnerSourcePath, __LINE__, view->getFullName(),
                         "@kepstr_CLevelMeterBase_init_InvalidComboModePeak Invalid peak combo mode.");
    }
    // Without "use-channel-routing" both stay null and the listeners are attached with null lists.
    CValueList* channelList = nullptr;
    CValueList* labelList = nullptr;
    if (view->getAttrBool("use-channel-routing")) {
        if (CError* err = view->findObjectByAttr(channelList, CString("audio-channels-list"), true)) {
            return makeError(err, kCLevelMeterListenerOwnerSourcePath, __LINE__, view->getFullName());
        }
        if (CError* err = view->findObjectByAttr(labelList, CString("audio-in-channel-labels"), true)) {
            return makeError(err, kCLevelMeterListenerOwnerSourcePath, __LINE__, view->getFullName());
        }
    }
    for (CObject* child : view->getChildren()) {
        if (auto* listener = dynamic_cast<CLevelMeterListener*>(child)) {
            // Added before it is attached, so its index is the size minus 1: the second listener
            // gets 1, even with other children in between.
            listeners.push_back(listener);
            listener->attachToOwner(static_cast<std::int32_t>(listeners.size()) - 1, channelList, labelList);
        }
    }
    return nullptr;
}

} // namespace kep

/*
 * Fills the shared pointer and keyboard state from two sources: the window system's present state,
 * or the arguments of an input event. Both write the same fields, so the later call wins. The hide
 * count, the cursor flag and the receivers are left alone here.
 */
#include "UI/CHIDInfo.h"

#include "Core/CAttrMap.h"

namespace kep {

void CHIDInfo::update(const platform::WindowBackend& backend, bool readPosition, bool setReference)
{
    if (readPosition) {
        const platform::Point p = backend.pointerPosition();
        x = p.x;
        y = p.y;
    }
    const platform::Modifiers m = backend.modifiers();
    isAlt = m.alt ? 1 : 0;
    isCtrl = m.ctrl ? 1 : 0;
    isShift = m.shift ? 1 : 0;
    const std::uint32_t held = backend.pressedButtons();
    isButtonL = (held & platform::buttons::kLeft) != 0 ? 1 : 0;
    isButtonR = (held & platform::buttons::kRight) != 0 ? 1 : 0;
    // Copies the position just read, so it must follow that read; setReference without
    // readPosition has no effect.
    if (readPosition && setReference) {
        refX = x;
        refY = y;
    }
}

void CHIDInfo::setFromEvent(const CAttrMap& args, bool positionOnly)
{
    x = args.getDouble("x", 0.0);
    y = args.getDouble("y", 0.0);
    if (!positionOnly) {
        isButtonL = args.getBool("is-button-l") ? 1 : 0;
        isButtonR = args.getBool("is-button-r") ? 1 : 0;
        setModifiersFromEvent(args);
    }
    // The reference moves even with positionOnly, so a distance from the old reference must be
    // taken before this call.
    refX = x;
    refY = y;
}

void CHIDInfo::setModifiersFromEvent(const CAttrMap& args)
{
    isAlt = args.getBool("is-alt") ? 1 : 0;
    isCtrl = args.getBool("is-ctrl") ? 1 : 0;
    isShift = args.getBool("is-shift") ? 1 : 0;
}

std::int32_t CHIDInfo::indexOfReceiver(const CHIDInfoUpdateHandler* receiver) const noexcept
{
    for (std::int32_t i = 0; i < receivers.count(); ++i) {
        if (receivers[i] == receiver) {
            return i;
        }
    }
    return -1;
}

} // namespace kep

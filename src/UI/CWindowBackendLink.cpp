/*
 * Looks up the window back-end and host window on the root of an object's tree, and converts
 * back-end event arguments into attribute values.
 */
#include "UI/CWindowBackendLink.h"

#include "Core/CAttrMap.h"
#include "Core/CObject.h"
#include "Core/CString.h"
#include "Platform/HeadlessWindowBackend.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace kep {

platform::WindowBackend& CWindowBackendLink::backendOf(const CObject& object)
{
    void* backend = object.getRoot()->getAttrPointer(kAttrBackend);
    // The attribute is an untyped pointer, so whoever sets it must store a WindowBackend pointer
    // exactly; a pointer to a derived class stored unconverted could be misread by this cast.
    if (backend != nullptr) {
        return *static_cast<platform::WindowBackend*>(backend);
    }
    return platform::HeadlessWindowBackend::shared();
}

platform::ParentHandle CWindowBackendLink::parentWindowOf(const CObject& object)
{
    return static_cast<platform::ParentHandle>(
        reinterpret_cast<std::uintptr_t>(object.getRoot()->getAttrPointer(kAttrParentWindow)));
}

void CWindowBackendLink::toArgs(const platform::WindowEvent& event, CAttrMap& args)
{
    for (const platform::WindowEvent::Arg& arg : event.args) {
        CAttrValue& value = args.at(CString(arg.name.c_str()));
        if (const auto* i = std::get_if<std::int64_t>(&arg.value)) {
            // Clamping comes before the narrowing cast, so 3000000000 becomes 2147483647 instead
            // of wrapping to a negative number.
            constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
            constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
            value.setInt(static_cast<std::int32_t>(std::clamp(*i, lo, hi)));
        } else if (const auto* d = std::get_if<double>(&arg.value)) {
            value.setDouble(*d);
        } else if (const auto* s = std::get_if<std::string>(&arg.value)) {
            CString text;
            // The length is capped because the decoder takes an int.
            decodeUtf8(text, s->data(), static_cast<int>(std::min<std::size_t>(s->size(), std::numeric_limits<int>::max())));
            value.setString(text);
            value.markLiteral();
        }
    }
}

} // namespace kep

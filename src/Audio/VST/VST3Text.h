#pragma once
// Texts between the framework's strings and the UTF-16 texts of the VST3 interfaces, without
// narrowing: code points above 255 and surrogate pairs travel whole.

#include "Core/CString.h"
#include "Vst3/VstTypes.h"

#include <cstddef>

namespace kep {

// s as UTF-16 into dst of dstSize units, cut so that the terminator fits and never inside a pair.
void copyToUtf16(const CString& s, Steinberg::char16* dst, std::size_t dstSize);
// The text of src (at most maxUnits units, up to the first 0), surrogate pairs joined; unpaired
// surrogates become U+FFFD.
CString fromUtf16(const Steinberg::char16* src, std::size_t maxUnits);

} // namespace kep

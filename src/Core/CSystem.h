#pragma once
// The framework's small services between the object model and the operating system: the formatter
// of error messages, paths, folders and files, wildcard masks, UUID texts, notices and the report
// of fatal errors. None keeps state or takes a lock; all may run on any thread.

#include "Core/CString.h"

namespace kep {

// The text with its placeholders filled: "%1" to "%9" take the argument of that number when
// there is one (nothing otherwise), "%%" gives "%", "%" with any other character or at the end
// leaves nothing. Arguments are not expanded themselves; "%10" is the first argument and "0".
// args holds count pointers to strings that stay the caller's. Any thread.
CString formatMessage(const CString& text, const CString* const* args, int count);

} // namespace kep

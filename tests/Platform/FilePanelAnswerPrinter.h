#pragma once
// File panel answers in test failure messages: the chosen paths, "cancel", or the failure.
// Every test program that compares answers includes this, so each prints them alike.

#include "Platform/WindowBackend.h"

#include <gtest/gtest.h>

#include <ostream>

namespace kep::platform {

inline void PrintTo(const FilePanelAnswer& answer, std::ostream* out)
{
    if (answer.failure) {
        const bool missing = answer.failure->reason == FilePanelFailure::Reason::ProgramMissing;
        *out << "failure(" << (missing ? "missing" : "failed") << ", " << answer.failure->program << ", "
             << answer.failure->package << ", \"" << answer.failure->detail << "\")";
    } else if (answer.paths) {
        *out << testing::PrintToString(*answer.paths);
    } else {
        *out << "cancel";
    }
}

} // namespace kep::platform

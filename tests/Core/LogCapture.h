#pragma once
// Points the log at a file in a fresh temporary folder for the scope; the log has no file again
// afterwards.

#include "Core/CConsole.h"
#include "support/TestSupport.h"

#include <string>

namespace glent::test {

class LogCapture {
public:
    LogCapture() { kep::setLogPath(path().c_str()); }
    ~LogCapture() { kep::setLogPath(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string path() const { return dir_.file("log.txt"); }
    // The log file's bytes so far.
    std::string text() const { return readFile(path()); }

private:
    TempDir dir_;
};

} // namespace glent::test

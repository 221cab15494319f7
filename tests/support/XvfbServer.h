#pragma once
// A private X server for the tests that need one. XTest input is server-wide and ctest runs tests
// in parallel, so every test program that talks to X gets its own Xvfb: the first test that asks
// starts it (Xvfb -displayfd picks a free display number), DISPLAY points at it for the rest of the
// program, and it ends with the program.
//
// Without Xvfb on the machine the tests skip with a message; with the environment variable CI set
// (as CI's script does) a missing server fails them instead, so CI cannot pass without them.

#include <string>

namespace glent::test {

class XvfbServer {
public:
    // The display name (":N") of this program's server, started on the first call; empty when no
    // server could be started (why() tells the reason).
    static const std::string& display();
    static const std::string& why();
    // True when tests without a server must fail rather than skip.
    static bool isRequired();
};

} // namespace glent::test

// In a test or fixture SetUp: skips (or fails, under CI) when there is no X server.
#define GLENT_REQUIRE_XVFB()                                                                       \
    do {                                                                                           \
        if (::glent::test::XvfbServer::display().empty()) {                                        \
            if (::glent::test::XvfbServer::isRequired()) {                                         \
                FAIL() << "no X server for this test: " << ::glent::test::XvfbServer::why();       \
            }                                                                                      \
            GTEST_SKIP() << "no X server (" << ::glent::test::XvfbServer::why() << ")";            \
        }                                                                                          \
    } while (false)

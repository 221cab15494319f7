/*
 * Checks how an object tree is tied to its window back-end and how a back-end event becomes event
 * arguments. The back-end and the parent window are attributes of the root, so a nested object has
 * to reach the same ones. Values must keep their types on the way into the argument map, and
 * dropped paths must stay text.
 */
#include "UI/CWindowBackendLink.h"

#include "Core/CAttrMap.h"
#include "Core/ObjectTreeFixture.h"
#include "Platform/EventTranslator.h"
#include "Platform/HeadlessWindowBackend.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using kep::CAttrMap;
using kep::CAttrValue;
using kep::CWindowBackendLink;
using kep::platform::WindowEvent;

class WindowBackendLink : public glent::test::ObjectTreeFixture {};

TEST_F(WindowBackendLink, EveryObjectOfATreeFindsTheBackendOfItsRoot)
{
    kep::CObject* window = add(add(root, "ui"), "main-window");
    EXPECT_EQ(&CWindowBackendLink::backendOf(*window), &kep::platform::HeadlessWindowBackend::shared())
        << "a tree without a back-end is headless";
    EXPECT_EQ(CWindowBackendLink::parentWindowOf(*window), 0u);

    kep::platform::HeadlessWindowBackend own;
    root->attributes().setPointer("WindowBackend", &own);
    // The window id is stored as a pointer value and must come back as the same number; without
    // the attribute the answer is 0.
    root->attributes().setPointer("ParentWindow", reinterpret_cast<void*>(std::uintptr_t{0x3a00007}));
    EXPECT_EQ(&CWindowBackendLink::backendOf(*window), &own);
    EXPECT_EQ(CWindowBackendLink::parentWindowOf(*window), 0x3a00007u);
}

TEST_F(WindowBackendLink, ArgumentsKeepTheirTypesAndPathsStayText)
{
    // The first two names look like a number and a boolean, so converting by content would change
    // their kind.
    WindowEvent event = kep::platform::EventTranslator::dropFiles({"123", "true", "/tmp/\xc3\xa9t\xc3\xa9.cpf"}, {1.5, -2});
    event.add("huge", std::int64_t{1} << 40);
    CAttrMap args;
    CWindowBackendLink::toArgs(event, args);

    for (const char* name : {"0", "1", "2"}) {
        ASSERT_NE(args.get(name), nullptr) << name;
        EXPECT_EQ(args.get(name)->kind(), CAttrValue::kString) << name;
        EXPECT_TRUE(args.get(name)->isLiteral()) << name;
    }
    EXPECT_TRUE(args.getString("0") == kep::CString("123"));
    EXPECT_TRUE(args.getString("1") == kep::CString("true"));
    const kep::CString& accented = args.getString("2");
    // Characters are counted, not UTF-8 bytes: 5 for "/tmp/", 3 for the accented name and 4 for
    // ".cpf" make 12, where the bytes would be 14.
    ASSERT_EQ(accented.length(), 12);
    EXPECT_EQ(accented.charAt(5), U'\u00e9');
    EXPECT_EQ(args.get("count")->kind(), CAttrValue::kInt);
    EXPECT_EQ(args.getInt("count"), 3);
    EXPECT_EQ(args.get("x")->kind(), CAttrValue::kDouble);
    EXPECT_EQ(args.getDouble("x"), 1.5);
    // 2^40 does not fit 32 bits, so reading it as an int gives the largest int instead of the low
    // bits, which are 0.
    EXPECT_EQ(args.getInt("huge"), INT32_MAX);
}

} // namespace

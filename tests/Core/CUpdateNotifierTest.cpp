// Update notifiers and listeners: registration per change id, the order of calls, either side
// destroyed first, changes of the listener set from inside notify, and the stripe hash.

#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using kep::CUpdateListener;
using kep::CUpdateNotifier;
using kep::CUpdateRecord;

// Calls in the order they happened, by listener name.
std::vector<std::string>* callLog = nullptr;

// Notices are recorded through callLog, so a listener may be notified only while the fixture has
// that pointer set. The destructor leaves the notifier while the members that notify uses still
// exist.
class NamedListener : public CUpdateListener {
public:
    explicit NamedListener(std::string listenerName) : name(std::move(listenerName)) {}
    ~NamedListener() override { listen(nullptr, nullptr); }

    void notify(const CUpdateRecord* update) override
    {
        callLog->push_back(name);
        lastUpdate = update;
        // The callback runs last because it may delete this listener: name and record are stored
        // by then, and no member is read afterwards.
        if (onNotify) {
            onNotify();
        }
    }

    std::string name;
    const CUpdateRecord* lastUpdate = nullptr;
    std::function<void()> onNotify;
};

// Maps every key to change id 7 except null, which keeps 0.
class FoldingNotifier : public CUpdateNotifier {
public:
    std::int64_t getChangeId(const void* key) override { return key == nullptr ? 0 : 7; }
};

// The lock stripes must exist before a notifier is constructed, or it does not count as live.
// Notifiers and listeners are locals of the test bodies, so they are gone before TearDown removes
// the stripes.
class UpdateNotifierTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CUpdateNotifier::initLockStripes();
        callLog = &log;
    }
    void TearDown() override
    {
        callLog = nullptr;
        CUpdateNotifier::finalizeLockStripes();
    }

    // Listeners made in one block, sorted by address (the order in which they are called).
    static std::vector<std::unique_ptr<NamedListener>> sortedListeners(std::initializer_list<const char*> names)
    {
        std::vector<std::unique_ptr<NamedListener>> list;
        for (const char* n : names) {
            list.push_back(std::make_unique<NamedListener>(n));
        }
        // std::less gives a total order even for pointers to unrelated objects, which the built-in
        // comparison does not promise.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return std::less<NamedListener*>()(a.get(), b.get());
        });
        return list;
    }

    // Allocation order need not be address order, so the expected log is taken from the sorted
    // list and not from the names as written in the test.
    static std::vector<std::string> namesOf(const std::vector<std::unique_ptr<NamedListener>>& list)
    {
        std::vector<std::string> names;
        for (const auto& l : list) {
            names.push_back(l->name);
        }
        return names;
    }

    // The number travels as a pointer value and is not dereferenced; with the plain notifier,
    // key(5) yields change id 5.
    static const void* key(std::intptr_t k) { return reinterpret_cast<const void*>(k); }

    void notify(CUpdateNotifier& notifier, std::int64_t changeId)
    {
        // The record lives only for this call, leaving lastUpdate dangling afterwards. A test that
        // compares lastUpdate therefore makes its own record.
        const CUpdateRecord record{&notifier, changeId};
        notifier.notifyListeners(&record);
    }

    std::vector<std::string> log;
};

// The stripe formula computed with 32-bit limbs only, independently of the 128-bit product.
void mul64(std::uint64_t a, std::uint64_t b, std::uint64_t& lo, std::uint64_t& hi)
{
    const std::uint64_t a0 = a & 0xFFFFFFFFu, a1 = a >> 32, b0 = b & 0xFFFFFFFFu, b1 = b >> 32;
    const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
    // Three values below 2^32 cannot overflow 64 bits, and what exceeds 32 bits here is the carry
    // into hi. For a = b = 2^32 + 1 all four products are 1, so middle is 2, lo is 2 * 2^32 + 1
    // and hi is 1.
    const std::uint64_t middle = (p00 >> 32) + (p01 & 0xFFFFFFFFu) + (p10 & 0xFFFFFFFFu);
    lo = (middle << 32) | (p00 & 0xFFFFFFFFu);
    hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
}

std::uint32_t referenceStripe(std::uint64_t p)
{
    std::uint64_t lo1 = 0, hi1 = 0, lo2 = 0, hi2 = 0;
    const std::uint64_t x = p ^ 0x01D2EE0AE40A48DCull;
    mul64(x, 0x4EF2E8526FEA8BC8ull, lo1, hi1);
    // Unsigned addition wraps modulo 2^64 here and in the last step, as the formula requires; the
    // final mask keeps six bits, a stripe from 0 to 63.
    const std::uint64_t c = hi1 + 0x4EF2E8526FEA8BC9ull;
    const std::uint64_t y = lo1 ^ c;
    mul64(y, c, lo2, hi2);
    return static_cast<std::uint32_t>((lo2 ^ (c + hi2)) & 63u);
}

TEST(UpdateNotifierStripes, TheHashMatchesTheFormulaAndCoversEveryStripe)
{
    // The edge cases include null, all bits set and the xor constant itself, which turns x into 0
    // so that the first product vanishes.
    std::vector<std::uint64_t> addresses = {0, 1, 0x40, 0x7FFF'FFFF'FFF0ull, 0xFFFF'FFFF'FFFF'FFFFull,
                                            0x01D2EE0AE40A48DCull};
    // The fixed seed gives the same addresses on every run, so a failure can be repeated.
    std::mt19937_64 random(20240611);
    for (int i = 0; i < 20000; ++i) {
        addresses.push_back(random() & ~std::uint64_t{15}); // pool blocks are 16-byte aligned
    }
    std::vector<int> hits(CUpdateNotifier::kStripeCount, 0);
    for (std::uint64_t p : addresses) {
        const std::uint32_t stripe = CUpdateNotifier::getStripeIndex(reinterpret_cast<const void*>(p));
        // Asserting before counting keeps a wrong stripe from being used as an index into hits.
        ASSERT_EQ(stripe, referenceStripe(p)) << "address " << p;
        ++hits[stripe];
    }
    for (int count : hits) {
        // About 20,000 addresses over 64 stripes make some 312 each, so 200 leaves room for
        // chance.
        EXPECT_GT(count, 200) << "the stripes are used roughly evenly";
    }
}

TEST_F(UpdateNotifierTest, ListenersOfAChangeIdAreCalledInAddressOrder)
{
    CUpdateNotifier notifier;
    auto listeners = sortedListeners({"a", "b", "c"});
    NamedListener other("other");
    for (auto& l : listeners) {
        l->listen(&notifier, key(5));
    }
    other.listen(&notifier, key(6));
    EXPECT_EQ(listeners[0]->getNotifier(), &notifier);
    EXPECT_EQ(listeners[0]->getChangeId(), 5);

    // The record names no notifier, yet it is delivered: the change id alone selects the
    // listeners.
    const CUpdateRecord record{nullptr, 5};
    notifier.notifyListeners(&record);
    EXPECT_EQ(log, namesOf(listeners));
    EXPECT_EQ(listeners[0]->lastUpdate, &record);

    log.clear();
    notify(notifier, 99);
    EXPECT_TRUE(log.empty());
}

TEST_F(UpdateNotifierTest, ANullRecordReachesChangeIdZeroAndFoldedKeysShareAnId)
{
    FoldingNotifier notifier;
    NamedListener zero("zero"), first("first"), second("second");
    zero.listen(&notifier, nullptr);
    first.listen(&notifier, key(1));
    second.listen(&notifier, key(2));
    notifier.notifyListeners(nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"zero"}));
    log.clear();
    notify(notifier, 7);
    // The two listeners are separate locals whose address order is not fixed, so the log is sorted
    // before comparing.
    std::sort(log.begin(), log.end());
    EXPECT_EQ(log, (std::vector<std::string>{"first", "second"}));
}

TEST_F(UpdateNotifierTest, ListeningElsewhereOrToNothingLeavesTheNotifier)
{
    CUpdateNotifier one, two;
    NamedListener l("l");
    l.listen(&one, key(1));
    // A listener has one registration at a time, so this call also ends the one with the first
    // notifier.
    l.listen(&two, key(2));
    notify(one, 1);
    EXPECT_TRUE(log.empty());
    notify(two, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"l"}));

    // With a null notifier the key is ignored, which is why the id stays 2 and does not become 3.
    l.listen(nullptr, key(3));
    EXPECT_EQ(l.getNotifier(), nullptr);
    EXPECT_EQ(l.getChangeId(), 2) << "leaving keeps the change id";
    notify(two, 2);
    EXPECT_EQ(log.size(), 1u);
}

TEST_F(UpdateNotifierTest, EitherSideMayBeDestroyedFirst)
{
    auto notifier = std::make_unique<CUpdateNotifier>();
    NamedListener survivor("survivor");
    survivor.listen(notifier.get(), key(1));
    {
        NamedListener shortLived("short");
        shortLived.listen(notifier.get(), key(1));
    }
    notify(*notifier, 1); // reaches only the listener that still exists
    EXPECT_EQ(log, (std::vector<std::string>{"survivor"}));

    // Destroying the notifier clears the pointer held by its listeners, so the survivor can
    // register elsewhere without touching the old one.
    notifier.reset();
    EXPECT_EQ(survivor.getNotifier(), nullptr);
    CUpdateNotifier next;
    survivor.listen(&next, key(4));
    notify(next, 4);
    EXPECT_EQ(log, (std::vector<std::string>{"survivor", "survivor"}));
}

TEST_F(UpdateNotifierTest, ANotifierThatIsNotLiveIsStoredButNotRegisteredWith)
{
    // SetUp has already made the stripes, so they are removed for the construction and made again
    // afterwards, which also leaves TearDown a set to finalize.
    CUpdateNotifier::finalizeLockStripes();
    CUpdateNotifier early; // made while no live sets exist
    CUpdateNotifier::initLockStripes();
    NamedListener l("l");
    l.listen(&early, key(1));
    EXPECT_EQ(l.getNotifier(), &early);
    notify(early, 1);
    EXPECT_TRUE(log.empty());
    l.listen(nullptr, nullptr); // leaving does nothing
}

TEST_F(UpdateNotifierTest, ChangesOfTheListenerSetInsideNotifyKeepTheWalkSound)
{
    CUpdateNotifier notifier;
    auto listeners = sortedListeners({"first", "second", "third", "fourth"});
    // The names are copied now because three of the listeners change or vanish during the walk,
    // and two of the pointers are null by the time the log is compared.
    std::vector<std::string> names = namesOf(listeners);
    for (auto& l : listeners) {
        l->listen(&notifier, key(1));
    }
    // The first removes the second, destroys the third and destroys itself; the fourth still runs.
    listeners[0]->onNotify = [&] {
        listeners[1]->listen(nullptr, nullptr);
        listeners[2].reset();
        // This reset stays last, since it destroys the listener that owns the running callback.
        listeners[0].reset();
    };
    notify(notifier, 1);
    EXPECT_EQ(log, (std::vector<std::string>{names[0], names[3]}));

    // A listener added with a higher address during the walk is reached by it.
    log.clear();
    auto late = sortedListeners({"low", "high"});
    late[0]->listen(&notifier, key(2));
    late[0]->onNotify = [&] { late[1]->listen(&notifier, key(2)); };
    notify(notifier, 2);
    EXPECT_EQ(log, (std::vector<std::string>{"low", "high"}));
}

TEST_F(UpdateNotifierTest, ANotifyMayNotifyAgainOnTheSameThread)
{
    CUpdateNotifier notifier;
    NamedListener outer("outer"), inner("inner");
    outer.listen(&notifier, key(1));
    inner.listen(&notifier, key(2));
    // The walk for id 2 runs inside the one for id 1, so notifying must not block on what its own
    // thread already holds. The outer name is logged before its callback, hence the order.
    outer.onNotify = [&] { notify(notifier, 2); };
    notify(notifier, 1);
    EXPECT_EQ(log, (std::vector<std::string>{"outer", "inner"}));
}

} // namespace

/*
 * Tests an ordered map that is a red-black tree, both through its own calls and by reading its
 * nodes directly. One set of helpers builds small maps, lists their keys and proves a tree valid;
 * another compares two trees node for node. Many tests hold on to node addresses, since a node
 * must stay where it is until its own key is erased. The later tests turn to key orders and to the
 * lifetime of keys and values. The key order specialisations must be in a named namespace and come
 * before the first map that uses them, so the unnamed namespace is closed and reopened around
 * each.
 */
#include "Core/CMap.h"

#include "Core/CCheckedObject.h"
#include "Core/CObjArray.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace kep;
using IntMap = CMap<std::int32_t, std::int64_t>;

// Checks every red-black invariant of a subtree in one in-order pass and returns its black height
// (counting the null leaves as one), or -1 with the fault in why. extra(node) may report a further
// fault of a node.
template <typename Node, typename Extra>
int checkSubtree(const Node* node, const Node* parent, const Node*& previous, std::int32_t& nodes,
                 const char*& why, const Extra& extra)
{
    if (node == nullptr) {
        return 1;
    }
    ++nodes;
    // Checked before going deeper: a child link that led back up the tree would meet a node whose
    // parent is another one, so the walk ends here instead of recursing for ever.
    if (node->parentNode() != parent) {
        why = "wrong parent link";
        return -1;
    }
    if (node->colour != kMapRed && node->colour != kMapBlack) {
        why = "colour out of range";
        return -1;
    }
    if (node->colour == kMapRed && ((node->left != nullptr && node->left->colour == kMapRed) ||
                                    (node->right != nullptr && node->right->colour == kMapRed))) {
        why = "red node with a red child";
        return -1;
    }
    const int left = checkSubtree(node->leftNode(), node, previous, nodes, why, extra);
    if (left < 0) {
        return -1;
    }
    // Comparing neighbours of the in-order walk proves the whole order, and the strict comparison
    // rejects duplicates too. If 2 had the left child 1 and that had the right child 3, each
    // parent and child might look right, but 3 is visited just before 2 and fails here.
    if (previous != nullptr && !(previous->key < node->key)) {
        why = "keys out of order";
        return -1;
    }
    // Set before the extra check, so that the message names the very node which that check
    // rejects. For a fault found earlier in the visit it is the node before it in key order.
    previous = node;
    if ((why = extra(*node)) != nullptr) {
        return -1;
    }
    const int right = checkSubtree(node->rightNode(), node, previous, nodes, why, extra);
    if (right < 0) {
        return -1;
    }
    if (left != right) {
        why = "unequal black heights";
        return -1;
    }
    // A black node with two null leaves gives 1 + 1 = 2, a red one passes on 1. Both subtrees
    // agree by now, so either height would do.
    return left + (node->colour == kMapBlack ? 1 : 0);
}

template <typename Map, typename Extra>
::testing::AssertionResult isValidRedBlackTree(const Map& map, const Extra& extra)
{
    using Node = typename Map::Node;
    const char* why = nullptr;
    std::int32_t nodes = 0;
    const Node* previous = nullptr;
    // The recursion compares a node only with its children, so a red root has to be caught here.
    // An empty map has no root and passes.
    if (map.rootNode() != nullptr && map.rootNode()->colour != kMapBlack) {
        return ::testing::AssertionFailure() << "red root";
    }
    // The root must have no parent. The cast is needed because the node type cannot be deduced
    // from a bare nullptr.
    if (checkSubtree(map.rootNode(), static_cast<const Node*>(nullptr), previous, nodes, why, extra) < 0) {
        // There is no key to name when the fault comes before the first node in key order. Since
        // std::to_string prints the key, this check suits numeric keys only.
        return ::testing::AssertionFailure() << why << (previous != nullptr ? " near key " : "")
                                             << (previous != nullptr ? std::to_string(previous->key) : "");
    }
    if (nodes != map.count()) {
        return ::testing::AssertionFailure() << "count " << map.count() << " but " << nodes << " nodes";
    }
    return ::testing::AssertionSuccess();
}

template <typename Map>
::testing::AssertionResult isValidRedBlackTree(const Map& map)
{
    return isValidRedBlackTree(map, [](const typename Map::Node&) -> const char* { return nullptr; });
}

// Counts the nodes on the longest path down, 0 for an empty tree. It needs only the links of the
// base node, so it fits maps of all key types.
int height(const CMapNodeBase* node)
{
    return node == nullptr ? 0 : 1 + std::max(height(node->left), height(node->right));
}

std::vector<std::int32_t> keysOf(const IntMap& map)
{
    std::vector<std::int32_t> keys;
    for (const auto& node : map) {
        keys.push_back(node.key);
    }
    return keys;
}

// Inserts in the order given, which decides the shape and colours of the tree; tests that need a
// certain shape rely on it. Each value is ten times its key.
IntMap mapOf(std::initializer_list<std::int32_t> keys)
{
    IntMap map;
    for (std::int32_t k : keys) {
        map.findOrInsert(k)->value = k * 10;
    }
    return map;
}

TEST(CMap, AscendingInsertsMakeABalancedTree)
{
    IntMap map = mapOf({1, 2, 3, 4, 5, 6, 7});
    EXPECT_TRUE(isValidRedBlackTree(map));
    // Without rebalancing, ascending keys would form a chain of height 7. The standard fix-ups end
    // with 2 at the root and 2, 4, 6, 7 as the longest path, so the height is 4.
    EXPECT_LE(height(map.rootNode()), 4);
    EXPECT_EQ(map.rootNode()->colour, kMapBlack);
    EXPECT_EQ(keysOf(map), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 6, 7}));
    std::vector<std::int32_t> backwards;
    for (auto* node = map.last(); node != nullptr; node = IntMap::prev(node)) {
        backwards.push_back(node->key);
    }
    EXPECT_EQ(backwards, (std::vector<std::int32_t>{7, 6, 5, 4, 3, 2, 1}));
}

TEST(CMap, FindOrInsertReturnsTheExistingNodeOrAddsOne)
{
    IntMap map = mapOf({5, 3, 8});
    IntMap::Node* three = map.find(3);
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(map.findOrInsert(3), three);
    EXPECT_EQ(map.count(), 3);
    IntMap::Node* fresh = map.findOrInsert(4);
    EXPECT_EQ(map.count(), 4);
    EXPECT_EQ(fresh->key, 4);
    EXPECT_EQ(fresh->value, 0); // a new plain value is zero
    // The node is a pool block of the class that fits the node's size.
    EXPECT_EQ(poolClassByte(fresh), poolClassOf(sizeof(IntMap::Node)));
    EXPECT_EQ(map.find(6), nullptr);
}

TEST(CMap, ErasingTheRootOfAOneEntryMapEmptiesIt)
{
    IntMap map = mapOf({42});
    map.erase(42);
    EXPECT_EQ(map.rootNode(), nullptr);
    EXPECT_EQ(map.count(), 0);
    EXPECT_EQ(map.first(), nullptr);
}

TEST(CMap, ErasingARootWithOneRedChildLeavesThatChildAsABlackRoot)
{
    // The second key becomes the root's red child, on the right for 1 then 2 and on the left for 2
    // then 1, so both sides are covered.
    for (auto [first, second] : {std::pair{1, 2}, std::pair{2, 1}}) {
        IntMap map = mapOf({first, second});
        IntMap::Node* child = map.find(second);
        map.erase(first);
        EXPECT_EQ(map.rootNode(), child);
        EXPECT_TRUE(isValidRedBlackTree(map)) << first << " then " << second;
    }
}

TEST(CMap, ErasingAnAbsentKeyChangesNothing)
{
    IntMap map = mapOf({1, 2, 3});
    const IntMap::Node* root = map.rootNode();
    map.erase(7);
    EXPECT_EQ(map.count(), 3);
    EXPECT_EQ(map.rootNode(), root);
    EXPECT_EQ(keysOf(map), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(CMap, ErasingNodesWithTwoChildrenMovesNodesNotValues)
{
    IntMap map;
    // One slot more than there are keys, so that a key is its own index; slot 0 stays null.
    std::vector<IntMap::Node*> nodes(32, nullptr);
    for (std::int32_t k = 1; k <= 31; ++k) {
        nodes[static_cast<std::size_t>(k)] = map.findOrInsert(k);
        nodes[static_cast<std::size_t>(k)]->value = k * 10;
    }
    std::vector<std::int32_t> erased;
    // The root first, then inner nodes with two children wherever they sit.
    for (int round = 0; round < 6; ++round) {
        IntMap::Node* victim = round == 0 ? map.rootNode() : nullptr;
        for (auto& node : map) {
            // Takes the first such node in key order. The root is left out because round 0 has
            // covered it.
            if (victim == nullptr && node.left != nullptr && node.right != nullptr && &node != map.rootNode()) {
                victim = &node;
            }
        }
        ASSERT_NE(victim, nullptr);
        ASSERT_NE(victim->left, nullptr);
        ASSERT_NE(victim->right, nullptr);
        // Copied out because the erase ends the victim's life, and the key is still needed after
        // it.
        const std::int32_t key = victim->key;
        map.erase(key);
        erased.push_back(key);
        nodes[static_cast<std::size_t>(key)] = nullptr;
        ASSERT_TRUE(isValidRedBlackTree(map));
        for (std::int32_t k = 1; k <= 31; ++k) {
            if (nodes[static_cast<std::size_t>(k)] != nullptr) {
                // An erase that copied the successor's key and value into the victim would pass
                // the tree check but fail here, as the successor would then be found at the
                // victim's address.
                EXPECT_EQ(map.find(k), nodes[static_cast<std::size_t>(k)]) << k;
                EXPECT_EQ(map.find(k)->value, k * 10);
            }
        }
    }
    EXPECT_EQ(map.count(), 31 - 6);
}

TEST(CMap, ErasingABlackNodeWithARedChildRebalancesAndKeepsTheChildRed)
{
    IntMap map = mapOf({2, 1, 3, 4});
    IntMap::Node* three = map.find(3);
    IntMap::Node* four = map.find(4);
    ASSERT_EQ(three->colour, kMapBlack);
    ASSERT_EQ(three->right, four);
    ASSERT_EQ(four->colour, kMapRed);
    // Before this, 2 is the black root over black 1 and black 3, with red 4 under 3. With 4 red in
    // the place of 3, the right side is one black short, so the tree is valid only if 1 turns red
    // as well. Painting 4 black would also give a valid tree, but not the colour expected below.
    map.erase(3);
    EXPECT_TRUE(isValidRedBlackTree(map));
    EXPECT_EQ(map.find(4), four);
    EXPECT_EQ(four->colour, kMapRed);
    EXPECT_EQ(keysOf(map), (std::vector<std::int32_t>{1, 2, 4}));
}

// Compares two trees node for node: keys, values, colours and shape.
template <typename Node>
::testing::AssertionResult sameTree(const Node* a, const Node* b)
{
    // Two null links match; a null against a node means that the shapes differ.
    if (a == nullptr || b == nullptr) {
        return a == b ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "shapes differ";
    }
    if (a == b) {
        return ::testing::AssertionFailure() << "the copy shares node " << a->key;
    }
    if (a->key != b->key || a->value != b->value || a->colour != b->colour) {
        return ::testing::AssertionFailure() << "node " << a->key << " differs";
    }
    auto left = sameTree(a->leftNode(), b->leftNode());
    return left ? sameTree(a->rightNode(), b->rightNode()) : left;
}

TEST(CMap, CopyKeepsShapeAndColoursAndIsIndependent)
{
    IntMap source;
    for (std::int32_t k = 0; k < 200; k += 3) {
        // 37 and 200 share no factor, so the 67 values of k give 67 different keys in scattered
        // order: 0, 111, 22 and so on.
        source.findOrInsert((k * 37) % 200)->value = k;
    }
    // Some of these keys are absent and change nothing; the others put a tree shaped by erases in
    // front of the copy.
    for (std::int32_t k = 0; k < 200; k += 7) {
        source.erase(k);
    }
    IntMap copy(source);
    EXPECT_EQ(copy.count(), source.count());
    EXPECT_TRUE(sameTree(source.rootNode(), copy.rootNode()));
    EXPECT_TRUE(isValidRedBlackTree(copy));

    const std::vector<std::int32_t> before = keysOf(source);
    copy.findOrInsert(1000)->value = 1;
    copy.erase(before.front());
    copy.first()->value = -5;
    EXPECT_EQ(keysOf(source), before);
    EXPECT_NE(source.first()->value, -5);

    IntMap assigned;
    // An entry of its own, which the assignment has to drop for the trees to match.
    assigned.findOrInsert(9);
    assigned = source;
    EXPECT_TRUE(sameTree(source.rootNode(), assigned.rootNode()));

    IntMap::Node* root = source.rootNode();
    IntMap moved(std::move(source));
    // A move hands over the nodes themselves, so the root keeps its address and the source is left
    // empty.
    EXPECT_EQ(moved.rootNode(), root);
    EXPECT_EQ(source.count(), 0);
    EXPECT_EQ(source.rootNode(), nullptr);

    IntMap empty;
    IntMap emptyCopy(empty);
    EXPECT_EQ(emptyCopy.rootNode(), nullptr);
    EXPECT_EQ(emptyCopy.count(), 0);
}

// 100,000 inserts and erases over 1,000 keys: after every operation the tree is a valid red-black
// tree, every surviving node sits at the address it was inserted at with its value, and from time
// to time a copy matches the tree node for node.
class CMapRandomised : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(CMapRandomised, InvariantsHoldAndNodesNeverMove)
{
    constexpr std::int32_t kKeys = 1000;
    constexpr int kOps = 100'000;
    std::mt19937 rng(GetParam());
    IntMap map;
    std::vector<IntMap::Node*> where(kKeys, nullptr);
    std::int32_t present = 0;
    for (int op = 0; op < kOps; ++op) {
        const auto key = static_cast<std::int32_t>(rng() % kKeys);
        // The model beside the map: the address at which the key was inserted, or null while it is
        // absent.
        IntMap::Node*& slot = where[static_cast<std::size_t>(key)];
        if (rng() % 2 == 0) {
            IntMap::Node* node = map.findOrInsert(key);
            if (slot == nullptr) {
                // op stays below 1'000'003, so dividing the value by that number gives the key
                // back. Key 7 inserted at op 5 stores 7'000'026, and the division yields 7.
                node->value = static_cast<std::int64_t>(key) * 1'000'003 + op;
                slot = node;
                ++present;
            } else {
                ASSERT_EQ(node, slot) << "op " << op;
            }
        } else {
            // Also called for absent keys, which must leave the count alone.
            map.erase(key);
            if (slot != nullptr) {
                slot = nullptr;
                --present;
            }
        }
        ASSERT_EQ(map.count(), present);
        ASSERT_TRUE(isValidRedBlackTree(map, [&](const IntMap::Node& node) -> const char* {
            if (&node != where[static_cast<std::size_t>(node.key)]) {
                return "a node moved";
            }
            return node.value / 1'000'003 == node.key ? nullptr : "a value changed";
        })) << "op " << op;
        if (op % 10'000 == 0) {
            IntMap copy(map);
            ASSERT_TRUE(sameTree(map.rootNode(), copy.rootNode())) << "op " << op;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, CMapRandomised, ::testing::Values(1u, 20240607u, 977u));

TEST(CMapKeyOrders, SignedIntegersAddressesAndDoubles)
{
    CMap<std::int64_t, int> signedKeys;
    // With the minimum among the keys, an order worked out by subtraction would overflow, as in 5
    // minus the minimum.
    for (std::int64_t k : {std::int64_t{5}, std::int64_t{-3}, std::numeric_limits<std::int64_t>::min(), std::int64_t{0}}) {
        signedKeys.findOrInsert(k);
    }
    std::vector<std::int64_t> order;
    for (const auto& node : signedKeys) {
        order.push_back(node.key);
    }
    EXPECT_EQ(order, (std::vector<std::int64_t>{std::numeric_limits<std::int64_t>::min(), -3, 0, 5}));

    CMap<const void*, int> addresses;
    // The top bit is set, so a signed comparison would put this address before the low one.
    // Neither address is ever dereferenced.
    const auto* high = reinterpret_cast<const void*>(std::uintptr_t{0x8000'0000'0000'0010});
    const auto* low = reinterpret_cast<const void*>(std::uintptr_t{0x10});
    addresses.findOrInsert(high);
    addresses.findOrInsert(low);
    EXPECT_EQ(addresses.first()->key, low);
    EXPECT_EQ(addresses.last()->key, high);

    CMap<double, int> doubles;
    doubles.findOrInsert(1.5)->value = 1;
    doubles.findOrInsert(-0.25)->value = 2;
    EXPECT_EQ(doubles.findOrInsert(1.5)->value, 1);
    const double nan = std::nan("");
    CMap<double, int>::Node* firstNan = doubles.findOrInsert(nan);
    // A NaN never equals a stored key: each insertion makes a node, at the right end.
    EXPECT_NE(doubles.findOrInsert(nan), firstNan);
    EXPECT_EQ(doubles.count(), 4);
    EXPECT_EQ(doubles.find(nan), nullptr);
    EXPECT_TRUE(std::isnan(doubles.last()->key));
    EXPECT_EQ(doubles.first()->key, -0.25);
}

// A key type with an order of its own and lookups by C text, as a string key supplies them.
struct Name {
    // Copies at most 15 characters. The array is zeroed before the constructor body runs, so the
    // last byte stays 0 and longer text is cut but still terminated.
    explicit Name(const char* s) { std::strncpy(text, s, sizeof text - 1); }
    char text[16] = {};
};

} // namespace

// Orders names by their text. The result is negative when the node's key comes first, and the
// overload for C text lets a lookup compare without building a Name.
template <>
struct kep::CMapKeyOrder<Name> {
    static int compare(const Name& nodeKey, const Name& key) noexcept { return compare(nodeKey, key.text); }
    static int compare(const Name& nodeKey, const char* key) noexcept { return std::strcmp(nodeKey.text, key); }
};

namespace {

TEST(CMapKeyOrders, SpecialisedOrderAndLookupByAnotherType)
{
    CMap<Name, int> names;
    names.findOrInsert("pear")->value = 1;
    names.findOrInsert(Name("apple"))->value = 2;
    names.findOrInsert("fig")->value = 3;
    ASSERT_NE(names.find("fig"), nullptr);
    EXPECT_EQ(names.find("fig")->value, 3);
    EXPECT_EQ(names.find(Name("apple"))->value, 2);
    names.erase("pear");
    std::vector<std::string> order;
    for (const auto& node : names) {
        order.emplace_back(node.key.text);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"apple", "fig"}));
}

struct Descending {
    // The operands are swapped to reverse the order: node key 9 against key 2 gives -7, so 9 comes
    // first. The difference must fit an int, as it does for the small keys here.
    static int compare(int nodeKey, int key) noexcept { return key - nodeKey; }
};

TEST(CMapKeyOrders, OrderArgument)
{
    CMap<int, int, Descending> map;
    for (int k : {2, 9, 4}) {
        map.findOrInsert(k);
    }
    EXPECT_EQ(map.first()->key, 9);
    EXPECT_EQ(map.last()->key, 2);
}

// Values are destroyed before their keys; owned objects go with their node.
struct Logged {
    // Shared by both destructors, so keys and values land in one sequence. It outlives each test
    // and has to be cleared before use. Copies of a key log their end too, so a temporary key
    // would show up as an extra entry.
    static inline std::vector<std::string> log;
    explicit Logged(int k) : key(k) {}
    Logged(const Logged&) = default;
    ~Logged() { log.push_back("key " + std::to_string(key)); }
    int key;
};

struct Owned : CCheckedObject {
    explicit Owned(int v) : value(v) {}
    ~Owned() override { Logged::log.push_back("value " + std::to_string(value)); }
    int value;
};

} // namespace

template <>
struct kep::CMapKeyOrder<Logged> {
    // The only comparison offered takes an int, so lookups work on the plain number and need no
    // temporary Logged that would write to the log.
    static int compare(const Logged& nodeKey, int key) noexcept { return nodeKey.key - key; }
};

namespace {

TEST(CMapValues, ValueIsDestroyedBeforeItsKeyAndOwnedObjectsAreDeleted)
{
    Logged::log.clear();
    {
        CMap<Logged, std::unique_ptr<Owned>> map;
        map.findOrInsert(1)->value.reset(new Owned(10));
        map.findOrInsert(2)->value.reset(new Owned(20));
        map.erase(1);
        EXPECT_EQ(Logged::log, (std::vector<std::string>{"value 10", "key 1"}));
    }
    // The map's end adds only the entry still in it; the one erased earlier must not be destroyed
    // a second time.
    EXPECT_EQ(Logged::log, (std::vector<std::string>{"value 10", "key 1", "value 20", "key 2"}));
}

TEST(CMapValues, NestedMapsAndArraysCopyDeeply)
{
    CMap<std::int32_t, CMap<std::int32_t, int>> outer;
    outer.findOrInsert(1)->value.findOrInsert(7)->value = 70;
    auto copy = outer;
    copy.find(1)->value.find(7)->value = 71;
    EXPECT_EQ(outer.find(1)->value.find(7)->value, 70);

    CMap<std::int32_t, CObjArray<int>> lists;
    *lists.findOrInsert(3)->value.addNew() = 5;
    auto listsCopy = lists;
    // The array's elements are reached through pointers: a deep copy has a different pointer but
    // an equal number behind it.
    EXPECT_NE(listsCopy.find(3)->value[0], lists.find(3)->value[0]);
    EXPECT_EQ(*listsCopy.find(3)->value[0], 5);
}

} // namespace

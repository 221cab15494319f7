/*
 * Checks an array that stores pointers and owns the objects behind them. Item counts its live
 * instances and logs the id of each destroyed one, so a test can tell new objects, copies and
 * deletions apart by number. The fixture resets those static counters before a test and afterwards
 * checks that no item leaked or was deleted twice. The polymorphic test at the end uses its own
 * types to follow deletion through a base pointer.
 */
#include "Core/CObjArray.h"

#include "Core/CBuffer.h"
#include "Core/CCheckedObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace kep;

// Records the ids of destroyed items in order; a copy gets its source's id + 100.
struct Item {
    static inline std::vector<int> destroyed;
    static inline int live = 0;
    // Just the default constructor draws from this counter. Items built from a value or copied
    // leave it alone, which is why expected ids stay predictable when the three kinds are mixed.
    static inline int nextId = 0;

    Item() : id(nextId++) { ++live; }
    explicit Item(int value) : id(value) { ++live; }
    Item(const Item& other) : id(other.id + 100) { ++live; }
    // With assignment deleted, array code that shifted items by assigning them would not compile;
    // it has to move pointers.
    Item& operator=(const Item&) = delete;
    ~Item()
    {
        destroyed.push_back(id);
        --live;
    }
    int id;
};

class CObjArrayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Item::destroyed.clear();
        Item::nextId = 0;
        Item::live = 0;
    }
    // Arrays local to the test body are gone by now. A positive count means a leak, a negative one
    // a double deletion.
    void TearDown() override { EXPECT_EQ(Item::live, 0) << "every item is deleted exactly once"; }

    // Null slots show up as -1, an id the tests give to no item.
    static std::vector<int> ids(const CObjArray<Item>& a)
    {
        std::vector<int> out;
        for (Item* item : a) {
            out.push_back(item != nullptr ? item->id : -1);
        }
        return out;
    }
};

TEST_F(CObjArrayTest, SetCountAddsDefaultObjectsAndDeletesFromTheLast)
{
    CObjArray<Item> a;
    a.setCount(5);
    EXPECT_EQ(ids(a), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(a.capacity(), 7);
    for (Item* item : a) {
        // The objects themselves come from the pool, in the class that fits one Item, apart from
        // the array's pointer storage.
        EXPECT_EQ(poolClassByte(item), poolClassOf(sizeof(Item)));
    }
    a.setCount(2);
    EXPECT_EQ(Item::destroyed, (std::vector<int>{4, 3, 2}));
    a.setCount(0);
    EXPECT_EQ(Item::destroyed, (std::vector<int>{4, 3, 2, 1, 0}));
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), 7);
}

TEST_F(CObjArrayTest, ObjectsKeepTheirAddressesWhileThePointersMove)
{
    CObjArray<Item> a;
    std::vector<Item*> made;
    // Fifty additions force the pointer storage to grow repeatedly, yet the pointers returned by
    // addNew must stay valid.
    for (int i = 0; i < 50; ++i) {
        made.push_back(a.addNew());
    }
    EXPECT_FALSE(a.isEmpty());
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(a[i], made[static_cast<std::size_t>(i)]);
        EXPECT_EQ(a[i]->id, i);
    }
}

TEST_F(CObjArrayTest, ClearDeletesLastFirstAndKeepsTheStorage)
{
    CObjArray<Item> a;
    for (int i = 0; i < 3; ++i) {
        a.addNew();
    }
    const std::int32_t capacity = a.capacity();
    a.clear();
    EXPECT_EQ(Item::destroyed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(a.count(), 0);
    EXPECT_EQ(a.capacity(), capacity);
}

TEST_F(CObjArrayTest, RemoveAtDeletesTheObjectAndClosesTheGap)
{
    CObjArray<Item> one;
    one.addNew();
    one.removeAt(0);
    EXPECT_EQ(one.count(), 0);
    EXPECT_EQ(Item::destroyed, (std::vector<int>{0}));

    CObjArray<Item> three;
    for (int i = 0; i < 3; ++i) {
        three.addNew();
    }
    three.removeAt(0);
    // The array above used id 0, so this one began as 1, 2, 3.
    EXPECT_EQ(ids(three), (std::vector<int>{2, 3}));
    // Index 1 puts the new item 4 between 2 and 3. Index 3 equals the count at that point, so item
    // 5 is appended.
    three.insertNew(1);
    three.insertNew(3);
    EXPECT_EQ(ids(three), (std::vector<int>{2, 4, 3, 5}));
    // A run of new objects at once, in the middle and at the end.
    three.insertNew(1, 2);
    // The first argument is the index and the second the number of items. After the run of two
    // there are six items, so index 6 is the end.
    three.insertNew(6, 1);
    EXPECT_EQ(ids(three), (std::vector<int>{2, 6, 7, 4, 3, 5, 8}));
}

TEST_F(CObjArrayTest, CopyOfThreeIsInlineWithCapacityThreeAndGrowsToFive)
{
    CObjArray<Item> a;
    for (int i = 0; i < 3; ++i) {
        a.addNew();
    }
    CObjArray<Item> copy(a);
    EXPECT_EQ(ids(copy), (std::vector<int>{100, 101, 102}));
    EXPECT_EQ(copy.capacity(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(copy[i], a[i]);
    }
    // Adding by reference stores a copy, so item 0 arrives as 100. It is the fourth element and
    // makes the exactly sized storage grow.
    copy.add(*a[0]);
    EXPECT_EQ(copy.capacity(), 5);
    EXPECT_EQ(copy[3]->id, 100);
}

TEST_F(CObjArrayTest, AssignAndAddAllMakeDeepCopies)
{
    CObjArray<Item> a;
    for (int i = 0; i < 3; ++i) {
        a.addNew(); // 0, 1, 2
    }
    CObjArray<Item> b;
    b.addNew(); // 3
    // The old item 3 is deleted before or during the copy, and the sources remain untouched in
    // their own array.
    b.assign(a);
    EXPECT_EQ(Item::destroyed, (std::vector<int>{3}));
    EXPECT_EQ(ids(b), (std::vector<int>{100, 101, 102}));

    b.addAll(a);
    EXPECT_EQ(ids(b), (std::vector<int>{100, 101, 102, 100, 101, 102}));
    // The number of items to copy must be fixed before appending, or the loop would chase its own
    // growth. The last copy comes from b[5], so its id is 102 + 100 = 202.
    b.addAll(b); // appends copies of the six items present before the call
    EXPECT_EQ(b.count(), 12);
    EXPECT_EQ(b[11]->id, 202);

    const CObjArray<Item>& self = b; // assigning to itself changes nothing
    b = self;
    EXPECT_EQ(b.count(), 12);

    CObjArray<Item> empty;
    CObjArray<Item> untouched;
    // Adding nothing must not allocate: the capacity stays 0 and the data pointer null.
    untouched.addAll(empty);
    EXPECT_EQ(untouched.capacity(), 0);
    EXPECT_EQ(untouched.data(), nullptr);
}

TEST_F(CObjArrayTest, NullSlotsAreSkippedAndCopiedAsNull)
{
    CObjArray<Item> a;
    // The array takes over the pointer without copying, so the id stays 7. The explicit value does
    // not use up nextId, and addNew below still gets 0.
    a.addOwned(CObjArray<Item>::makeItem(7));
    a.addOwned(nullptr);
    a.addNew(); // 0
    CObjArray<Item> copy(a);
    EXPECT_EQ(ids(copy), (std::vector<int>{107, -1, 100}));
    // Replacing a slot deletes its former object, even when the new value is null; the slot itself
    // stays and the count does not change.
    a.replaceAt(0, nullptr);
    EXPECT_EQ(Item::destroyed, (std::vector<int>{7}));
    a.replaceAt(1, CObjArray<Item>::makeItem(9));
    EXPECT_EQ(ids(a), (std::vector<int>{-1, 9, 0}));
}

// Polymorphic items: deleted through the virtual destructor, so a derived object handed to the
// array runs its own destructor and its whole block goes back.
struct Shape : CCheckedObject {
    static inline std::vector<const char*> destroyed;
    ~Shape() override { destroyed.push_back("shape"); }
};

struct Circle : Shape {
    explicit Circle(int r) : radius(r) {}
    ~Circle() override { destroyed.push_back("circle"); }
    int radius;
    CBuffer<char> label; // a pool buffer of its own, freed by the derived destructor
};

TEST(CObjArrayPolymorphic, DerivedObjectsAreDeletedThroughTheVirtualDestructor)
{
    Shape::destroyed.clear();
    {
        CObjArray<Shape> shapes;
        shapes.addNew();
        auto* circle = new Circle(3);
        circle->label.alloc(200);
        std::memset(circle->label.data(), 'x', 200);
        shapes.addOwned(circle);
        // The block belongs to the pool class of Circle, not of Shape. Deletion through a Shape
        // pointer therefore depends on the virtual destructor to run the right cleanup.
        EXPECT_EQ(poolClassByte(circle), poolClassOf(sizeof(Circle)));
        shapes.removeAt(0);
        EXPECT_EQ(Shape::destroyed, (std::vector<const char*>{"shape"}));
    }
    // Leaving the scope deletes the circle, whose derived destructor runs before the base one,
    // giving "circle" and then "shape" after the earlier removal.
    EXPECT_EQ(Shape::destroyed, (std::vector<const char*>{"shape", "circle", "shape"}));
}

} // namespace

/*
 * Exercises the engine's containers through their public calls and checks sizes, order and growth
 * at exact counts. The tests share no state: each builds its own container and feeds it keys or
 * pointers whose values the test can predict. Growth is probed on both sides of a threshold, then
 * lookups confirm that the entries survived the move.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "engine/core/ByteString.h"
#include "engine/core/NameIndexTable.h"
#include "engine/core/PointerList.h"
#include "engine/core/StringHashTable.h"

namespace {

// A name made of a prefix and a number.
std::string numbered(const char* prefix, int i) {
    std::string name(prefix);
    name += std::to_string(i);
    return name;
}

// Turns a number into a pointer that is compared but never dereferenced, so a table entry can
// carry a plain number.
void* value(intptr_t v) { return reinterpret_cast<void*>(v); }

TEST(PointerListTest, DoublesAndHalvesWithIncrementZero) {
    PointerList list;
    list.setIncrement(0);
    int items[9];
    for (int& item : items) list.append(&item);
    EXPECT_EQ(list.getCapacity(), 16);
    // Index 0 is removed seven times: the rest shifts down after each removal, so items[i] is at
    // the front on turn i.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(list.removeAt(0), &items[i]);
    EXPECT_EQ(list.size(), 2);
    EXPECT_EQ(list.getCapacity(), 2);
    EXPECT_EQ(list.get(0), &items[7]);
    EXPECT_EQ(list.get(1), &items[8]);
}

TEST(PointerListTest, RemoveKeepsOrder) {
    PointerList list;
    int items[5];
    for (int& item : items) list.append(&item);
    EXPECT_EQ(list.removeAt(2), &items[2]);
    // The removal at 2 moved items[4] from index 4 to index 3.
    EXPECT_EQ(list.removeAt(3), &items[4]);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.get(0), &items[0]);
    EXPECT_EQ(list.get(1), &items[1]);
    EXPECT_EQ(list.get(2), &items[3]);
}

TEST(StringHashTableTest, HashOfShortKeys) {
    // "A" is 65 = 9 * 7 + 2, and "AB" is 65 * 17 + 66 = 1171 = 167 * 7 + 2, so both keys leave the
    // same remainder.
    EXPECT_EQ(stringHash("A") % 7, 2u);
    EXPECT_EQ(stringHash("AB") % 7, 2u);
    EXPECT_EQ(stringHash(ByteString("AB")), 65u * 17 + 66);
}

TEST(StringHashTableTest, GrowsAtTheEighthAndSixteenthAdd) {
    StringHashTable table(true);
    const int initial = table.getBucketCount();
    // Values start at 1 because value(0) would be null, which is also the answer for a missing
    // key.
    for (int i = 0; i < 7; ++i) table.add(new ByteString(std::to_string(i).c_str()), value(i + 1));
    EXPECT_EQ(table.getBucketCount(), initial);
    table.add(new ByteString("7"), value(8));
    // Growth takes twice the count plus one: 15 here, then 2 * 15 + 1 = 31.
    EXPECT_EQ(table.getBucketCount(), 15);
    for (int i = 8; i < 16; ++i) table.add(new ByteString(std::to_string(i).c_str()), value(i + 1));
    EXPECT_EQ(table.getBucketCount(), 31);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(table.lookupCString(std::to_string(i).c_str()), value(i + 1));
}

TEST(StringHashTableTest, LaterAddShadowsUntilRemoved) {
    StringHashTable table(true);
    table.add(new ByteString("A"), value(1));
    table.add(new ByteString("A"), value(2));
    EXPECT_EQ(table.lookup(ByteString("A")), value(2));
    EXPECT_EQ(table.remove(ByteString("A")), value(2));
    EXPECT_EQ(table.lookupCString("A"), value(1));
    EXPECT_EQ(table.removeCString("A"), value(1));
    EXPECT_EQ(table.lookupCString("A"), nullptr);
    EXPECT_EQ(table.removeCString("A"), nullptr);
    EXPECT_EQ(table.size(), 0);
}

TEST(StringHashTableTest, IterationVisitsEveryEntryOnce) {
    StringHashTable empty(false);
    StringHashTable::Iterator* iterator = empty.beginIteration();
    ByteString* key;
    void* v;
    EXPECT_FALSE(empty.nextEntry(iterator, key, v));
    // Reaching the end nulls the iterator, and asking again with null must simply return false.
    EXPECT_EQ(iterator, nullptr);
    EXPECT_FALSE(empty.nextEntry(iterator, key, v));

    StringHashTable table(true);
    for (int i = 0; i < 20; ++i) table.add(new ByteString(numbered("k", i).c_str()), value(i));
    std::set<std::string> seen;
    iterator = table.beginIteration();
    while (table.nextEntry(iterator, key, v)) seen.insert(std::string(key->cString()));
    EXPECT_EQ(seen.size(), 20u);
    iterator = table.beginIteration();
    ASSERT_TRUE(table.nextEntry(iterator, key, v));
    // A walk left before its end has to be closed by hand.
    table.endIteration(iterator);
    EXPECT_EQ(iterator, nullptr);
}

TEST(NameIndexTableTest, GrowthReplacementAndAbsentNames) {
    NameIndexTable table;
    EXPECT_EQ(table.getSlotCount(), 31);
    for (int i = 0; i < 15; ++i) table.add(numbered("n", i).c_str(), i + 100);
    EXPECT_EQ(table.getSlotCount(), 31);
    table.add("n15", 115);
    EXPECT_EQ(table.getSlotCount(), 63);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(table.lookup(numbered("n", i).c_str()), i + 100);
    // Adding a name again replaces its number, where StringHashTable would keep both entries.
    table.add("n3", 7);
    EXPECT_EQ(table.lookup("n3"), 7);
    EXPECT_EQ(table.lookup("absent"), 0);
}

}  // namespace

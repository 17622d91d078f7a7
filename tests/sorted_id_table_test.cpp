/*
 * Exercises a table that stores fixed-size objects by slot in order of adding and, beside them, a
 * separate index of (id, slot) pairs that is searched, sorted and walked. Small helpers read the
 * table's public fields into plain vectors, so that a test can compare slots and index separately.
 * The first tests check the layout, the comparison functions and the two searches against each
 * other, the middle ones single operations and the lock. The last ones send the same operations to
 * the table and to a simple model, then compare the two in full after each step. A find sets a
 * cursor that the next-find continues from, so the order of calls matters in many tests.
 */
#include "foundation/sorted_id_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

constexpr int64_t kInt64Min = std::numeric_limits<int64_t>::min();
constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();
constexpr int32_t kInt32Max = std::numeric_limits<int32_t>::max();

// The node optimiser's record: a 64-bit key and a node pointer. The tag
// stands in for the pointer so that objects with one id can be told apart.
struct Obj {
  int64_t id;
  int64_t tag;
};

// Eight bytes of which only the first four are the id. A 32-bit table that read eight bytes as the
// key would mix the tag into it.
struct Obj32 {
  uint32_t id;
  uint32_t tag;
};

// A miss gives -1, a tag the tests do not use, so a failed find shows as a wrong tag instead of a
// null read. The copy through memcpy needs no alignment of the slot.
int64_t TagOf(const void* object) {
  if (object == nullptr) return -1;
  Obj o;
  std::memcpy(&o, object, sizeof o);
  return o.tag;
}

// Needs a hit: unlike TagOf it has no value for a null pointer.
uint32_t Tag32Of(const void* object) {
  Obj32 o;
  std::memcpy(&o, object, sizeof o);
  return o.tag;
}

// The index in position order as (id, slot) pairs.
std::vector<std::pair<int64_t, int32_t>> IndexOf(const QInt64HeadArrayQuickSort& t) {
  std::vector<std::pair<int64_t, int32_t>> index;
  for (int32_t i = 0; i < t.nCount; ++i) {
    // Just one of the two index arrays exists at a time, so the mode must be asked before either
    // is read. A 32-bit id widens without sign: 4294967295 stays positive in the pair.
    if (t.bUse32) {
      index.emplace_back(t.pIdx32[i].id, t.pIdx32[i].iObjIdx);
    } else {
      index.emplace_back(t.pIdx[i].id, t.pIdx[i].iObjIdx);
    }
  }
  return index;
}

// Tags of the 64-bit objects in slot order.
std::vector<int64_t> SlotTags(const QInt64HeadArrayQuickSort& t) {
  std::vector<int64_t> tags;
  for (int32_t s = 0; s < t.nCount; ++s) tags.push_back(TagOf(t.pObjs + s * t.iObjSize));
  return tags;
}

// What an empty table must look like after a reset or the removal of its last object: no memory
// held and a capacity of 0, so that the next add allocates afresh.
bool HoldsNoArrays(const QInt64HeadArrayQuickSort& t) {
  return t.pObjs == nullptr && t.pIdx == nullptr && t.pIdx32 == nullptr && t.nMax == 0 && t.nCount == 0;
}

// ---------------------------------------------------------------------------
// Layout: the node optimiser reads the fields in place.

static_assert(std::is_standard_layout_v<QInt64HeadArrayQuickSort>);
// These compare neighbours only, which fixes the order of the fields while leaving padding and
// pointer width open.
static_assert(offsetof(QInt64HeadArrayQuickSort, pObjs) < offsetof(QInt64HeadArrayQuickSort, pIdx));
static_assert(offsetof(QInt64HeadArrayQuickSort, pIdx) < offsetof(QInt64HeadArrayQuickSort, pIdx32));
static_assert(offsetof(QInt64HeadArrayQuickSort, pIdx32) < offsetof(QInt64HeadArrayQuickSort, iObjSize));
static_assert(offsetof(QInt64HeadArrayQuickSort, iObjSize) < offsetof(QInt64HeadArrayQuickSort, nMemAdd));
static_assert(offsetof(QInt64HeadArrayQuickSort, nMemAdd) < offsetof(QInt64HeadArrayQuickSort, nMax));
static_assert(offsetof(QInt64HeadArrayQuickSort, nMax) < offsetof(QInt64HeadArrayQuickSort, bUse32));
static_assert(offsetof(QInt64HeadArrayQuickSort, bUse32) < offsetof(QInt64HeadArrayQuickSort, hLock));
static_assert(offsetof(QInt64HeadArrayQuickSort, hLock) < offsetof(QInt64HeadArrayQuickSort, nCount));
static_assert(offsetof(QInt64HeadArrayQuickSort, nCount) < offsetof(QInt64HeadArrayQuickSort, iCursor));
// Exact offsets here, since an entry is also used as a sort record: the 8-byte id comes first,
// then the slot, then the reserved word, which makes 16 bytes. The 32-bit entry is the 4-byte id
// followed by the slot.
static_assert(offsetof(tagSortIdIdxItem, iObjIdx) == 8 && offsetof(tagSortIdIdxItem, iReserved) == 12);
static_assert(offsetof(tagSortIdIdxItem32, iObjIdx) == 4);
// A member-wise copy would hold the same array pointers and the same lock handle as its source.
static_assert(!std::is_copy_constructible_v<QInt64HeadArrayQuickSort>);

// ---------------------------------------------------------------------------
// Comparison functions and the halving search.

TEST(SortedIdTable, CompareFunctionsOrderSignedAndUnsignedIds) {
  struct Case {
    int64_t a, b;
    int32_t want;
  };
  // The pair of extremes catches a comparison made by subtraction: the smallest value minus the
  // largest wraps to 1 in 64 bits, which would report "greater" where -1 is wanted.
  const Case cases64[] = {{-1, 1, -1}, {1, -1, 1}, {7, 7, 0}, {kInt64Min, kInt64Max, -1}, {kInt64Max, kInt64Min, 1}};
  for (const Case& c : cases64) EXPECT_EQ(SortIdIdxKeyCompare(&c.a, &c.b), c.want) << c.a << " " << c.b;

  struct Case32 {
    uint32_t a, b;
    int32_t want;
  };
  // Read as signed, 0x80000000 is negative and would sort before 1; the expected 1 shows that the
  // ids compare as unsigned.
  const Case32 cases32[] = {{1, 4294967295u, -1}, {4294967295u, 1, 1}, {0x80000000u, 1, 1}, {9, 9, 0}};
  for (const Case32& c : cases32) EXPECT_EQ(SortIdIdx32KeyCompare(&c.a, &c.b), c.want) << c.a << " " << c.b;

  // In the form qsort takes, over index entries whose id comes first.
  tagSortIdIdxItem items[] = {{5, 0, 0}, {-3, 1, 0}, {kInt64Min, 2, 0}, {0, 3, 0}};
  // The sort hands over pointers to whole entries. This works with a comparison of bare keys only
  // because the id sits at offset 0 of an entry.
  std::qsort(items, 4, sizeof items[0], SortIdIdxKeyCompare);
  EXPECT_EQ(items[0].id, kInt64Min);
  EXPECT_EQ(items[1].id, -3);
  EXPECT_EQ(items[3].id, 5);
  tagSortIdIdxItem32 items32[] = {{4294967295u, 0}, {1, 1}, {0x80000000u, 2}};
  std::qsort(items32, 3, sizeof items32[0], SortIdIdx32KeyCompare);
  EXPECT_EQ(items32[0].id, 1u);
  EXPECT_EQ(items32[2].id, 4294967295u);
}

TEST(SortedIdTable, HalfSearchGivesHitOrInsertionPosition) {
  const int64_t keys[] = {10, 20, 30};
  struct Case {
    int64_t key;
    int32_t count;
    bool found;
    int32_t pos;
  };
  // A miss must give the place where the key would go in: 25 belongs between 20 at position 1 and
  // 30 at position 2, so 2; 35 goes after everything, so 3. A count of zero or below is an empty
  // array and gives 0.
  const Case cases[] = {
      {20, 3, true, 1}, {25, 3, false, 2}, {5, 3, false, 0}, {35, 3, false, 3},
      {10, 3, true, 0}, {30, 3, true, 2},  {10, 0, false, 0}, {10, -1, false, 0},
  };
  for (const Case& c : cases) {
    // No case expects -7, so a search that returns without writing the position fails here.
    int32_t pos = -7;
    EXPECT_EQ(HalfSearchInArray(keys, 8, 0, c.count, &c.key, pos, SortIdIdxKeyCompare), c.found) << c.key;
    EXPECT_EQ(pos, c.pos) << c.key << " in " << c.count;
  }
  // A run of equal keys is hit where the halving first meets it, not at its start.
  const int64_t run[] = {7, 7, 7};
  const int64_t seven = 7;
  int32_t pos = -1;
  EXPECT_TRUE(HalfSearchInArray(run, 8, 0, 3, &seven, pos, SortIdIdxKeyCompare));
  EXPECT_EQ(pos, 1);
}

// The key sought passed first, the element's key second.
const void* g_soughtKey = nullptr;
bool g_keyOrderKept = true;
// The signature carries the two keys and nothing else, so the expected address and the verdict
// travel through globals. The flag is only ever cleared here; the caller has to set it back to
// true before each search.
int32_t CheckingCompare(const void* key1, const void* key2) {
  if (key1 != g_soughtKey) g_keyOrderKept = false;
  return SortIdIdxKeyCompare(key1, key2);
}

TEST(SortedIdTable, HalfSearchOverStridedRecordsMatchesLowerBound) {
  // 24-byte records whose key sits 8 bytes in.
  struct Rec {
    uint64_t before;
    int64_t key;
    uint64_t after;
  };
  std::mt19937_64 rng(11);
  for (int round = 0; round < 200; ++round) {
    // Up to 39 keys drawn from the 30 values -15 to 14, so that runs of equal keys and empty
    // arrays both turn up. The probes from -17 to 17 reach past both ends.
    std::vector<int64_t> keys(rng() % 40);
    for (int64_t& k : keys) k = static_cast<int64_t>(rng() % 30) - 15;
    std::sort(keys.begin(), keys.end());
    std::vector<Rec> recs;
    // The random words around the key are there to spoil a search with a wrong stride or key
    // offset, which would read them as keys.
    for (int64_t k : keys) recs.push_back({rng(), k, rng()});
    const int32_t n = static_cast<int32_t>(recs.size());
    for (int64_t probe = -17; probe <= 17; ++probe) {
      int32_t pos = -1;
      g_soughtKey = &probe;
      g_keyOrderKept = true;
      const bool found = HalfSearchInArray(recs.data(), sizeof(Rec), offsetof(Rec, key), n, &probe, pos, CheckingCompare);
      EXPECT_TRUE(g_keyOrderKept);
      const auto lower = std::lower_bound(keys.begin(), keys.end(), probe);
      const bool present = lower != keys.end() && *lower == probe;
      ASSERT_EQ(found, present) << probe;
      // On a hit any record with the key will do, because the halving may meet a run in its middle
      // while lower_bound gives its start. On a miss there is just one right answer, the insertion
      // position, and the two must agree.
      if (found) {
        ASSERT_GE(pos, 0);
        ASSERT_LT(pos, n);
        EXPECT_EQ(recs[pos].key, probe);
      } else {
        EXPECT_EQ(pos, lower - keys.begin()) << probe;
      }
    }
  }
}

// The table's own search guesses positions from the ids; on a sorted index it
// must land exactly where halving lands, however the ids are spread.
TEST(SortedIdTable, TableSearchMatchesHalvingOnSortedIndexes) {
  // One generator feeds every spread and probe by reference. With the fixed seed a failure
  // repeats, but adding or reordering spreads changes the ids drawn after them.
  std::mt19937_64 rng(21);
  using Draw = std::function<int64_t(int)>;
  // Each lambda gets the number of the add and returns its id. The outlier spread places the
  // smallest id at add 0 and the largest at add 50 with ids of 0 to 999 between them, so a guess
  // in proportion to the value falls far off, and the distance between the ends does not fit a
  // signed 64-bit integer.
  const std::pair<const char*, Draw> spreads64[] = {
      {"uniform", [&](int) { return static_cast<int64_t>(rng()); }},
      {"dense", [&](int i) { return int64_t{i}; }},
      {"few values", [&](int) { return static_cast<int64_t>(rng() % 7) * 1000; }},
      {"powers of two", [&](int) { return int64_t{1} << (rng() % 63); }},
      {"clustered with outliers",
       [&](int i) { return i % 50 == 0 ? (i % 100 == 0 ? kInt64Min : kInt64Max) : static_cast<int64_t>(rng() % 1000); }},
      {"near the ends", [&](int i) { return i % 2 ? kInt64Max - static_cast<int64_t>(rng() % 64) : kInt64Min + static_cast<int64_t>(rng() % 64); }},
  };
  const std::pair<const char*, Draw> spreads32[] = {
      {"uniform", [&](int) { return static_cast<int64_t>(rng() & 0xFFFFFFFF); }},
      {"dense", [&](int i) { return int64_t{i}; }},
      {"ends", [&](int i) { return i % 2 ? int64_t{0xFFFFFFFF} - static_cast<int64_t>(rng() % 9) : static_cast<int64_t>(rng() % 9); }},
      {"skewed", [&](int) { return static_cast<int64_t>((rng() & 0xFFFFFFFF) >> (rng() % 32)); }},
  };
  const int counts[] = {1, 2, 3, 5, 31, 32, 33, 34, 100, 1000, 5000};
  for (const bool use32 : {false, true}) {
    // The two arrays differ in length and so in type; copying each into a vector gives both arms
    // of the conditional one type. The loop keeps the temporary vector alive until it ends.
    for (const auto& [name, draw] : use32 ? std::vector(std::begin(spreads32), std::end(spreads32))
                                          : std::vector(std::begin(spreads64), std::end(spreads64))) {
      for (const int count : counts) {
        SCOPED_TRACE(testing::Message() << (use32 ? "32-bit " : "64-bit ") << name << ", " << count << " ids");
        QInt64HeadArrayQuickSort t;
        t.Init(16, 0, use32);
        std::vector<int64_t> ids;
        for (int i = 0; i < count; ++i) {
          const int64_t id = draw(i);
          unsigned char object[16] = {};
          // In 32-bit mode this copies the first four bytes of the 64-bit value, which are its low
          // half on a little-endian host. The line that records the id narrows it in the same way.
          std::memcpy(object, &id, use32 ? 4 : 8);
          ASSERT_TRUE(t.AddId(object, false, false));
          ids.push_back(use32 ? static_cast<int64_t>(static_cast<uint32_t>(id)) : id);
        }
        // The adds above only append, so neither search may be used before this. Passing false
        // keeps objects with equal ids, which the runs need.
        t.Sort(false);
        std::vector<int64_t> probes = {kInt64Min, -1, 0, 1, kInt64Max, 0xFFFFFFFF, 0x100000000};
        for (int64_t id : ids) {
          // The neighbours of each id probe the gaps beside it. The sum is made unsigned because
          // an id may be the largest or smallest value: adding 1 to the largest wraps to the
          // smallest instead of overflowing.
          for (int64_t delta : {-1, 0, 1}) probes.push_back(static_cast<int64_t>(static_cast<uint64_t>(id) + delta));
        }
        for (int i = 0; i < 50; ++i) probes.push_back(static_cast<int64_t>(use32 ? rng() & 0xFFFFFFFF : rng()));
        for (const int64_t probe : probes) {
          // Such a probe cannot be expressed as the 32-bit key that the halving takes, so there
          // would be nothing to compare with.
          if (use32 && (probe < 0 || probe > 0xFFFFFFFF)) continue;
          // The two start values differ, so two searches that both left the position unwritten
          // would not pass as equal.
          int32_t tablePos = -1;
          int32_t halvingPos = -2;
          const bool tableFound = t.FindId1(probe, tablePos);
          bool halvingFound;
          if (use32) {
            const uint32_t probe32 = static_cast<uint32_t>(probe);
            halvingFound = HalfSearchInArray(t.pIdx32, sizeof(tagSortIdIdxItem32), 0, t.nCount, &probe32,
                                             halvingPos, SortIdIdx32KeyCompare);
          } else {
            halvingFound = HalfSearchInArray(t.pIdx, sizeof(tagSortIdIdxItem), 0, t.nCount, &probe, halvingPos,
                                             SortIdIdxKeyCompare);
          }
          ASSERT_EQ(tableFound, halvingFound) << probe;
          // Stricter than finding the same id: within a run of equal ids the table must land on
          // the very entry that the halving meets first. The position decides which object a find
          // returns and where an equal id is inserted.
          ASSERT_EQ(tablePos, halvingPos) << probe;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Building the table.

class Table64 : public testing::Test {
 protected:
  void SetUp() override { t.Init(sizeof(Obj), 0, false); }
  // The object is a local that is gone when this returns, while the tests read its tag later, so
  // they rely on the table having copied the bytes. canSame matters to sorted adds only.
  bool Add(int64_t id, int64_t tag, bool sorted, bool canSame = false) {
    const Obj o{id, tag};
    return t.AddIdSame(&o, sorted, canSame, false);
  }
  QInt64HeadArrayQuickSort t;
};

// The cursor starts at 0, yet the next-find must not look at position 1: with no entries the last
// position is -1, and a cursor at or past the last position ends the walk.
TEST_F(Table64, EmptyTableFindsNothingAndHoldsNoArrays) {
  EXPECT_EQ(t.FindFirstId(0, true, false), nullptr);
  EXPECT_EQ(t.FindId(0, false), nullptr);
  EXPECT_EQ(t.FindNextId(0, false), nullptr);
  t.Sort(true);
  t.DelItem(0);
  EXPECT_TRUE(HoldsNoArrays(t));
  EXPECT_EQ(t.iCursor, 0);
}

TEST(SortedIdTable, GrowthFollowsTheStep) {
  struct Case {
    int32_t step;
    std::vector<std::pair<int, int32_t>> capacityAfterAdds;
  };
  // With step 0 a full table of n objects grows to n + n * 13 / 10 + 100 in integer arithmetic: 0
  // gives 100, 100 gives 330, 330 gives 859, and 859 gives 859 + 1116 + 100 = 2075. With any other
  // step it grows by that step. The capacity changes only on the add that finds the table full.
  const Case cases[] = {
      {0, {{1, 100}, {100, 100}, {101, 330}, {330, 330}, {331, 859}, {859, 859}, {860, 2075}}},
      {50, {{1, 50}, {50, 50}, {51, 100}, {100, 100}, {101, 150}}},
      {1, {{1, 1}, {2, 2}, {3, 3}}},
  };
  for (const Case& c : cases) {
    QInt64HeadArrayQuickSort t;
    t.Init(sizeof(Obj), c.step, false);
    int added = 0;
    for (const auto& [adds, capacity] : c.capacityAfterAdds) {
      while (added < adds) {
        const Obj o{added, added};
        ASSERT_TRUE(t.AddId(&o, true, false));
        ++added;
      }
      EXPECT_EQ(t.nMax, capacity) << "step " << c.step << " after " << adds << " adds";
    }
  }
}

// An equal id goes in at the position where the search hits. With one or two entries present that
// is position 0, hence C, B, A. This is no rule for longer runs: among three entries the halving
// meets position 1 first, so a fourth 42 added at that point would stand behind C.
TEST_F(Table64, SortedAddsOfOneIdStandNewestFirstAndTheWalkMeetsAll) {
  ASSERT_TRUE(Add(42, 'A', true, true));
  ASSERT_TRUE(Add(42, 'B', true, true));
  ASSERT_TRUE(Add(42, 'C', true, true));
  ASSERT_TRUE(Add(41, 'x', true, true));
  ASSERT_TRUE(Add(43, 'y', true, true));
  // The index reads x, C, B, A, y; the objects stay in order of adding.
  std::vector<int64_t> walk;
  for (void* o = t.FindFirstId(42, true, false); o != nullptr; o = t.FindNextId(42, false)) walk.push_back(TagOf(o));
  EXPECT_EQ(walk, (std::vector<int64_t>{'C', 'B', 'A'}));
  EXPECT_EQ(SlotTags(t), (std::vector<int64_t>{'A', 'B', 'C', 'x', 'y'}));
}

// The index reads C, B, A. The halving over positions 0 to 2 hits 1, which is B, while the
// first-find steps back from there to 0. Both leave the cursor on the entry they return.
TEST_F(Table64, FindIdMeetsTheMiddleOfARunAndFindFirstIdItsStart) {
  for (int64_t tag : {'A', 'B', 'C'}) ASSERT_TRUE(Add(9, tag, true, true));
  EXPECT_EQ(TagOf(t.FindId(9, false)), 'B');
  EXPECT_EQ(t.iCursor, 1);
  EXPECT_EQ(TagOf(t.FindFirstId(9, true, false)), 'C');
  EXPECT_EQ(t.iCursor, 0);
}

TEST_F(Table64, SortedAddRefusesPresentIdAndUnsortedAddAppendsIt) {
  ASSERT_TRUE(Add(5, 1, true));
  ASSERT_TRUE(Add(3, 2, true));
  const auto indexBefore = IndexOf(t);
  const auto tagsBefore = SlotTags(t);
  EXPECT_FALSE(Add(5, 3, true));
  EXPECT_EQ(IndexOf(t), indexBefore);
  EXPECT_EQ(SlotTags(t), tagsBefore);

  // Without sorting there is no search, so a present id is taken even though canSame is false. The
  // entry goes to the end, and the index is still ascending here only because 5 is its largest id.
  EXPECT_TRUE(Add(5, 4, false));
  EXPECT_EQ(IndexOf(t), (std::vector<std::pair<int64_t, int32_t>>{{3, 1}, {5, 0}, {5, 2}}));
}

TEST_F(Table64, DelItemClosesTheGapAndRenumbersSlots) {
  ASSERT_TRUE(Add(30, 'A', true));
  ASSERT_TRUE(Add(10, 'B', true));
  ASSERT_TRUE(Add(20, 'C', true));
  EXPECT_EQ(IndexOf(t), (std::vector<std::pair<int64_t, int32_t>>{{10, 1}, {20, 2}, {30, 0}}));
  // The argument is a position in the index, not a slot. Position 0 names id 10, whose object B
  // lies in slot 1; C then moves from slot 2 to slot 1, and the entry of id 20 must follow it from
  // 2 to 1. The entry of slot 0 stays as it was.
  t.DelItem(0);
  EXPECT_EQ(IndexOf(t), (std::vector<std::pair<int64_t, int32_t>>{{20, 1}, {30, 0}}));
  EXPECT_EQ(SlotTags(t), (std::vector<int64_t>{'A', 'C'}));
  for (int32_t outside : {-1, 2, kInt32Max}) t.DelItem(outside);
  EXPECT_EQ(t.nCount, 2);
}

TEST_F(Table64, RemovingTheLastObjectFreesEveryArray) {
  ASSERT_TRUE(Add(1, 1, true));
  ASSERT_EQ(t.nMax, 100);
  t.DelItem(0);
  EXPECT_TRUE(HoldsNoArrays(t));
  ASSERT_TRUE(Add(2, 2, true));
  EXPECT_EQ(t.nMax, 100);
  EXPECT_EQ(TagOf(t.FindId(2, false)), 2);
}

TEST_F(Table64, SortKeepingOneOfEachIdKeepsTheOrderOfAdding) {
  const int64_t ids[] = {5, 3, 5, 5, 1};
  for (int64_t i = 0; i < 5; ++i) ASSERT_TRUE(Add(ids[i], 100 + i, false));
  t.Sort(true);
  ASSERT_EQ(t.nCount, 3);
  // Which of the three objects with id 5 survives is left open, so the test reads the survivor's
  // tag and builds its expectation from it.
  const int64_t kept5 = TagOf(t.FindId(5, false));
  ASSERT_TRUE(kept5 == 100 || kept5 == 102 || kept5 == 103) << kept5;
  // The survivors in their order of adding, in slots 0 to 2.
  std::vector<int64_t> want;
  for (int64_t tag : {100, 101, 102, 103, 104}) {
    if (ids[tag - 100] != 5 || tag == kept5) want.push_back(tag);
  }
  EXPECT_EQ(SlotTags(t), want);
  const auto index = IndexOf(t);
  ASSERT_EQ(index.size(), 3u);
  const int64_t sortedIds[] = {1, 3, 5};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(index[i].first, sortedIds[i]);
    // Goes from index position to slot, to tag, to the id first added. If the object tagged 100
    // survived, the slots hold 100, 101, 104 and the index reads (1, 2), (3, 1), (5, 0).
    EXPECT_EQ(ids[want[index[i].second] - 100], sortedIds[i]);
  }
}

TEST_F(Table64, SortMovesOnlyIndexEntries) {
  std::mt19937_64 rng(3);
  for (int i = 0; i < 500; ++i) ASSERT_TRUE(Add(static_cast<int64_t>(rng() % 50) - 25, i, false));
  const std::vector<int64_t> tagsBefore = SlotTags(t);
  t.Sort(false);
  EXPECT_EQ(SlotTags(t), tagsBefore);
  const auto index = IndexOf(t);
  for (size_t i = 1; i < index.size(); ++i) EXPECT_LE(index[i - 1].first, index[i].first);
  // The id and the slot of an entry must travel together. If a sort moved ids alone, the index
  // would be ascending and yet name the wrong objects.
  for (const auto& [id, slot] : index) {
    Obj o;
    std::memcpy(&o, t.pObjs + slot * t.iObjSize, sizeof o);
    EXPECT_EQ(o.id, id);
  }
}

TEST_F(Table64, FindNextIdStopsAtTheEndAndResumesFromTheLastHit) {
  // The count is read before the add, so the tags are 10, 21, 22 and 33. The second 2 goes in at
  // the first one's position, which gives the index 10, 22, 21, 33.
  for (int64_t id : {1, 2, 2, 3}) ASSERT_TRUE(Add(id, id * 10 + t.nCount, true, true));
  EXPECT_EQ(TagOf(t.FindFirstId(3, true, false)), 33);
  EXPECT_EQ(t.iCursor, 3);
  EXPECT_EQ(t.FindNextId(3, false), nullptr);  // the cursor is on the last position

  ASSERT_NE(t.FindFirstId(2, true, false), nullptr);
  EXPECT_EQ(t.iCursor, 1);
  EXPECT_EQ(t.FindFirstId(99, true, false), nullptr);
  EXPECT_EQ(t.iCursor, 1);  // a miss leaves the cursor
  EXPECT_NE(t.FindNextId(2, false), nullptr);
  EXPECT_EQ(t.iCursor, 2);
  EXPECT_EQ(t.FindNextId(2, false), nullptr);  // the next entry has another id
  EXPECT_EQ(t.iCursor, 2);
}

TEST_F(Table64, ResetEmptiesTheTableAndKeepsItsSettings) {
  QInt64HeadArrayQuickSort u;
  u.Init(24, 7, true);
  const Obj32 o{4, 1};
  unsigned char bytes[24] = {};
  std::memcpy(bytes, &o, sizeof o);
  ASSERT_TRUE(u.AddId(bytes, true, false));
  u.FindId(4, false);
  u.Reset(true);
  EXPECT_TRUE(HoldsNoArrays(u));
  EXPECT_EQ(u.iObjSize, 24);
  EXPECT_EQ(u.nMemAdd, 7);
  EXPECT_TRUE(u.bUse32);
  // No new Init is needed after a reset: the object size, step and mode are still set, and the
  // first add allocates seven places and the 32-bit index again.
  ASSERT_TRUE(u.AddId(bytes, true, false));
  EXPECT_EQ(u.nMax, 7);
  EXPECT_NE(u.pIdx32, nullptr);
  EXPECT_EQ(u.pIdx, nullptr);
  EXPECT_NE(u.FindId(4, false), nullptr);
}

TEST(SortedIdTable, ThirtyTwoBitModeOrdersIdsUnsigned) {
  QInt64HeadArrayQuickSort t;
  t.Init(sizeof(Obj32), 0, true);
  const Obj32 big{4294967295u, 1};
  const Obj32 one{1, 2};
  ASSERT_TRUE(t.AddId(&big, true, false));
  ASSERT_TRUE(t.AddId(&one, true, false));
  EXPECT_EQ(t.pIdx, nullptr);
  ASSERT_NE(t.pIdx32, nullptr);
  EXPECT_EQ(t.pIdx32[0].id, 1u);
  EXPECT_EQ(t.pIdx32[1].id, 4294967295u);
  // Only the first four bytes are the id: the tag does not take part.
  EXPECT_EQ(Tag32Of(t.FindId(4294967295, false)), 1u);
  EXPECT_EQ(Tag32Of(t.FindId(1, false)), 2u);
  // Ids that no 32-bit object can carry match nothing, rather than their low half.
  EXPECT_EQ(t.FindId(-1, false), nullptr);
  // Cut to 32 bits, 2^32 + 1 becomes 1 and -1 becomes 4294967295, and both of these are in the
  // table, so a search that truncated would hit.
  EXPECT_EQ(t.FindId((int64_t{1} << 32) + 1, false), nullptr);
  int32_t pos = -1;
  // An id outside the 32-bit range still gets an insertion position: the front when it is
  // negative, the end when it is too large, here 2 for two entries.
  EXPECT_FALSE(t.FindId1(-1, pos));
  EXPECT_EQ(pos, 0);
  EXPECT_FALSE(t.FindId1(int64_t{1} << 32, pos));
  EXPECT_EQ(pos, 2);
}

TEST(SortedIdTable, AddsThatCannotBeStoredSafelyAreRefused) {
  struct Case {
    const char* what;
    bool init;
    int32_t objSize;
    int32_t step;
    bool use32;
  };
  // The byte size of the object array must stay below 2^31, so 2^20 * 2048 is refused although it
  // is the limit exactly. In the wrapping case 8 * (2^31 - 1) comes to -8 in 32 bits and would
  // look small, so the product has to be formed in 64 bits.
  const Case cases[] = {
      {"no Init: object size 0", false, 0, 0, false},
      {"object shorter than a 64-bit id", true, 7, 0, false},
      {"object shorter than a 32-bit id", true, 3, 0, true},
      {"negative object size", true, -16, 0, false},
      {"object array of exactly 2^31 bytes", true, 1 << 20, 2048, false},
      {"object array past 2^31 bytes", true, 1 << 30, 2, false},
      {"step whose capacity in bytes wraps", true, 8, kInt32Max, false},
      {"negative step", true, 16, -5, false},
  };
  // Some cases claim objects far larger than these 16 bytes, so a refusal has to come before
  // anything is copied from here.
  unsigned char object[16] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : cases) {
    QInt64HeadArrayQuickSort t;
    if (c.init) t.Init(c.objSize, c.step, c.use32);
    EXPECT_FALSE(t.AddIdSame(object, true, true, true)) << c.what;
    EXPECT_FALSE(t.AddId(object, false, false)) << c.what;
    EXPECT_TRUE(HoldsNoArrays(t)) << c.what;
    EXPECT_EQ(t.FindId(0x0807060504030201, false), nullptr) << c.what;
  }
  QInt64HeadArrayQuickSort t;
  t.Init(16, 0, false);
  EXPECT_FALSE(t.AddId(nullptr, true, true));
  EXPECT_TRUE(HoldsNoArrays(t));
}

TEST_F(Table64, InitOnAFilledTableChangesNothing) {
  ASSERT_TRUE(Add(8, 1, true));
  // Settings can change only while the table is empty. Taking a new object size or mode now would
  // make the stored slots and entries unreadable; the same call succeeds after the reset below.
  t.Init(64, 3, true);
  EXPECT_EQ(t.iObjSize, static_cast<int32_t>(sizeof(Obj)));
  EXPECT_EQ(t.nMemAdd, 0);
  EXPECT_FALSE(t.bUse32);
  EXPECT_EQ(TagOf(t.FindId(8, false)), 1);
  t.Reset(false);
  t.Init(64, 3, true);
  EXPECT_EQ(t.iObjSize, 64);
  EXPECT_TRUE(t.bUse32);
}

// ---------------------------------------------------------------------------
// Locking.

// True when the table's lock is free; leaves it free.
bool LockIsFree(const QInt64HeadArrayQuickSort& t) {
  // A zero timeout asks without waiting. A successful wait takes the lock, so the SetEvent after
  // it must give it back, or the next locked call would hang.
  if (platform::WaitForSingleObject(t.hLock, 0) != platform::kWaitObject0) return false;
  platform::SetEvent(t.hLock);
  return true;
}

TEST_F(Table64, EveryLockedCallReturnsWithTheLockFree) {
  const Obj a{1, 1};
  const Obj b{2, 2};
  ASSERT_TRUE(LockIsFree(t));
  // The calls build on one another and cannot be reordered. After the sort the index holds ids 1,
  // 2, 2; the first-find of 2 puts the cursor on 1, the next-find on 2, and the one after that has
  // no entry left. The find of 1 then moves the cursor to 0, whose neighbour has id 2. Between
  // them the calls leave by success, refusal, miss and empty table, each of which has to release
  // the lock.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"sorted add", [&] { EXPECT_TRUE(t.AddId(&a, true, true)); }},
      {"refused add of a present id", [&] { EXPECT_FALSE(t.AddId(&a, true, true)); }},
      {"refused add of null", [&] { EXPECT_FALSE(t.AddId(nullptr, true, true)); }},
      {"add allowing equal ids", [&] { EXPECT_TRUE(t.AddIdSame(&b, true, true, true)); }},
      {"unsorted add", [&] { EXPECT_TRUE(t.AddIdSame(&b, false, false, true)); }},
      {"sort", [&] { t.Sort(false); }},
      {"find first, hit", [&] { EXPECT_NE(t.FindFirstId(2, true, true), nullptr); }},
      {"find next, hit", [&] { EXPECT_NE(t.FindNextId(2, true), nullptr); }},
      {"find next, cursor on the last entry", [&] { EXPECT_EQ(t.FindNextId(2, true), nullptr); }},
      {"find first, miss", [&] { EXPECT_EQ(t.FindFirstId(7, false, true), nullptr); }},
      {"find, hit", [&] { EXPECT_NE(t.FindId(1, true), nullptr); }},
      {"find next, other id", [&] { EXPECT_EQ(t.FindNextId(1, true), nullptr); }},
      {"find, miss", [&] { EXPECT_EQ(t.FindId(9, true), nullptr); }},
      {"reset", [&] { t.Reset(true); }},
      {"find on the empty table", [&] { EXPECT_EQ(t.FindNextId(1, true), nullptr); }},
      {"init", [&] { t.Init(sizeof(Obj), 0, false); }},
  };
  for (const auto& [what, call] : calls) {
    call();
    EXPECT_TRUE(LockIsFree(t)) << what;
  }
  // Two locked calls in a row on one thread both return.
  EXPECT_EQ(t.FindId(1, true), nullptr);
  EXPECT_EQ(t.FindId(1, true), nullptr);
}

TEST_F(Table64, LockedCallWaitsWhileAnotherHoldsTheLock) {
  ASSERT_TRUE(Add(1, 1, true));
  ASSERT_EQ(platform::WaitForSingleObject(t.hLock, 0), platform::kWaitObject0);
  // An unlocked call does not wait.
  EXPECT_NE(t.FindId(1, false), nullptr);
  std::atomic<bool> done{false};
  std::thread finder([&] {
    t.FindId(1, true);
    done = true;
  });
  // The sleep gives the finder time to reach the lock. On a slow machine it may not have got
  // there, which can hide a missing wait but cannot fail a correct table.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done.load());
  // Must come before the join, as the finder can end only once the lock is given back.
  platform::SetEvent(t.hLock);
  finder.join();
  EXPECT_TRUE(done.load());
  EXPECT_TRUE(LockIsFree(t));
}

TEST(SortedIdTable, ConcurrentLockedAddsAndFindsStoreEachObjectOnce) {
  QInt64HeadArrayQuickSort t;
  t.Init(sizeof(Obj), 0, false);
  constexpr int kThreads = 8;
  constexpr int kShared = 300;  // ids every thread offers; one offer of each may win
  constexpr int kOwn = 300;     // ids only one thread adds
  std::atomic<int> stored{0};
  std::atomic<int> missing{0};
  std::vector<std::thread> threads;
  for (int th = 0; th < kThreads; ++th) {
    threads.emplace_back([&, th] {
      std::mt19937 rng(th);
      std::vector<int64_t> ids;
      for (int i = 0; i < kShared; ++i) ids.push_back(i);
      // Each thread gets its own stretch of 300 ids, so the owner can be worked out from the id:
      // 1000650 gives 650 / 300 = 2, thread 2. The tag check at the end relies on this.
      for (int i = 0; i < kOwn; ++i) ids.push_back(1000000 + th * kOwn + i);
      std::shuffle(ids.begin(), ids.end(), rng);
      for (int64_t id : ids) {
        const Obj o{id, th};
        // Eight threads offer each shared id. One success per id requires the lock to cover the
        // search and the insertion together; otherwise two threads could both miss and both
        // insert.
        if (t.AddId(&o, true, true)) ++stored;
        // The pointer is not protected once the find returns: test it, never read it.
        if (t.FindId(id, true) == nullptr) ++missing;
        if (t.FindFirstId(id, true, true) == nullptr) ++missing;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(missing.load(), 0);
  // 300 shared ids plus 8 * 300 own ones, 2700 objects in all.
  EXPECT_EQ(stored.load(), kShared + kThreads * kOwn);
  ASSERT_EQ(t.nCount, kShared + kThreads * kOwn);
  const auto index = IndexOf(t);
  std::vector<bool> slotSeen(t.nCount);
  for (size_t i = 0; i < index.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(index[i - 1].first, index[i].first);  // sorted, each id once
    }
    ASSERT_FALSE(slotSeen[index[i].second]);
    slotSeen[index[i].second] = true;
    Obj o;
    std::memcpy(&o, t.pObjs + index[i].second * t.iObjSize, sizeof o);
    EXPECT_EQ(o.id, index[i].first);
    // Only the own ids have a known tag; which thread wins a shared id depends on timing.
    if (o.id >= 1000000) {
      EXPECT_EQ(o.tag, (o.id - 1000000) / kOwn);
    }
  }
  EXPECT_TRUE(LockIsFree(t));
}

// ---------------------------------------------------------------------------
// Random operation sequences against a model.

// A plain model of the table: the objects in slot order and the index as
// (id, slot) pairs, changed by the documented rules. Sort is checked for the
// orders it may produce and then adopted, as which object of a run survives
// is not fixed.
class Model {
 public:
  Model(int32_t objSize, int32_t step, bool use32) : objSize_(objSize), step_(step), use32_(use32) {}

  int64_t IdOf(const std::vector<unsigned char>& object) const {
    if (use32_) {
      uint32_t id;
      std::memcpy(&id, object.data(), 4);
      return id;
    }
    int64_t id;
    std::memcpy(&id, object.data(), 8);
    return id;
  }

  // The halving as the table's search must do it, over the model's ids.
  bool Search(int64_t id, int32_t& pos) const {
    const auto cmp = [&](int32_t i) {
      const int64_t e = index_[i].first;
      // Ids outside the 32-bit range are turned away below before any comparison, so here both
      // sides are non-negative and the unsigned comparison agrees with the widened ids.
      if (use32_) return static_cast<uint64_t>(id) > static_cast<uint64_t>(e) ? 1 : (id == e ? 0 : -1);
      return id > e ? 1 : (id == e ? 0 : -1);
    };
    pos = 0;
    const int32_t n = static_cast<int32_t>(index_.size());
    if (use32_ && (id < 0 || id > 0xFFFFFFFFll)) {
      pos = id < 0 ? 0 : n;
      return false;
    }
    // Traced for 25 among 10, 20, 30: position 1 is smaller, so lo and pos become 2; position 2 is
    // greater, so pos stays 2 and hi becomes 1, which ends the loop with the insertion position.
    // The choice of the middle must not change, since it decides which entry of a run is hit.
    int32_t lo = 0, hi = n - 1;
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      const int r = cmp(mid);
      if (r == 0) {
        pos = mid;
        return true;
      }
      if (r > 0) {
        lo = mid + 1;
        pos = lo;
      } else {
        pos = mid;
        hi = mid - 1;
      }
    }
    return pos < n && cmp(pos) == 0;
  }

  bool Add(const std::vector<unsigned char>& object, bool sort, bool canSame) {
    const int64_t id = IdOf(object);
    int32_t pos = static_cast<int32_t>(index_.size());
    // The search runs only for a sorted add and then overwrites pos; otherwise pos remains the end
    // of the index. A refusal leaves before the capacity is worked out, so a refused add must not
    // grow the table either.
    if (sort && Search(id, pos) && !canSame) return false;
    // Stays false until a sort or a reset, even if the appended id happened to fit the order.
    if (!sort) sorted_ = false;
    const int32_t count = static_cast<int32_t>(objects_.size());
    if (capacity_ < count + 1) capacity_ = count + (step_ != 0 ? step_ : count * 13 / 10 + 100);
    index_.insert(index_.begin() + pos, {id, count});
    objects_.push_back(object);
    return true;
  }

  // Expected index position of a find's result, or -1.
  int32_t FindFirst(int64_t id, bool lookupFirst) {
    int32_t pos;
    if (!Search(id, pos)) return -1;
    if (lookupFirst) {
      while (pos > 0 && index_[pos - 1].first == id) --pos;
    }
    // Reached on a hit only, so a miss leaves the cursor where it was.
    cursor_ = pos;
    return pos;
  }

  int32_t FindNext(int64_t id) {
    // The cursor can be stale, since removals and resets do not move it. With an empty index the
    // last position is -1, so a cursor of 0 ends here too.
    if (cursor_ < 0 || cursor_ >= static_cast<int32_t>(index_.size()) - 1) return -1;
    // Only the following entry is compared with the id. The entry under the cursor is not checked,
    // so asking for another id than the last find's can succeed if that id comes next.
    if (index_[cursor_ + 1].first != id) return -1;
    return ++cursor_;
  }

  // On an unsorted index a find may land anywhere: a hit must name an entry
  // with the id and leave the cursor on it, a miss must leave the cursor.
  void AdoptFind(const QInt64HeadArrayQuickSort& t, int64_t id, const void* found) {
    if (found == nullptr) {
      ASSERT_EQ(t.iCursor, cursor_);
      return;
    }
    ASSERT_GE(t.iCursor, 0);
    ASSERT_LT(t.iCursor, static_cast<int32_t>(index_.size()));
    ASSERT_EQ(index_[t.iCursor].first, id);
    ASSERT_EQ(found, Expected(t, t.iCursor));
    cursor_ = t.iCursor;
  }

  void Del(int32_t pos) {
    if (pos < 0 || pos >= static_cast<int32_t>(index_.size())) return;
    // The slot has to be read before the entry is erased. Later objects move down by one, so each
    // slot number above it falls by one; the capacity stays unless the table becomes empty.
    const int32_t slot = index_[pos].second;
    index_.erase(index_.begin() + pos);
    for (auto& entry : index_) {
      if (entry.second > slot) --entry.second;
    }
    objects_.erase(objects_.begin() + slot);
    if (objects_.empty()) Reset();
  }

  // The cursor is left alone on purpose of the comparison: Check holds it against iCursor, so the
  // table must keep its cursor through a reset and through the removal of its last object.
  void Reset() {
    index_.clear();
    objects_.clear();
    capacity_ = 0;
    sorted_ = true;
  }

  // Checks what Sort left in the table against what it may leave, then adopts it.
  void AdoptSort(const QInt64HeadArrayQuickSort& t, bool delSame) {
    const auto index = IndexOf(t);
    std::vector<std::vector<unsigned char>> objects;
    for (int32_t s = 0; s < t.nCount; ++s) objects.emplace_back(t.pObjs + s * objSize_, t.pObjs + (s + 1) * objSize_);
    std::map<int64_t, int> modelIds;  // id -> number of objects
    for (const auto& o : objects_) ++modelIds[IdOf(o)];
    if (!delSame) {
      ASSERT_EQ(objects, objects_) << "a sort without removal moved objects";
      // Sorting copies of both compares them as collections of entries and leaves the order within
      // a run open. That the index is ascending is not tested here but in Check, once sorted_ is
      // true again.
      auto a = index, b = index_;
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      ASSERT_EQ(a, b) << "a sort without removal changed the entries";
    } else {
      // One object per id, a subsequence of the objects in order of adding.
      ASSERT_EQ(objects.size(), modelIds.size());
      // Walks the old objects once. For each survivor it skips forward to the match and continues
      // behind it, so a survivor that now stands before an earlier one finds no match and next
      // runs to the end.
      size_t next = 0;
      std::map<int64_t, int> seen;
      for (const auto& o : objects) {
        ASSERT_EQ(++seen[IdOf(o)], 1) << "two objects of one id survived";
        while (next < objects_.size() && objects_[next] != o) ++next;
        ASSERT_LT(next, objects_.size()) << "survivors out of their order of adding";
        ++next;
      }
    }
    // From here on the table's own choice of survivors and order of equal ids is the reference for
    // later steps.
    objects_ = std::move(objects);
    index_ = index;
    sorted_ = true;
  }

  // Every invariant of the table, and its agreement with the model.
  void Check(const QInt64HeadArrayQuickSort& t) const {
    ASSERT_EQ(t.iObjSize, objSize_);
    ASSERT_EQ(t.nMemAdd, step_);
    ASSERT_EQ(t.bUse32, use32_);
    ASSERT_EQ(t.nCount, static_cast<int32_t>(objects_.size()));
    ASSERT_EQ(t.nMax, capacity_);
    ASSERT_GE(t.nCount, 0);
    ASSERT_LE(t.nCount, t.nMax);
    ASSERT_EQ(t.iCursor, cursor_);
    // Uses the capacity, not the count, and widens before multiplying, so that a product over the
    // limit cannot wrap and pass.
    ASSERT_LT(int64_t{t.nMax} * t.iObjSize, int64_t{1} << 31);
    if (t.nCount == 0) {
      ASSERT_TRUE(HoldsNoArrays(t));
      return;
    }
    ASSERT_NE(t.pObjs, nullptr);
    // The cast gives both arms one pointer type. In each mode the index of the other mode must not
    // exist.
    ASSERT_EQ(use32_ ? static_cast<const void*>(t.pIdx) : t.pIdx32, nullptr) << "the inactive index exists";
    ASSERT_NE(use32_ ? static_cast<const void*>(t.pIdx32) : t.pIdx, nullptr);
    // As many entries as slots, each slot in range and none named twice: together this proves that
    // every object has exactly one entry.
    std::vector<bool> slotSeen(t.nCount);
    for (int32_t i = 0; i < t.nCount; ++i) {
      const int32_t slot = use32_ ? t.pIdx32[i].iObjIdx : t.pIdx[i].iObjIdx;
      const int64_t id = use32_ ? int64_t{t.pIdx32[i].id} : t.pIdx[i].id;
      ASSERT_GE(slot, 0);
      ASSERT_LT(slot, t.nCount);
      ASSERT_FALSE(slotSeen[slot]) << "slot " << slot << " named twice";
      slotSeen[slot] = true;
      ASSERT_EQ(id, IdOf(objects_[slot])) << "entry " << i;
      if (!use32_) {
        ASSERT_EQ(t.pIdx[i].iReserved, 0);
      }
      if (sorted_ && i > 0) {
        const int64_t prev = use32_ ? int64_t{t.pIdx32[i - 1].id} : t.pIdx[i - 1].id;
        ASSERT_LE(prev, id) << "index unsorted at " << i;  // 32-bit ids widen without sign
      }
    }
    for (int32_t s = 0; s < t.nCount; ++s) {
      ASSERT_EQ(std::memcmp(t.pObjs + s * objSize_, objects_[s].data(), objSize_), 0) << "object in slot " << s;
    }
    ASSERT_EQ(IndexOf(t), index_);
  }

  // Takes the slot from the model but the base address from the table, which may have moved its
  // array in growing. A position of -1 stands for a miss and gives null.
  void* Expected(const QInt64HeadArrayQuickSort& t, int32_t pos) const {
    return pos < 0 ? nullptr : t.pObjs + index_[pos].second * objSize_;
  }

  // The objects with one id, as a sorted list of their bytes.
  std::vector<std::vector<unsigned char>> WithId(int64_t id) const {
    std::vector<std::vector<unsigned char>> found;
    for (const auto& o : objects_) {
      if (IdOf(o) == id) found.push_back(o);
    }
    // A walk meets the objects in index order while this loop meets them in slot order, so both
    // lists are sorted before they are compared.
    std::sort(found.begin(), found.end());
    return found;
  }

  bool sorted() const { return sorted_; }
  int32_t count() const { return static_cast<int32_t>(objects_.size()); }

 private:
  int32_t objSize_;
  int32_t step_;
  bool use32_;
  std::vector<std::vector<unsigned char>> objects_;
  std::vector<std::pair<int64_t, int32_t>> index_;
  int32_t capacity_ = 0;
  int32_t cursor_ = 0;
  bool sorted_ = true;
};

// Large indexes take another sort than small ones; both must give ascending
// ids, keep every entry or one per id, and leave the objects in place.
TEST(SortedIdTable, SortOfLargeIndexesKeepsEntriesAndObjects) {
  std::mt19937_64 rng(5);
  struct Spread {
    const char* name;
    uint64_t mask;   // bits of the id that vary
    uint64_t fixed;  // bits that do not
  };
  // A 32-bit table takes only the low four bytes of these ids. For the high and middle spreads
  // these bytes are zero, so there every object has id 0 and the runs are as long as the table.
  const Spread spreads[] = {
      {"all bits", ~uint64_t{0}, 0},
      {"low bits", 0xFFF, 0},
      {"high bits", 0xFFF0000000000000ull, 0},
      {"middle bits, negative", 0x0000FFFF00000000ull, 0x8000000000000000ull},
      {"one id", 0, 0x1234},
  };
  for (const bool use32 : {false, true}) {
    for (const Spread& spread : spreads) {
      for (const int count : {2047, 2048, 5000, 20000}) {
        for (const bool delSame : {false, true}) {
          SCOPED_TRACE(testing::Message() << (use32 ? "32-bit " : "64-bit ") << spread.name << ", " << count
                                          << (delSame ? ", one per id" : ""));
          // Twelve bytes are no multiple of eight, so the 64-bit id in slot 1 starts at byte 12,
          // where it is not aligned.
          constexpr int32_t kObjSize = 12;
          QInt64HeadArrayQuickSort t;
          t.Init(kObjSize, 0, use32);
          Model model(kObjSize, 0, use32);
          for (int i = 0; i < count; ++i) {
            std::vector<unsigned char> object(kObjSize);
            const uint64_t id = (rng() & spread.mask) | spread.fixed;
            std::memcpy(object.data(), &id, use32 ? 4 : 8);
            // The running number lies behind the id in both modes and makes each object unique, so
            // that a moved or swapped object shows even among equal ids.
            std::memcpy(object.data() + 8, &i, 4);
            ASSERT_TRUE(t.AddId(object.data(), false, false));
            model.Add(object, false, false);
          }
          t.Sort(delSame);
          model.AdoptSort(t, delSame);
          model.Check(t);
          // A failed ASSERT leaves only the function it stands in, here the model's; without this
          // test the loops would go on with a broken table.
          if (HasFatalFailure()) return;
        }
      }
    }
  }
}

struct RandomRun {
  bool use32;
  int32_t objSize;
  int32_t step;
  int32_t distinctIds;  // ids beside the extremes; few make long runs, many a large table
  uint32_t seed;
};

// Each step draws one operation, applies it to table and model, and checks everything. Out of 1000
// draws about 500 are adds, 150 first-finds, 100 next-finds, 50 plain finds, 70 whole walks, 110
// removals and 19 sorts; the last value is split between a sort and a reset, so a reset comes
// about once in 2000 steps.
void DriveRandomly(const RandomRun& run, int steps) {
  QInt64HeadArrayQuickSort t;
  t.Init(run.objSize, run.step, run.use32);
  Model model(run.objSize, run.step, run.use32);
  std::mt19937_64 rng(run.seed);
  const std::vector<int64_t> extremes64 = {kInt64Min, -5, -1, 0, 0xFFFFFFFFll, kInt64Max};
  const std::vector<int64_t> extremes32 = {0, 0x7FFFFFFF, 0x80000000ll, 0xFFFFFFFFll};
  const std::vector<int64_t>& extremes = run.use32 ? extremes32 : extremes64;
  const auto pickId = [&]() -> int64_t {
    const unsigned kind = rng() % 16;
    if (kind == 0) {
      // An id that no stored object has, or (32-bit mode) can have.
      const int64_t misses32[] = {-1, (int64_t{1} << 32) + 1, -(int64_t{1} << 32)};
      return run.use32 ? misses32[rng() % 3] : int64_t{-4};
    }
    if (kind < 4) return extremes[rng() % extremes.size()];
    return 1 + static_cast<int64_t>(rng() % run.distinctIds);
  };
  const int32_t idBytes = run.use32 ? 4 : 8;
  uint64_t serial = 0;
  for (int step = 0; step < steps; ++step) {
    const unsigned op = rng() % 1000;
    SCOPED_TRACE(testing::Message() << "step " << step << " op " << op);
    if (op < 500) {
      std::vector<unsigned char> object(run.objSize);
      for (auto& byte : object) byte = static_cast<unsigned char>(rng());
      const int64_t id = pickId();
      // In 32-bit mode only the low half is stored, so a pick of 2^32 + 1 adds an object with id
      // 1. A find given the same pick passes all 64 bits and must miss it.
      std::memcpy(object.data(), &id, idBytes);  // host order, as a structure's first field
      ++serial;  // tells objects of one id apart where there is room
      // Copies what fits behind the id: five bytes of the number for 13-byte objects, none where
      // the object is the id alone. In that last case objects with one id are identical bytes.
      std::memcpy(object.data() + idBytes, &serial, std::min<size_t>(sizeof serial, run.objSize - idBytes));
      // Sorted adds presuppose a sorted index; an unsorted one takes appends
      // until the next Sort.
      const bool sort = op < 400 && model.sorted();
      const bool canSame = rng() % 2 == 0;
      const bool locked = rng() % 4 == 0;
      ASSERT_EQ(t.AddIdSame(object.data(), sort, canSame, locked), model.Add(object, sort, canSame));
    } else if (op < 650) {
      const int64_t id = pickId();
      const bool lookupFirst = rng() % 2 == 0;
      void* found = t.FindFirstId(id, lookupFirst, rng() % 4 == 0);
      if (model.sorted()) {
        ASSERT_EQ(found, model.Expected(t, model.FindFirst(id, lookupFirst)));
      } else {
        model.AdoptFind(t, id, found);
      }
    } else if (op < 750) {
      const int64_t id = pickId();
      // Needs no sorted index, because it looks at a single neighbour of the cursor and the model
      // holds the entries in the table's exact order.
      ASSERT_EQ(t.FindNextId(id, rng() % 4 == 0), model.Expected(t, model.FindNext(id)));
    } else if (op < 800) {
      const int64_t id = pickId();
      void* found = t.FindId(id, false);
      if (!model.sorted()) {
        model.AdoptFind(t, id, found);
      } else {
        ASSERT_EQ(found, model.Expected(t, model.FindFirst(id, false)));
        // On a sorted index the table's search and the public halving agree
        // on hit and position.
        int32_t tablePos = -1;
        int32_t publicPos = -2;
        // The model's cursor is not updated for this call, so the check at the end of the step
        // also shows that this search leaves the table's cursor alone.
        const bool tableFound = t.FindId1(id, tablePos);
        if (!run.use32) {
          ASSERT_EQ(tableFound, HalfSearchInArray(t.pIdx, sizeof(tagSortIdIdxItem), 0, t.nCount, &id, publicPos,
                                                  SortIdIdxKeyCompare));
          ASSERT_EQ(tablePos, publicPos);
        } else if (id >= 0 && id <= 0xFFFFFFFFll) {
          const uint32_t id32 = static_cast<uint32_t>(id);
          ASSERT_EQ(tableFound, HalfSearchInArray(t.pIdx32, sizeof(tagSortIdIdxItem32), 0, t.nCount, &id32,
                                                  publicPos, SortIdIdx32KeyCompare));
          ASSERT_EQ(tablePos, publicPos);
        }
      }
    } else if (op < 870) {
      // A whole walk; in a sorted index it meets exactly the objects with the id.
      const int64_t id = pickId();
      std::vector<std::vector<unsigned char>> walked;
      void* o = t.FindFirstId(id, true, false);
      if (model.sorted()) {
        ASSERT_EQ(o, model.Expected(t, model.FindFirst(id, true)));
      } else {
        model.AdoptFind(t, id, o);
        // Leaves at once, since a failure inside the model does not stop this function and the
        // walk would start from a cursor that is not agreed on.
        if (testing::Test::HasFatalFailure()) return;
      }
      while (o != nullptr) {
        walked.emplace_back(static_cast<unsigned char*>(o), static_cast<unsigned char*>(o) + run.objSize);
        o = t.FindNextId(id, false);
        ASSERT_EQ(o, model.Expected(t, model.FindNext(id)));
      }
      // In an unsorted index equal ids need not be neighbours, so there a walk may rightly stop
      // before it has met them all.
      if (model.sorted()) {
        std::sort(walked.begin(), walked.end());
        ASSERT_EQ(walked, model.WithId(id)) << "walk over id " << id;
      }
    } else if (op < 980) {
      // Ranges from -1 to count + 1, so one position before the index and two after it are tried
      // as well, and all of them must change nothing.
      const int32_t pos = static_cast<int32_t>(rng() % (model.count() + 3)) - 1;  // sometimes outside
      t.DelItem(pos);
      model.Del(pos);
    } else if (op < 999 || rng() % 2 == 0) {
      const bool delSame = rng() % 3 == 0;
      t.Sort(delSame);
      model.AdoptSort(t, delSame);
    } else {
      const bool locked = rng() % 2 == 0;
      t.Reset(locked);
      model.Reset();
    }
    model.Check(t);
    if (testing::Test::HasFatalFailure()) return;
  }
  EXPECT_TRUE(LockIsFree(t));
}

TEST(SortedIdTable, RandomOperationsKeepEveryInvariantAndAgreeWithAModel) {
  // Object sizes of 8 in 64-bit mode and 4 in 32-bit mode hold nothing but the id, and 13 puts ids
  // at unaligned addresses. A step of 1 makes the table grow on each add that finds it full by a
  // single place, while 5 or 8 distinct ids give long runs.
  const RandomRun runs[] = {
      {false, 16, 0, 5, 1},   {false, 16, 0, 5000, 2}, {false, 8, 0, 40, 3},  {false, 24, 1, 300, 4},
      {false, 13, 50, 8, 5},  {true, 8, 0, 5, 6},      {true, 8, 0, 5000, 7}, {true, 4, 0, 40, 8},
      {true, 12, 3, 300, 9},  {true, 8, 50, 8, 10},
  };
  for (const RandomRun& run : runs) {
    SCOPED_TRACE(testing::Message() << "mode " << (run.use32 ? 32 : 64) << " size " << run.objSize << " step "
                                    << run.step << " ids " << run.distinctIds << " seed " << run.seed);
    DriveRandomly(run, 5000);
    if (HasFatalFailure()) return;
  }
}

}  // namespace

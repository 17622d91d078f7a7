#include "foundation/id_set.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>
#include <random>
#include <set>
#include <vector>

// Allocation failures on demand: while failAfter is non-negative, that many
// more allocations succeed and the next one throws std::bad_alloc.
namespace {
long failAfter = -1;
}  // namespace

// The replacements pair malloc with free; g++ assumes the standard pairing and
// warns where it inlines this free into code that allocated with new.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
  if (failAfter == 0) throw std::bad_alloc();
  if (failAfter > 0) --failAfter;
  if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
  throw std::bad_alloc();
}

void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }

#pragma GCC diagnostic pop

namespace {

// Arms the failure for the scope of one block, and only for the code under
// test: the checks outside it allocate freely.
struct FailingAllocation {
  explicit FailingAllocation(long succeeding) { failAfter = succeeding; }
  ~FailingAllocation() { failAfter = -1; }
};

constexpr uint32_t kEdgeIds[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};

TEST(DwordSet, NewSetHoldsNoValue) {
  const DwordSet set;
  for (uint32_t id : kEdgeIds) EXPECT_FALSE(set.FindId(id)) << id;
}

TEST(DwordSet, EdgeValuesAreDistinctOrdinaryMembers) {
  // Each value is added alone into a fresh set, so that a confusion of any
  // two of them (a marker value, a signed comparison, a truncation) shows.
  for (uint32_t added : kEdgeIds) {
    DwordSet set;
    EXPECT_TRUE(set.AddId(added)) << added;
    for (uint32_t other : kEdgeIds) EXPECT_EQ(set.FindId(other), other == added) << added;
    EXPECT_FALSE(set.AddId(added)) << added;
  }

  DwordSet all;
  for (uint32_t id : kEdgeIds) EXPECT_TRUE(all.AddId(id)) << id;
  for (uint32_t id : kEdgeIds) {
    EXPECT_TRUE(all.FindId(id)) << id;
    EXPECT_FALSE(all.AddId(id)) << id;
  }
}

TEST(DwordSet, FindIdAddsNothing) {
  DwordSet set;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(set.FindId(42));
  EXPECT_TRUE(set.AddId(42));
}

TEST(DwordSet, AgreesWithStdSetUnderRandomOperations) {
  // Ids from a small range, so that repeats and hits are frequent, mixed with
  // ids from the whole range, top bit included.
  std::mt19937 random(107);
  DwordSet set;
  std::set<uint32_t> model;
  for (int step = 0; step < 200000; ++step) {
    const uint32_t id = random() % 4 == 0 ? static_cast<uint32_t>(random())
                                          : static_cast<uint32_t>(random() % 5000) * 0x9E3779B1u;
    if (random() % 2 == 0) {
      ASSERT_EQ(set.AddId(id), model.insert(id).second) << step;
    } else {
      ASSERT_EQ(set.FindId(id), model.count(id) == 1) << step;
    }
  }
  for (uint32_t id : model) ASSERT_TRUE(set.FindId(id));
}

TEST(DwordSet, FailedAddKeepsTheMembersItHad) {
  DwordSet set;
  std::vector<uint32_t> members;
  for (uint32_t id = 0; id < 100; ++id) {
    members.push_back(id * 7 + 0xFFFFFF00u);
    set.AddId(members.back());
  }
  EXPECT_THROW(
      {
        FailingAllocation fail(0);
        set.AddId(12345);
      },
      std::bad_alloc);
  // A member already present needs no allocation and is refused as before.
  bool addedAgain;
  {
    FailingAllocation fail(0);
    addedAgain = set.AddId(members.front());
  }
  EXPECT_FALSE(addedAgain);
  EXPECT_FALSE(set.FindId(12345));
  for (uint32_t id : members) EXPECT_TRUE(set.FindId(id)) << id;
  EXPECT_TRUE(set.AddId(12345));  // the set still works after the failure
}

TEST(DwordSet, FailedConstructionLeavesNothingBehind) {
  // Leak detection under the sanitizers shows anything the failed
  // constructor kept.
  EXPECT_THROW(
      {
        FailingAllocation fail(0);
        DwordSet set;
      },
      std::bad_alloc);
}

TEST(DwordSet, DestroysFilledAndEmptySetsClean) {
  // Leak detection under the sanitizers checks that every member is released.
  { DwordSet empty; }
  DwordSet filled;
  for (uint32_t id = 0; id < 50000; ++id) filled.AddId(id * 2654435761u);
}

}  // namespace

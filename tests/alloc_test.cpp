#include "foundation/alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Fills a block with a pattern that no zeroing step writes.
void Fill(void* block, uint64_t size, unsigned char value) { std::memset(block, value, size); }

bool AllEqual(const void* block, uint64_t from, uint64_t to, unsigned char value) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  for (uint64_t i = from; i < to; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

TEST(Alloc, ZeroingAllocatorsZeroTheWholeBlock) {
  for (auto* allocate : {&::zMalloc, &DorvCLI::zMalloc}) {
    for (uint64_t size : {1u, 7u, 64u, 4096u, 1u << 20}) {
      void* block = allocate(size);
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(AllEqual(block, 0, size, 0)) << size;
      std::free(block);
    }
  }
}

TEST(Alloc, ZeroSizeRequestsReturnReleasableBlocks) {
  // Whatever malloc(0) returns is released like any other block.
  QmFree(::zMalloc(0));
  QmFree(DorvCLI::zMalloc(0));
  QmFree(QmMalloc(0));
}

TEST(Alloc, QmFreeIgnoresNull) { QmFree(nullptr); }

TEST(Alloc, QmReallocOfNullObtainsAFreshBlock) {
  void* block = QmRealloc(nullptr, 100);
  ASSERT_NE(block, nullptr);
  Fill(block, 100, 0xAB);
  QmFree(block);
}

TEST(Alloc, QmReallocKeepsContentsAndWritesNoZeros) {
  auto* block = static_cast<unsigned char*>(QmMalloc(32));
  ASSERT_NE(block, nullptr);
  Fill(block, 32, 0x5C);
  block = static_cast<unsigned char*>(QmRealloc(block, 4096));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllEqual(block, 0, 32, 0x5C));
  QmFree(block);
}

// The zeroed tail of zRealloc follows from size and newSize alone.
struct ZReallocCase {
  uint64_t oldSize;
  uint64_t size;
  uint64_t newSize;
};

TEST(Alloc, ZReallocZeroesExactlyTheNamedTail) {
  const ZReallocCase cases[] = {
      {16, 32, 16},    // the tail is exactly the growth
      {16, 32, 24},    // the tail reaches into the old contents
      {16, 32, 32},    // the whole block
      {16, 32, 0},     // plain reallocation
      {16, 32, 4},     // only part of the growth
      {64, 16, 8},     // shrinking: the last 8 bytes of what remains
      {64, 64, 1},     // same size, last byte
      {0, 40, 40},     // null pold: zero throughout
  };
  for (const ZReallocCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.oldSize << " -> " << c.size << " tail " << c.newSize);
    void* block = nullptr;
    if (c.oldSize != 0) {
      block = QmMalloc(c.oldSize);
      ASSERT_NE(block, nullptr);
      Fill(block, c.oldSize, 0xEE);
    }
    block = DorvCLI::zRealloc(block, c.size, c.newSize);
    ASSERT_NE(block, nullptr);
    const uint64_t zeroFrom = c.size - c.newSize;
    const uint64_t kept = std::min(c.oldSize, zeroFrom);
    EXPECT_TRUE(AllEqual(block, 0, kept, 0xEE));
    EXPECT_TRUE(AllEqual(block, zeroFrom, c.size, 0));
    std::free(block);
  }
}

TEST(Alloc, ZReallocTailLongerThanBlockZeroesOnlyTheBlock) {
  void* block = QmMalloc(8);
  ASSERT_NE(block, nullptr);
  Fill(block, 8, 0x11);
  block = DorvCLI::zRealloc(block, 8, 100);
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(AllEqual(block, 0, 8, 0));
  QmFree(block);
}

// The export context grows a child array one zeroed record at a time and takes
// addresses into it only after each append.
TEST(Alloc, AppendingZeroedRecordsKeepsEarlierRecords) {
  struct Record {
    uint32_t id;
    char name[64];
    double value;
  };
  Record* records = nullptr;
  std::vector<Record> model;
  for (uint32_t n = 0; n < 500; ++n) {
    records = static_cast<Record*>(DorvCLI::zRealloc(records, (n + 1) * sizeof(Record), sizeof(Record)));
    ASSERT_NE(records, nullptr);
    EXPECT_TRUE(AllEqual(&records[n], 0, sizeof(Record), 0)) << n;
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_EQ(std::memcmp(&records[i], &model[i], sizeof(Record)), 0) << i << " of " << n;
    }
    Record& fresh = records[n];
    fresh.id = n * 2654435761u;
    std::snprintf(fresh.name, sizeof fresh.name, "node %u", n);
    fresh.value = n * 0.5;
    model.push_back(fresh);
  }
  QmFree(records);
}

TEST(Alloc, BlocksPassBetweenAllocators) {
  // A zMalloc block grown with realloc and released with free.
  auto* a = static_cast<unsigned char*>(::zMalloc(10));
  ASSERT_NE(a, nullptr);
  a = static_cast<unsigned char*>(std::realloc(a, 1000));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(AllEqual(a, 0, 10, 0));
  std::free(a);

  // A malloc block released with QmFree.
  QmFree(std::malloc(33));

  // A DorvCLI::zMalloc block grown with QmRealloc, then DorvCLI::zRealloc, then freed.
  auto* b = static_cast<unsigned char*>(DorvCLI::zMalloc(24));
  ASSERT_NE(b, nullptr);
  b = static_cast<unsigned char*>(QmRealloc(b, 48));
  ASSERT_NE(b, nullptr);
  b = static_cast<unsigned char*>(DorvCLI::zRealloc(b, 96, 48));
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(AllEqual(b, 0, 24, 0));
  EXPECT_TRUE(AllEqual(b, 48, 96, 0));
  std::free(b);
}

TEST(Alloc, FailedResizeLeavesTheBlockIntact) {
  auto* block = static_cast<unsigned char*>(QmMalloc(16));
  ASSERT_NE(block, nullptr);
  Fill(block, 16, 0x77);
  // No heap satisfies this; the block must survive untouched.
  const uint64_t huge = UINT64_MAX / 2;
  EXPECT_EQ(QmRealloc(block, huge), nullptr);
  EXPECT_EQ(DorvCLI::zRealloc(block, huge, huge), nullptr);
  EXPECT_TRUE(AllEqual(block, 0, 16, 0x77));
  EXPECT_EQ(::zMalloc(huge), nullptr);
  EXPECT_EQ(DorvCLI::zMalloc(huge), nullptr);
  QmFree(block);
}

}  // namespace

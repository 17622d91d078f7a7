// Reads at the 4 GiB limits, on sparse files: each needs about 4 GiB of memory
// and seconds of copying.
#include "foundation/file_helpers.h"

#include "foundation/alloc.h"

#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace {

constexpr int64_t k4GiB = int64_t{1} << 32;
constexpr uint32_t kReadFailed = 0xFFFFFFFF;
char* const kUntouched = reinterpret_cast<char*>(uintptr_t{0x5EED});

class FileHelpersLarge : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    file_ = dir_ + "/sparse";
  }

  // A sparse file of the given size with "HEAD" at head and "TAIL" as its
  // last four bytes.
  void MakeSparse(int64_t size, int64_t head) {
    const int fd = open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, size), 0);
    ASSERT_EQ(pwrite(fd, "HEAD", 4, head), 4);
    ASSERT_EQ(pwrite(fd, "TAIL", 4, size - 4), 4);
    close(fd);
  }

  std::string file_;
};

// 4294967295 bytes after iOffset is the longest rest nLen 0 reads; one more
// byte is refused.
TEST_F(FileHelpersLarge, LongestRestIsReadAndOneMoreRefused) {
  constexpr int64_t kOffset = 11;
  MakeSparse(kOffset + 0xFFFFFFFF, kOffset);

  char* block = kUntouched;
  EXPECT_EQ(hreadfile1(file_.c_str(), kOffset - 1, 0, &block), -1);
  EXPECT_EQ(block, kUntouched);

  ASSERT_EQ(hreadfile1(file_.c_str(), kOffset, 0, &block), int64_t{0xFFFFFFFF});
  ASSERT_NE(block, kUntouched);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "HEAD", 4), 0);
  EXPECT_EQ(block[4], 0);
  EXPECT_EQ(block[k4GiB / 2], 0);
  EXPECT_EQ(std::memcmp(block + 0xFFFFFFFF - 4, "TAIL", 4), 0);
  for (int64_t i = 0; i < 500; ++i) ASSERT_EQ(block[0xFFFFFFFF + i], 0) << i;
  QmFree(block);
}

// A whole read of a file of exactly 4294967295 bytes would return the failure
// value with a block attached; it is refused instead, with nothing made.
TEST_F(FileHelpersLarge, WholeReadRefusesTheFailureValueAsASize) {
  MakeSparse(0xFFFFFFFF, 0);
  EXPECT_EQ(hgetfilelenandtime64(file_.c_str(), nullptr, nullptr), int64_t{0xFFFFFFFF});
  char* block = kUntouched;
  EXPECT_EQ(hreadfile(file_.c_str(), &block), kReadFailed);
  EXPECT_EQ(block, kUntouched);
  block = nullptr;
  EXPECT_EQ(DorvCLI::myReadfile(file_.c_str(), &block), kReadFailed);
  EXPECT_EQ(block, nullptr);

  // One byte less is the largest file read whole.
  ASSERT_EQ(truncate(file_.c_str(), 0xFFFFFFFE), 0);
  ASSERT_EQ(DorvCLI::myReadfile(file_.c_str(), &block), 0xFFFFFFFEu);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::memcmp(block, "HEAD", 4), 0);
  EXPECT_EQ(std::memcmp(block + 0xFFFFFFFE - 3, "TAI", 3), 0);
  for (int64_t i = 0; i < 500; ++i) ASSERT_EQ(block[0xFFFFFFFE + i], 0) << i;
  QmFree(block);
}

// A range that starts past 4 GiB and a range that crosses it.
TEST_F(FileHelpersLarge, RangesPast4GiBAreRead) {
  MakeSparse(k4GiB + 4096, k4GiB - 2);
  char* block = nullptr;
  ASSERT_EQ(hreadfile1(file_.c_str(), k4GiB - 2, 4, &block), 4);
  EXPECT_EQ(std::memcmp(block, "HEAD", 4), 0);
  QmFree(block);
  ASSERT_EQ(hreadfile1(file_.c_str(), k4GiB + 4000, 0, &block), 96);
  EXPECT_EQ(std::memcmp(block + 92, "TAIL", 4), 0);
  QmFree(block);
  block = kUntouched;
  EXPECT_EQ(hreadfile(file_.c_str(), &block), kReadFailed);
  EXPECT_EQ(block, kUntouched);
}

}  // namespace

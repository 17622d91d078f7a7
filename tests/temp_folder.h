// Test support for the file tests: a fresh folder per test, removed
// afterwards, and a check that the test left no file descriptor open.
#ifndef DORV_TESTS_TEMP_FOLDER_H
#define DORV_TESTS_TEMP_FOLDER_H

#include <gtest/gtest.h>

#include <dirent.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// The number of open descriptors of this process, less the one that reads
// the list; -1 when the list cannot be read.
inline int CountOpenFds() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (readdir(dir) != nullptr) ++count;
  closedir(dir);
  return count - 3;  // ".", ".." and the list's own descriptor
}

// A fixture whose tests each work in dir_, a folder of their own, and must
// leave no descriptor open, whatever failed.
class TempFolderTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "dorv_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fdsBefore_ = CountOpenFds();
  }
  void TearDown() override {
    EXPECT_EQ(CountOpenFds(), fdsBefore_) << "a descriptor was left open";
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;
  int fdsBefore_ = 0;
};

#endif  // DORV_TESTS_TEMP_FOLDER_H

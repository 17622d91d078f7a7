#include "foundation/file_helpers.h"

#include "foundation/alloc.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define DORV_TEST_EXACT_BLOCK_SIZE 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DORV_TEST_EXACT_BLOCK_SIZE 1
#endif
#endif

namespace {

constexpr std::size_t kZeroTail = 500;
constexpr uint32_t kReadFailed = 0xFFFFFFFF;

// An address no read hands out: a failed read must leave it in place.
char* const kUntouched = reinterpret_cast<char*>(uintptr_t{0x5EED});

// Checks that block holds contents followed by exactly 500 zero bytes. Under
// AddressSanitizer the usable size of a block is the size asked for, so there
// the block's size is checked exactly too.
void ExpectBlock(const char* block, const std::string& contents) {
  ASSERT_NE(block, nullptr);
  const std::size_t usable = malloc_usable_size(const_cast<char*>(block));
#ifdef DORV_TEST_EXACT_BLOCK_SIZE
  EXPECT_EQ(usable, contents.size() + kZeroTail);
#else
  EXPECT_GE(usable, contents.size() + kZeroTail);
#endif
  EXPECT_EQ(std::string(block, contents.size()), contents);
  EXPECT_EQ(std::string(block + contents.size(), kZeroTail), std::string(kZeroTail, '\0'));
}

// Each test works in a fresh folder of its own, removed afterwards, and must
// leave no descriptor open, whatever failed.
class FileHelpers : public TempFolderTest {
 protected:

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  static void Write(const std::string& path, const std::string& contents) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
  }

  bool DirIsEmpty() const { return std::filesystem::is_empty(dir_); }

};

std::string RandomBytes(std::size_t n, std::mt19937& rng) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST_F(FileHelpers, EmptyFileReadsAsFiveHundredZeroBytes) {
  const std::string file = Path("empty");
  Write(file, "");
  char* block = nullptr;
  EXPECT_EQ(hreadfile(file.c_str(), &block), 0u);
  ExpectBlock(block, "");
  QmFree(block);

  block = nullptr;
  EXPECT_EQ(DorvCLI::myReadfile(file.c_str(), &block), 0u);
  ExpectBlock(block, "");
  QmFree(block);
}

TEST_F(FileHelpers, WholeReadReturnsTheFileAndZeroTail) {
  std::mt19937 rng(7);
  for (std::size_t size : {1u, 499u, 4095u, 4096u, 4097u, 100000u}) {
    SCOPED_TRACE(size);
    const std::string file = Path("whole");
    const std::string contents = RandomBytes(size, rng);
    Write(file, contents);
    char* block = nullptr;
    ASSERT_EQ(hreadfile(file.c_str(), &block), size);
    ExpectBlock(block, contents);
    std::free(block);
    block = nullptr;
    ASSERT_EQ(DorvCLI::myReadfile(file.c_str(), &block), size);
    ExpectBlock(block, contents);
    std::free(block);
  }
}

// Where a range starts and ends relative to the end of a 1000-byte file.
TEST_F(FileHelpers, RangesAreCutAtTheEndOfTheFile) {
  std::mt19937 rng(11);
  const std::string contents = RandomBytes(1000, rng);
  const std::string file = Path("range");
  Write(file, contents);
  struct Case {
    int64_t offset;
    uint32_t length;
    int64_t expected;  // bytes read, or -1
  };
  const Case cases[] = {
      {0, 0, 1000},           // everything
      {0, 1, 1},              // the first byte
      {1, 0, 999},            // the rest from 1
      {990, 10, 10},          // ends exactly at the end
      {990, 11, 10},          // reaches one past it
      {990, 0xFFFFFFFF, 10},  // reaches far past it
      {999, 0, 1},            // the last byte
      {1000, 0, 0},           // at the end: nothing, whatever the length
      {1000, 5, 0},
      {1000, 0xFFFFFFFF, 0},
      {1001, 0, -1},          // one past the end
      {1001, 1, -1},
      {int64_t{1} << 40, 1, -1},
      {-1, 0, -1},            // before the start
      {-1, 10, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " length " << c.length);
    char* block = kUntouched;
    const int64_t got = hreadfile1(file.c_str(), c.offset, c.length, &block);
    ASSERT_EQ(got, c.expected);
    if (got < 0) {
      EXPECT_EQ(block, kUntouched);
      continue;
    }
    ExpectBlock(block, contents.substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(got)));
    QmFree(block);
  }
}

// Random ranges of random files against the file's bytes held in the test.
TEST_F(FileHelpers, RandomRangesMatchTheFileContents) {
  std::mt19937 rng(2026);
  for (int file = 0; file < 8; ++file) {
    const std::string contents = RandomBytes(rng() % 20000, rng);
    const std::string path = Path("random");
    Write(path, contents);
    for (int round = 0; round < 40; ++round) {
      const int64_t size = static_cast<int64_t>(contents.size());
      const int64_t offset = static_cast<int64_t>(rng() % (contents.size() + 3));
      const uint32_t length = rng() % 4 == 0 ? 0 : static_cast<uint32_t>(rng() % (contents.size() + 100));
      SCOPED_TRACE(testing::Message() << "size " << size << " offset " << offset << " length " << length);
      char* block = kUntouched;
      const int64_t got = hreadfile1(path.c_str(), offset, length, &block);
      if (offset > size) {
        EXPECT_EQ(got, -1);
        EXPECT_EQ(block, kUntouched);
        continue;
      }
      const int64_t rest = size - offset;
      ASSERT_EQ(got, length == 0 || length > rest ? rest : length);
      ExpectBlock(block, contents.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(got)));
      QmFree(block);
    }
  }
}

TEST_F(FileHelpers, MissingFileAndFolderAreRefused) {
  for (const std::string& name : {Path("missing"), dir_, std::string()}) {
    SCOPED_TRACE(name);
    char* block = kUntouched;
    EXPECT_EQ(hreadfile(name.c_str(), &block), kReadFailed);
    EXPECT_EQ(DorvCLI::myReadfile(name.c_str(), &block), kReadFailed);
    EXPECT_EQ(hreadfile1(name.c_str(), 0, 10, &block), -1);
    EXPECT_EQ(block, kUntouched);
    for (const char* mode : {"rb", "rb+"}) EXPECT_EQ(hopenfile(name.c_str(), mode), nullptr);
  }
  EXPECT_EQ(hopenfile(dir_.c_str(), "wb+"), nullptr);
  EXPECT_EQ(hopenfile("", "wb+"), nullptr);
  EXPECT_TRUE(DirIsEmpty());
  char* block = kUntouched;
  EXPECT_EQ(hreadfile(nullptr, &block), kReadFailed);
  EXPECT_EQ(hreadfile1(nullptr, 0, 0, &block), -1);
  EXPECT_EQ(block, kUntouched);
  EXPECT_TRUE(std::filesystem::is_directory(dir_));
}

TEST_F(FileHelpers, OpenNeedsANameAndAMode) {
  const std::string file = Path("f");
  EXPECT_EQ(hopenfile(nullptr, "wb+"), nullptr);
  EXPECT_EQ(hopenfile("", "wb+"), nullptr);
  EXPECT_EQ(hopenfile(file.c_str(), nullptr), nullptr);
  EXPECT_EQ(hopenfile(file.c_str(), std::string(100, 'w').c_str()), nullptr);  // 100 units
  EXPECT_TRUE(DirIsEmpty());
  // 99 units is the longest mode; the C library reads "wb+" and ignores the rest.
  std::FILE* stream = hopenfile(file.c_str(), ("wb+" + std::string(96, 'b')).c_str());
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
}

// The modes the model-file writer and the comment editor use.
TEST_F(FileHelpers, OpenedStreamWritesAndReadsTheFile) {
  const std::string file = Path("model");
  EXPECT_EQ(hopenfile(file.c_str(), "rb+"), nullptr);  // must exist
  std::FILE* stream = hopenfile(file.c_str(), "wb+");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fwrite("0123456789", 1, 10, stream), 10u);
  std::fclose(stream);
  stream = hopenfile(file.c_str(), "rb+");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(fseeko(stream, 4, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite("xy", 1, 2, stream), 2u);
  std::fclose(stream);
  char* block = nullptr;
  ASSERT_EQ(hreadfile(file.c_str(), &block), 10u);
  ExpectBlock(block, "0123xy6789");
  QmFree(block);
  stream = hopenfile(file.c_str(), "wb+");  // empties it
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

TEST_F(FileHelpers, NameOutsideTheBasicPlaneReadsItsOwnFile) {
  // U+1F600 and U+10348 as four-byte UTF-8, beside a file named as their
  // sequences would be if they were dropped.
  const std::string name = Path("tex\xF0\x9F\x98\x80_\xF0\x90\x8D\x88.png");
  Write(name, "smile");
  Write(Path("tex_.png"), "other");
  char* block = nullptr;
  ASSERT_EQ(hreadfile(name.c_str(), &block), 5u);
  ExpectBlock(block, "smile");
  QmFree(block);
  uint32_t modify = 0;
  EXPECT_EQ(hgetfilelenandtime64(name.c_str(), nullptr, &modify), 5);
  EXPECT_NE(modify, 0u);
}

// A name that is not well-formed UTF-8 names no file: it is not cut at the
// broken byte into another name.
TEST_F(FileHelpers, BrokenUtf8NameIsRefusedWhole) {
  Write(Path("abc"), "abc");
  const char* tails[] = {
      "\x80" "def",                  // a follow byte without a lead
      "\xC3",                        // cut short by the end
      "\xE2\x82",                    // cut short by the end
      "\xC3" "def",                  // a lead without its follow byte
      "\xC0\x80" "def",              // overlong U+0000
      "\xE0\x80\xAF",                // overlong '/'
      "\xED\xA0\x80",                // an encoded surrogate
      "\xF4\x90\x80\x80",            // above U+10FFFF
      "\xF8\x88\x80\x80\x80",        // a five-byte form
      "\xF0" "defg",                 // a four-byte lead before letters
      "\xFF",
  };
  for (const char* tail : tails) {
    const std::string name = Path(std::string("abc") + tail);
    SCOPED_TRACE(testing::PrintToString(name));
    EXPECT_EQ(hopenfile(name.c_str(), "wb+"), nullptr);
    EXPECT_EQ(hopenfile(name.c_str(), "rb"), nullptr);
    char* block = kUntouched;
    EXPECT_EQ(hreadfile(name.c_str(), &block), kReadFailed);
    EXPECT_EQ(block, kUntouched);
    uint32_t create = 1, modify = 1;
    EXPECT_EQ(hgetfilelenandtime64(name.c_str(), &create, &modify), -1);
    EXPECT_EQ(create, 0u);
    EXPECT_EQ(modify, 0u);
  }
  EXPECT_EQ(std::filesystem::file_size(Path("abc")), 3u);  // not emptied
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1);
  EXPECT_EQ(hopenfile(Path("m").c_str(), "wb\x80"), nullptr);  // a broken mode
  EXPECT_FALSE(std::filesystem::exists(Path("m")));
}

// Builds below dir a path whose UTF-16 form has exactly `units` units, from
// multi-byte characters in folders of 100 units each; creates the folders and
// returns the UTF-8 path of the file, which it does not create. Its UTF-16
// form is built beside it from the compiler's literals, to count the units.
std::string PathOfUnits(const std::string& dir, std::size_t units) {
  std::string utf8 = dir;
  std::u16string utf16(dir.begin(), dir.end());
  // A folder: '/', 98 x U+00E9 and U+4E2D, 100 units, 200 bytes.
  while (units - utf16.size() > 110) {  // the file's name stays below 255 bytes
    utf8 += '/';
    utf16 += u'/';
    for (int i = 0; i < 98; ++i) {
      utf8 += "\xC3\xA9";
      utf16 += u'\u00E9';
    }
    utf8 += "\xE4\xB8\xAD";
    utf16 += u'\u4E2D';
    mkdir(utf8.c_str(), 0755);
  }
  // The file: '/', 'f', U+00E9 to fill, then U+1F600 (a surrogate pair).
  utf8 += "/f";
  utf16 += u"/f";
  while (utf16.size() + 2 < units) {
    utf8 += "\xC3\xA9";
    utf16 += u'\u00E9';
  }
  utf8 += "\xF0\x9F\x98\x80";
  utf16 += u"\U0001F600";
  EXPECT_EQ(utf16.size(), units);
  return utf8;
}

// hopenfile takes names up to 2047 units, the size query only up to 1022, so
// the reads fail for 1023 to 2047 units although the file opens.
TEST_F(FileHelpers, NameLengthLimitsOfOpenAndSizeQuery) {
  struct Case {
    std::size_t units;
    bool opens;
    bool reads;
  };
  const Case cases[] = {{1022, true, true}, {1023, true, false}, {2047, true, false}, {2048, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    const std::string name = PathOfUnits(dir_, c.units);
    const int fdsBefore = CountOpenFds();
    std::FILE* stream = hopenfile(name.c_str(), "wb+");
    EXPECT_EQ(stream != nullptr, c.opens);
    if (stream == nullptr) {
      EXPECT_FALSE(std::filesystem::exists(name));
      continue;
    }
    ASSERT_EQ(std::fwrite("long", 1, 4, stream), 4u);
    std::fclose(stream);
    stream = hopenfile(name.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::fclose(stream);

    char* block = kUntouched;
    uint32_t modify = 1;
    if (c.reads) {
      EXPECT_EQ(hgetfilelenandtime64(name.c_str(), nullptr, &modify), 4);
      EXPECT_NE(modify, 0u);
      ASSERT_EQ(hreadfile(name.c_str(), &block), 4u);
      ExpectBlock(block, "long");
      QmFree(block);
    } else {
      EXPECT_EQ(hgetfilelenandtime64(name.c_str(), nullptr, &modify), -1);
      EXPECT_EQ(modify, 0u);
      EXPECT_EQ(hreadfile(name.c_str(), &block), kReadFailed);
      EXPECT_EQ(DorvCLI::myReadfile(name.c_str(), &block), kReadFailed);
      EXPECT_EQ(hreadfile1(name.c_str(), 0, 4, &block), -1);
      EXPECT_EQ(block, kUntouched);
    }
    EXPECT_EQ(CountOpenFds(), fdsBefore);
  }
}

// Seconds of a file's times, set with utimensat, as the size query gives them.
TEST_F(FileHelpers, TimesAreSecondsSince1970) {
  const std::string file = Path("timed");
  Write(file, std::string(321, 'q'));
  struct Case {
    int64_t seconds;
    int64_t nanoseconds;
    uint32_t expected;
  };
  const Case cases[] = {
      {0, 0, 0},                          // 1970-01-01 00:00:00 UTC
      {1, 0, 1},                          // one second later
      {-1, 0, 2133437385},                // one second earlier: the wrapped quotient
      {1, 999999999, 1},                  // fractions are cut
      {-1, 999999999, 2133437386},        // 100 ns before 1970 wraps as well
      {1767225600, 0, 1767225600},        // 2026-01-01
      {4294967296 + 5, 0, 5},             // past 2106: the low 32 bits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << "." << c.nanoseconds);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {c.seconds, c.nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct statx stx;
    ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx), 0);
    if (stx.stx_mtime.tv_sec != c.seconds) GTEST_SKIP() << "the file system cannot hold this time";

    uint32_t create = 1, modify = 1;
    EXPECT_EQ(hgetfilelenandtime64(file.c_str(), &create, &modify), 321);
    EXPECT_EQ(modify, c.expected);
    const bool hasBirth = (stx.stx_mask & STATX_BTIME) != 0;
    EXPECT_EQ(create, hasBirth ? static_cast<uint32_t>(stx.stx_btime.tv_sec) : c.expected);

    // Either address may be left out.
    uint32_t only = 1;
    EXPECT_EQ(hgetfilelenandtime64(file.c_str(), nullptr, &only), 321);
    EXPECT_EQ(only, c.expected);
    EXPECT_EQ(hgetfilelenandtime64(file.c_str(), &only, nullptr), 321);
    EXPECT_EQ(only, create);
    EXPECT_EQ(hgetfilelenandtime64(file.c_str(), nullptr, nullptr), 321);
  }
}

TEST_F(FileHelpers, FailedSizeQueryLeavesZeroTimes) {
  uint32_t create = 7, modify = 7;
  EXPECT_EQ(hgetfilelenandtime64(Path("missing").c_str(), &create, &modify), -1);
  EXPECT_EQ(create, 0u);
  EXPECT_EQ(modify, 0u);
  create = modify = 7;
  EXPECT_EQ(hgetfilelenandtime64(nullptr, &create, &modify), -1);
  EXPECT_EQ(create, 0u);
  EXPECT_EQ(modify, 0u);
  // A folder has a size query of its own: size 0.
  EXPECT_EQ(hgetfilelenandtime64(dir_.c_str(), &create, &modify), 0);
  EXPECT_NE(modify, 0u);
}

TEST_F(FileHelpers, SizeAbove4GiBIsReportedWhole) {
  const std::string file = Path("sparse");
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  const int64_t size = (int64_t{3} << 32) + 17;
  ASSERT_EQ(ftruncate(fd, size), 0);
  ASSERT_EQ(pwrite(fd, "end", 3, size - 3), 3);
  close(fd);
  EXPECT_EQ(hgetfilelenandtime64(file.c_str(), nullptr, nullptr), size);
  // A short range far past 4 GiB needs the 64-bit seek.
  char* block = nullptr;
  ASSERT_EQ(hreadfile1(file.c_str(), size - 5, 100, &block), 5);
  ExpectBlock(block, std::string("\0\0end", 5));
  QmFree(block);
  // More than 4294967295 bytes to the end cannot be read with nLen 0.
  block = kUntouched;
  EXPECT_EQ(hreadfile1(file.c_str(), 0, 0, &block), -1);
  EXPECT_EQ(hreadfile(file.c_str(), &block), kReadFailed);
  EXPECT_EQ(block, kUntouched);
}

TEST(Clock, HtimeIsTheLow32BitsOfTheClock) {
  const int64_t before = platform::_time64(nullptr);
  const uint32_t now = htime();
  const int64_t after = platform::_time64(nullptr);
  EXPECT_TRUE(now == static_cast<uint32_t>(before) || now == static_cast<uint32_t>(after));
  EXPECT_LE(static_cast<int64_t>(now), after);  // 32 bits hold the seconds until 2106
  EXPECT_GE(static_cast<int64_t>(now), static_cast<int64_t>(std::time(nullptr)) - 1);
}

}  // namespace

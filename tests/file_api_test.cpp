/*
 * Checks the wide-character file calls against results obtained another way: files are made with
 * POSIX calls under UTF-8 names and then opened or queried under the UTF-16 form of the same name.
 * Expected names come from compiler literals or iconv, and expected times from statx or from
 * values set with utimensat. Failure cases also look at errno, at the untouched record or at the
 * still empty folder, so that a refused call is shown to have had no side effect. The last test
 * compares the clock call with std::time.
 */
#include "platform/file_api.h"

#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>

namespace {

using platform::FILETIME;
using platform::WIN32_FILE_ATTRIBUTE_DATA;

// The UTF-16 form of an ASCII text.
std::u16string Wide(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// The high half is widened before the shift, because shifting a 32-bit value by 32 is undefined.
// High 5 and low 7 give 5 * 2^32 + 7.
uint64_t Ticks(const FILETIME& t) { return (uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// Each test works in a fresh folder of its own, removed afterwards, and must
// leave no descriptor open.
class FileApi : public TempFolderTest {
 protected:

  // Creates the file at the UTF-8 path with the given contents.
  static void Write(const std::string& path, const std::string& contents) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A failed ASSERT returns from this helper only, and the calling test carries on. That is also
    // why the helper returns void.
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    ASSERT_EQ(write(fd, contents.data(), contents.size()), static_cast<ssize_t>(contents.size()));
    close(fd);
  }

  // Reads through a stream from _wfopen everything there is.
  static std::string ReadAll(std::FILE* stream) {
    // Reading starts at the stream's current position, and the stream stays open for the caller to
    // close.
    std::string out;
    char buf[256];
    std::size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, stream)) > 0) out.append(buf, got);
    return out;
  }

  bool DirIsEmpty() const { return std::filesystem::is_empty(dir_); }

};

// Names whose UTF-8 forms use one, two, three and four bytes per character;
// the compiler's literals give the two forms independently of the code.
TEST_F(FileApi, OpensTheFileOfTheExactUtf8Name) {
  struct Case {
    const char* utf8;
    const char16_t* utf16;
  };
  // The last two rows sit on the edges of the encoding: U+10FFFF and U+10000 are the highest and
  // lowest characters that need a surrogate pair, U+FFFF is the last of three bytes, U+0080 the
  // first of two and U+007F the last of one.
  const Case cases[] = {
      {"plain.txt", u"plain.txt"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC\xE4\xB8\xAD", u"\u20AC\u4E2D"},
      {"\xF0\x9F\x98\x80 face", u"\U0001F600 face"},
      {"\xF4\x8F\xBF\xBF\xF0\x90\x80\x80", u"\U0010FFFF\U00010000"},
      {"\xEF\xBF\xBF\xC2\x80\x7F", u"\uFFFF\u0080\u007F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    // The contents repeat the name, so opening a different file of the table would show up in the
    // comparison below.
    Write(dir_ + "/" + c.utf8, std::string("contents of ") + c.utf8);
    const std::u16string name = Wide(dir_ + "/") + c.utf16;
    std::FILE* stream = platform::_wfopen(name.c_str(), u"rb");
    ASSERT_NE(stream, nullptr) << std::strerror(errno);
    EXPECT_EQ(ReadAll(stream), std::string("contents of ") + c.utf8);
    std::fclose(stream);
  }
}

// iconv as the independent converter: random UTF-16 names, lone surrogates
// included, open the file that iconv names, and exactly those that iconv
// refuses are refused.
TEST_F(FileApi, RandomNamesMatchAnIndependentConverter) {
  // The byte order is spelled out because plain "UTF-16" lets iconv treat a leading U+FEFF as a
  // byte order mark, and the generator below can produce that unit.
  const char* wideCode = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
  iconv_t cd = iconv_open("UTF-8", wideCode);
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  // The fixed seed gives the same names on each run, so a reported round number can be reproduced.
  std::mt19937 rng(20261226);
  int opened = 0;
  int refused = 0;
  for (int round = 0; round < 400; ++round) {
    std::u16string name;
    // At most 40 draws of at most four UTF-8 bytes each keep a name within 160 bytes, under the
    // 255 that Linux file systems commonly allow for one component.
    const int units = 1 + static_cast<int>(rng() % 40);
    for (int i = 0; i < units; ++i) {
      switch (rng() % 6) {
        case 0: name += static_cast<char16_t>('a' + rng() % 26); break;
        // This case covers U+0080 to U+07FF, the two-byte range. The next two cover the three-byte
        // characters on either side of the surrogates, U+0800 to U+D7FF and U+E000 to U+FFFF.
        case 1: name += static_cast<char16_t>(0x80 + rng() % 0x780); break;
        case 2: name += static_cast<char16_t>(0x800 + rng() % (0xD800 - 0x800)); break;
        case 3: name += static_cast<char16_t>(0xE000 + rng() % 0x2000); break;
        case 4:  // a pair
          name += static_cast<char16_t>(0xD800 + rng() % 0x400);
          name += static_cast<char16_t>(0xDC00 + rng() % 0x400);
          break;
        default:  // rarely, a surrogate on its own
          // Two such draws in a row can happen to form a proper pair, so the generator does not
          // label names as bad; iconv's verdict decides.
          if (rng() % 8 == 0) name += static_cast<char16_t>(0xD800 + rng() % 0x800);
          break;
      }
    }
    // Three bytes per unit are enough: a single unit needs at most three, and a pair needs four
    // for its two units. The output therefore cannot run out of room, and a failed conversion
    // means bad input.
    std::string utf8(name.size() * 3 + 1, '\0');
    char* in = reinterpret_cast<char*>(name.data());
    std::size_t inLeft = name.size() * sizeof(char16_t);
    char* out = utf8.data();
    std::size_t outLeft = utf8.size();
    // A call without buffers resets the converter, so a refusal in an earlier round cannot affect
    // this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const bool valid = iconv(cd, &in, &inLeft, &out, &outLeft) != static_cast<std::size_t>(-1);
    // iconv lowered outLeft by what it wrote, so the difference is the length of the converted
    // name.
    utf8.resize(utf8.size() - outLeft);

    const std::u16string path = Wide(dir_ + "/") + name;
    if (valid) {
      Write(dir_ + "/" + utf8, utf8);
      std::FILE* stream = platform::_wfopen(path.c_str(), u"rb");
      ASSERT_NE(stream, nullptr) << round << ": " << std::strerror(errno);
      EXPECT_EQ(ReadAll(stream), utf8) << round;
      std::fclose(stream);
      // The folder has to be empty again, because a later refused name is checked with DirIsEmpty.
      unlink((dir_ + "/" + utf8).c_str());
      ++opened;
    } else {
      errno = 0;
      // The mode "wb+" would create the file if the name were accepted in some altered form, which
      // makes the empty folder below a real test.
      EXPECT_EQ(platform::_wfopen(path.c_str(), u"wb+"), nullptr) << round;
      EXPECT_EQ(errno, EILSEQ) << round;
      WIN32_FILE_ATTRIBUTE_DATA data;
      EXPECT_EQ(platform::GetFileAttributesExW(path.c_str(), platform::GetFileExInfoStandard, &data), 0);
      EXPECT_TRUE(DirIsEmpty()) << round;
      ++refused;
    }
  }
  iconv_close(cd);
  // These floors make sure that both branches ran often enough for the comparison to mean
  // something.
  EXPECT_GT(opened, 100);
  EXPECT_GT(refused, 20);
}

TEST_F(FileApi, UnpairedSurrogatesCreateNoFile) {
  const std::u16string names[] = {
      {u'a', char16_t{0xD800}},                // high surrogate at the end
      {char16_t{0xDBFF}, u'b'},                // high surrogate before a letter
      {u'c', char16_t{0xDC00}, u'd'},          // low surrogate alone
      {char16_t{0xDC00}, char16_t{0xD800}},    // a pair in the wrong order
      {char16_t{0xD800}, char16_t{0xD800}, char16_t{0xDC00}},  // high before a pair
  };
  for (const std::u16string& name : names) {
    const std::u16string path = Wide(dir_ + "/") + name;
    // Two of the modes would create a file. For "rb", EILSEQ rather than ENOENT shows that the
    // name was refused before any lookup.
    for (const char16_t* mode : {u"wb+", u"rb", u"ab"}) {
      errno = 0;
      EXPECT_EQ(platform::_wfopen(path.c_str(), mode), nullptr);
      EXPECT_EQ(errno, EILSEQ);
    }
  }
  EXPECT_TRUE(DirIsEmpty());
}

TEST_F(FileApi, NullNameOrModeOpensNothing) {
  const std::u16string path = Wide(dir_ + "/f");
  EXPECT_EQ(platform::_wfopen(nullptr, u"wb+"), nullptr);
  EXPECT_EQ(platform::_wfopen(path.c_str(), nullptr), nullptr);
  EXPECT_EQ(platform::_wfopen(path.c_str(), u"q"), nullptr);  // not a mode
  EXPECT_EQ(platform::_wfopen(u"", u"rb"), nullptr);
  EXPECT_TRUE(DirIsEmpty());
}

TEST_F(FileApi, FolderIsNeverOpened) {
  ASSERT_EQ(mkdir((dir_ + "/sub").c_str(), 0755), 0);
  const std::u16string path = Wide(dir_ + "/sub");
  for (const char16_t* mode : {u"rb", u"r", u"rb+", u"wb+", u"ab"}) {
    errno = 0;
    EXPECT_EQ(platform::_wfopen(path.c_str(), mode), nullptr);
    EXPECT_NE(errno, 0);
  }
  errno = 0;
  EXPECT_EQ(platform::_wfopen(path.c_str(), u"rb"), nullptr);
  // On Linux a plain fopen of a folder for reading succeeds and only the reads fail, so this
  // result needs a check beyond the C library's own.
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(std::filesystem::is_directory(dir_ + "/sub"));
}

TEST_F(FileApi, ModesBehaveAsTheCLibrarySays) {
  const std::string file = dir_ + "/m";
  const std::u16string path = Wide(file);
  EXPECT_EQ(platform::_wfopen(path.c_str(), u"rb"), nullptr);   // missing
  EXPECT_EQ(platform::_wfopen(path.c_str(), u"rb+"), nullptr);  // missing
  std::FILE* stream = platform::_wfopen(path.c_str(), u"wb+");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fwrite("hello", 1, 5, stream), 5u);
  // On an update stream, C requires a positioning call between writing and reading; it also brings
  // the position back to the start.
  ASSERT_EQ(platform::_fseeki64(stream, 0, SEEK_SET), 0);
  EXPECT_EQ(ReadAll(stream), "hello");
  std::fclose(stream);

  stream = platform::_wfopen(path.c_str(), u"rb+");
  ASSERT_NE(stream, nullptr);
  ASSERT_EQ(std::fwrite("J", 1, 1, stream), 1u);
  std::fclose(stream);
  stream = platform::_wfopen(path.c_str(), u"rb");
  ASSERT_NE(stream, nullptr);
  // "rb+" kept the old contents and wrote from the start, so only the first letter changed.
  EXPECT_EQ(ReadAll(stream), "Jello");
  std::fclose(stream);

  stream = platform::_wfopen(path.c_str(), u"wb+");  // empties it
  ASSERT_NE(stream, nullptr);
  std::fclose(stream);
  EXPECT_EQ(std::filesystem::file_size(file), 0u);
}

// A folder path of exactly the given number of UTF-8 bytes below dir, made of
// components of at most 200 bytes; the last component is left to the caller.
std::string DeepFolder(const std::string& dir, std::size_t bytes) {
  std::string path = dir;
  while (path.size() + 1 < bytes) {
    // The room is what remains after the slash. From a 20-byte dir to 4087 bytes, twenty rounds
    // add 201 bytes each to reach 4040, and a last one adds a slash and 46 letters.
    const std::size_t room = bytes - path.size() - 1;
    path += '/';
    path += std::string(room > 200 ? 200 : room, 'd');
    // mkdir makes only the last component, so each level is created before the path grows past it.
    mkdir(path.c_str(), 0755);
  }
  return path;
}

// The whole UTF-8 name, NUL included, must fit the kernel's PATH_MAX bytes;
// the last character decides whether it does.
TEST_F(FileApi, NameUpToThePathLimitIsOpened) {
  // The nine bytes held back are the slash, the "x", two characters of three bytes and the NUL.
  // With a PATH_MAX of 4096 the folder takes 4087 bytes and the full name 4095.
  const std::string folder = DeepFolder(dir_, PATH_MAX - 9);
  // "/x" and two 3-byte characters fill the name to PATH_MAX - 1 bytes; one
  // more letter leaves no room for the NUL.
  const std::string fits = folder + "/x\xE2\x82\xAC\xE2\x82\xAC";
  ASSERT_EQ(fits.size(), static_cast<std::size_t>(PATH_MAX) - 1);
  Write(fits, "deep");
  const std::u16string wideFits = Wide(folder + "/x") + u"\u20AC\u20AC";
  std::FILE* stream = platform::_wfopen(wideFits.c_str(), u"rb");
  ASSERT_NE(stream, nullptr) << std::strerror(errno);
  EXPECT_EQ(ReadAll(stream), "deep");
  std::fclose(stream);

  // In UTF-16 this name has only 4092 units when PATH_MAX is 4096, yet it needs 4097 bytes with
  // its NUL. A limit counted in units would wrongly let it through.
  const std::u16string tooLong = Wide(folder + "/x") + u"\u20AC\u20ACy";
  errno = 0;
  EXPECT_EQ(platform::_wfopen(tooLong.c_str(), u"wb+"), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
  WIN32_FILE_ATTRIBUTE_DATA data;
  EXPECT_EQ(platform::GetFileAttributesExW(tooLong.c_str(), platform::GetFileExInfoStandard, &data), 0);
  EXPECT_NE(platform::GetFileAttributesExW(wideFits.c_str(), platform::GetFileExInfoStandard, &data), 0);
}

// The file time of a POSIX time: 100 ns ticks since 1601.
uint64_t ExpectedTicks(int64_t seconds, int64_t nanoseconds) {
  // The offset is added while the value is still signed, so times before 1970 come out positive:
  // -1 becomes 11644473599 seconds. Dividing by 100 cuts the nanoseconds to whole ticks, 123456789
  // to 1234567.
  return static_cast<uint64_t>(seconds + 11644473600) * 10000000 + static_cast<uint64_t>(nanoseconds / 100);
}

TEST_F(FileApi, AttributeRecordHoldsSizeAndTimes) {
  const std::string file = dir_ + "/t";
  Write(file, std::string(12345, 'z'));
  struct Case {
    int64_t accessSeconds, accessNanos, writeSeconds, writeNanos;
  };
  const Case cases[] = {
      {0, 0, 0, 0},                              // 1970-01-01 00:00:00 itself
      {1, 0, -1, 0},                             // one second either side
      {1700000000, 999999999, 1600000000, 123456789},  // the sub-tick part is cut
      {-2000000000, 50, 4294967296, 100},        // before 1970, after 2106
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.writeSeconds << "." << c.writeNanos);
    // utimensat takes the access time first and the modification time second.
    const struct timespec times[2] = {{c.accessSeconds, c.accessNanos}, {c.writeSeconds, c.writeNanos}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    struct statx stx;
    ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx), 0);
    // Some file systems clamp times outside their range, so the stored seconds are read back
    // before anything is expected of the record.
    if (stx.stx_mtime.tv_sec != c.writeSeconds || stx.stx_atime.tv_sec != c.accessSeconds) {
      GTEST_SKIP() << "the file system cannot hold these times";
    }

    WIN32_FILE_ATTRIBUTE_DATA data;
    // The filler makes a field that the call fails to set stand out, instead of passing as a zero.
    std::memset(&data, 0xA5, sizeof data);
    const std::u16string path = Wide(file);
    ASSERT_NE(platform::GetFileAttributesExW(path.c_str(), platform::GetFileExInfoStandard, &data), 0);
    EXPECT_EQ(data.dwFileAttributes, platform::kFileAttributeNormal);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.nFileSizeLow, 12345u);
    EXPECT_EQ(Ticks(data.ftLastWriteTime), ExpectedTicks(c.writeSeconds, c.writeNanos));
    EXPECT_EQ(Ticks(data.ftLastAccessTime), ExpectedTicks(c.accessSeconds, c.accessNanos));
    // Where the file system reports no birth time, the last write time is expected in its place.
    const uint64_t created = (stx.stx_mask & STATX_BTIME) != 0
                                 ? ExpectedTicks(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec)
                                 : ExpectedTicks(c.writeSeconds, c.writeNanos);
    EXPECT_EQ(Ticks(data.ftCreationTime), created);
  }
}

TEST_F(FileApi, CreationTimeIsTheBirthTime) {
  const std::string file = dir_ + "/born";
  Write(file, "x");
  struct statx stx;
  ASSERT_EQ(statx(AT_FDCWD, file.c_str(), 0, STATX_BTIME, &stx), 0);
  if ((stx.stx_mask & STATX_BTIME) == 0) GTEST_SKIP() << "the file system records no birth time";
  const struct timespec times[2] = {{1000, 0}, {2000, 0}};
  // utimensat cannot change the birth time, so moving the other two to 1970 separates them from
  // it. A record that took its creation time from the last write would fail here.
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::u16string path = Wide(file);
  ASSERT_NE(platform::GetFileAttributesExW(path.c_str(), platform::GetFileExInfoStandard, &data), 0);
  EXPECT_EQ(Ticks(data.ftCreationTime), ExpectedTicks(stx.stx_btime.tv_sec, stx.stx_btime.tv_nsec));
  EXPECT_EQ(Ticks(data.ftLastWriteTime), ExpectedTicks(2000, 0));
}

TEST_F(FileApi, AttributeRecordOfFoldersAndReadOnlyFiles) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::u16string folder = Wide(dir_);
  ASSERT_NE(platform::GetFileAttributesExW(folder.c_str(), platform::GetFileExInfoStandard, &data), 0);
  EXPECT_EQ(data.dwFileAttributes, platform::kFileAttributeDirectory);
  EXPECT_EQ(data.nFileSizeHigh, 0u);
  // The record gives zero for a folder even where stat reports a size for the directory itself.
  EXPECT_EQ(data.nFileSizeLow, 0u);

  const std::string file = dir_ + "/ro";
  Write(file, "abc");
  ASSERT_EQ(chmod(file.c_str(), 0444), 0);
  const std::u16string path = Wide(file);
  ASSERT_NE(platform::GetFileAttributesExW(path.c_str(), platform::GetFileExInfoStandard, &data), 0);
  // The equality shows that read-only replaces the normal attribute and is not combined with it.
  EXPECT_EQ(data.dwFileAttributes, platform::kFileAttributeReadonly);
  EXPECT_EQ(data.nFileSizeLow, 3u);
}

TEST_F(FileApi, SizeAbove4GiBFillsBothHalves) {
  const std::string file = dir_ + "/sparse";
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // The halves differ, 5 above and 7 below, so swapping them or dropping the upper one is noticed.
  // ftruncate extends the file without writing the 20 GiB.
  const off_t size = (off_t{5} << 32) + 7;
  ASSERT_EQ(ftruncate(fd, size), 0);
  close(fd);
  WIN32_FILE_ATTRIBUTE_DATA data;
  const std::u16string path = Wide(file);
  ASSERT_NE(platform::GetFileAttributesExW(path.c_str(), platform::GetFileExInfoStandard, &data), 0);
  EXPECT_EQ(data.nFileSizeHigh, 5u);
  EXPECT_EQ(data.nFileSizeLow, 7u);
}

TEST_F(FileApi, FailedAttributeQueryLeavesTheRecord) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  std::memset(&data, 0x5A, sizeof data);
  WIN32_FILE_ATTRIBUTE_DATA before = data;
  const std::u16string missing = Wide(dir_ + "/missing");
  const std::u16string folder = Wide(dir_);
  EXPECT_EQ(platform::GetFileAttributesExW(missing.c_str(), platform::GetFileExInfoStandard, &data), 0);
  EXPECT_EQ(platform::GetFileAttributesExW(nullptr, platform::GetFileExInfoStandard, &data), 0);
  // From here the path is valid, so the refusal can come only from the unknown level, and in the
  // next call from the null record.
  EXPECT_EQ(platform::GetFileAttributesExW(folder.c_str(), static_cast<platform::GET_FILEEX_INFO_LEVELS>(1), &data),
            0);
  EXPECT_EQ(platform::GetFileAttributesExW(folder.c_str(), platform::GetFileExInfoStandard, nullptr), 0);
  EXPECT_EQ(std::memcmp(&data, &before, sizeof data), 0);
}

TEST_F(FileApi, SeekReachesPast4GiB) {
  const std::string file = dir_ + "/far";
  const std::u16string path = Wide(file);
  std::FILE* stream = platform::_wfopen(path.c_str(), u"wb+");
  ASSERT_NE(stream, nullptr);
  // Cut to 32 bits this offset would be 3, so the final size check exposes a narrowed seek.
  const int64_t far = (int64_t{1} << 32) + 3;
  ASSERT_EQ(platform::_fseeki64(stream, far, SEEK_SET), 0);
  ASSERT_EQ(std::fwrite("AB", 1, 2, stream), 2u);
  ASSERT_EQ(platform::_fseeki64(stream, -1, SEEK_END), 0);
  EXPECT_EQ(std::fgetc(stream), 'B');
  // Reading 'B' left the position at far + 2. Two back is far, where 'A' stands, and reading that
  // ends at far + 1.
  ASSERT_EQ(platform::_fseeki64(stream, -2, SEEK_CUR), 0);
  EXPECT_EQ(std::fgetc(stream), 'A');
  EXPECT_EQ(ftello(stream), far + 1);
  // A position before the start of the file is refused.
  EXPECT_EQ(platform::_fseeki64(stream, -1, SEEK_SET), -1);
  std::fclose(stream);
  EXPECT_EQ(std::filesystem::file_size(file), static_cast<uintmax_t>(far + 2));
  EXPECT_EQ(platform::_fseeki64(nullptr, 0, SEEK_SET), -1);
}

TEST(Clock, ReadsTheCalendarTimeInSeconds) {
  const int64_t before = std::time(nullptr);
  int64_t stored = 0;
  const int64_t now = platform::_time64(&stored);
  const int64_t after = std::time(nullptr);
  EXPECT_EQ(stored, now);
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  // A null pointer is accepted, and the time is then only returned.
  EXPECT_GE(platform::_time64(nullptr), now);
}

}  // namespace

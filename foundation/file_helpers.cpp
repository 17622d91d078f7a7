#include "foundation/file_helpers.h"

#include <cstdlib>
#include <cstring>

#include "foundation/utf16.h"
#include "platform/clock.h"
#include "platform/file_api.h"

namespace {

// UTF-16 buffers of the calls, in units. The size query passes one unit less
// than its buffer holds, so its names end at 1022 units.
constexpr int32_t kOpenNameUnits = 2048;
constexpr int32_t kOpenModeUnits = 100;
constexpr int32_t kQueryNameUnits = 1024;
constexpr int32_t kQueryNameCapacity = 1023;

// Every read block ends in this many zero bytes behind the bytes read.
constexpr uint64_t kZeroTail = 500;

// The longest range hreadfile1 reads to the end of the file, and the longest
// file a whole read takes: its size must not be the failure value itself.
constexpr uint64_t kLongestRest = 0xFFFFFFFF;
constexpr uint64_t kLongestWholeFile = 0xFFFFFFFE;
constexpr uint32_t kReadFailed = 0xFFFFFFFF;

// File time of 1970-01-01 00:00:00 UTC, and file-time ticks per second.
constexpr uint64_t kFileTimeOf1970 = 116444736000000000;
constexpr uint64_t kFileTicksPerSecond = 10000000;

constexpr int kSeekFromStart = 0;

// FileTimeToSeconds gives the seconds since 1970 of a file time, cut to 32
// bits. The subtraction wraps for times before 1970 on purpose: stored times
// have always been computed this way.
uint32_t FileTimeToSeconds(const platform::FILETIME& time) {
  const uint64_t ticks = (uint64_t{time.dwHighDateTime} << 32) + time.dwLowDateTime;
  return static_cast<uint32_t>((ticks - kFileTimeOf1970) / kFileTicksPerSecond);
}

// ReadRange does the work of hreadfile1, with the longest rest that nLen 0
// may read given by the caller: a whole read must not yield 0xFFFFFFFF bytes.
int64_t ReadRange(const char* strFn, int64_t iOffset, uint32_t nLen, uint64_t longestRest, char** pBuf) {
  std::FILE* stream = hopenfile(strFn, "rb");
  if (stream == nullptr) return -1;
  // The range goes into the block with one read; a stream buffer would only
  // add a copy and split that read in two.
  std::setvbuf(stream, nullptr, _IONBF, 0);

  // The size is taken by path after the open, so a name the size query
  // refuses (1023 units or more) cannot be read although it opened.
  const int64_t size = hgetfilelenandtime64(strFn, nullptr, nullptr);
  if (size < 0 || iOffset < 0 || size < iOffset) {
    std::fclose(stream);
    return -1;
  }

  const uint64_t rest = static_cast<uint64_t>(size - iOffset);
  uint64_t length = nLen;
  if (nLen == 0) {
    if (rest > longestRest) {
      std::fclose(stream);
      return -1;
    }
    length = rest;
  } else if (length > rest) {
    length = rest;
  }

  char* block = static_cast<char*>(std::malloc(length + kZeroTail));
  *pBuf = block;
  if (block == nullptr) {
    std::fclose(stream);
    return -1;
  }
  // A failed seek or a short read is not reported: the result stays the
  // decided length, and what was not delivered reads as zeros.
  if (iOffset > 0) platform::_fseeki64(stream, iOffset, kSeekFromStart);
  if (length != 0) {
    const std::size_t got = std::fread(block, 1, length, stream);
    if (got < length) std::memset(block + got, 0, length - got);
  }
  std::fclose(stream);
  std::memset(block + length, 0, kZeroTail);
  return static_cast<int64_t>(length);
}

uint32_t ReadWhole(const char* strFn, char** pBuf) {
  const int64_t length = ReadRange(strFn, 0, 0, kLongestWholeFile, pBuf);
  return length < 0 ? kReadFailed : static_cast<uint32_t>(length);
}

}  // namespace

std::FILE* hopenfile(const char* fname, const char* mode) {
  if (fname == nullptr || fname[0] == '\0') return nullptr;
  char16_t wzName[kOpenNameUnits] = {};
  if (MyUtf8ToUtf16(fname, -1, wzName, kOpenNameUnits) < 0) return nullptr;
  char16_t wzMode[kOpenModeUnits] = {};
  if (MyUtf8ToUtf16(mode, -1, wzMode, kOpenModeUnits) < 0) return nullptr;
  return platform::_wfopen(wzName, wzMode);
}

int64_t hgetfilelenandtime64(const char* strFn, uint32_t* ptmCreate, uint32_t* ptmModify) {
  if (ptmCreate != nullptr) *ptmCreate = 0;
  if (ptmModify != nullptr) *ptmModify = 0;
  char16_t wzName[kQueryNameUnits] = {};
  if (MyUtf8ToUtf16(strFn, -1, wzName, kQueryNameCapacity) < 0) return -1;
  platform::WIN32_FILE_ATTRIBUTE_DATA data;
  if (platform::GetFileAttributesExW(wzName, platform::GetFileExInfoStandard, &data) == 0) return -1;
  const uint64_t size = (uint64_t{data.nFileSizeHigh} << 32) + data.nFileSizeLow;
  if (ptmCreate != nullptr) *ptmCreate = FileTimeToSeconds(data.ftCreationTime);
  if (ptmModify != nullptr) *ptmModify = FileTimeToSeconds(data.ftLastWriteTime);
  return static_cast<int64_t>(size);
}

int64_t hreadfile1(const char* strFn, int64_t iOffset, uint32_t nLen, char** pBuf) {
  return ReadRange(strFn, iOffset, nLen, kLongestRest, pBuf);
}

uint32_t hreadfile(const char* strFn, char** pBuf) { return ReadWhole(strFn, pBuf); }

uint32_t htime() { return static_cast<uint32_t>(platform::_time64(nullptr)); }

namespace DorvCLI {

uint32_t myReadfile(const char* strFn, char** pBuf) { return ReadWhole(strFn, pBuf); }

}  // namespace DorvCLI

#include "platform/file_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <climits>
#include <cstddef>

namespace platform {

static_assert(sizeof(off_t) == sizeof(int64_t), "64-bit file offsets required");

namespace {

// A mode the helpers pass is at most 99 units; 512 bytes hold any such mode
// even if every unit needed three bytes.
constexpr std::size_t kModeBytes = 512;

// 1601-01-01 to 1970-01-01, in seconds, and the file-time resolution.
constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
constexpr uint64_t kFileTicksPerSecond = 10000000;
constexpr uint64_t kNanosecondsPerFileTick = 100;
// File times are signed 64-bit counts on the host; nothing larger is valid.
constexpr uint64_t kMaxFileTime = 0x7FFFFFFFFFFFFFFF;

// Utf16ToUtf8 writes the UTF-8 form of the NUL-terminated UTF-16 text wz into
// out, NUL included, and returns true; it returns false when wz holds an
// unpaired surrogate (errno EILSEQ) or out's capacity of cap bytes is too
// small (errno ENAMETOOLONG). out may be partly written on false.
//
//   U+0000..U+007F      0xxxxxxx
//   U+0080..U+07FF      110xxxxx 10xxxxxx
//   U+0800..U+FFFF      1110xxxx 10xxxxxx 10xxxxxx     (no surrogates)
//   U+10000..U+10FFFF   11110xxx 10xxxxxx 10xxxxxx 10xxxxxx
//
// A supplementary character arrives as a high surrogate (D800..DBFF) followed
// by a low one (DC00..DFFF): cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00).
bool Utf16ToUtf8(const char16_t* wz, char* out, std::size_t cap) {
  std::size_t n = 0;
  for (std::size_t i = 0; wz[i] != 0; ++i) {
    uint32_t cp = wz[i];
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      const uint32_t next = wz[i + 1];  // the NUL at worst, never past it
      if (cp > 0xDBFF || next < 0xDC00 || next > 0xDFFF) {
        errno = EILSEQ;
        return false;
      }
      cp = 0x10000 + ((cp - 0xD800) << 10) + (next - 0xDC00);
      ++i;
    }
    const std::size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (cap - n <= len) {  // keep one byte for the NUL
      errno = ENAMETOOLONG;
      return false;
    }
    switch (len) {
      case 1:
        out[n++] = static_cast<char>(cp);
        break;
      case 2:
        out[n++] = static_cast<char>(0xC0 | (cp >> 6));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      case 3:
        out[n++] = static_cast<char>(0xE0 | (cp >> 12));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
      default:
        out[n++] = static_cast<char>(0xF0 | (cp >> 18));
        out[n++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[n++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[n++] = static_cast<char>(0x80 | (cp & 0x3F));
        break;
    }
  }
  out[n] = '\0';
  return true;
}

// Only a reading mode without '+' can open a folder: every writing open of one
// fails in the kernel already. Anything else the C library judges itself.
bool IsReadOnlyMode(const char* mode) {
  if (mode[0] != 'r') return false;
  for (const char* c = mode; *c != '\0' && *c != ','; ++c) {
    if (*c == '+') return false;
  }
  return true;
}

// ToFileTime converts a POSIX time (seconds and nanoseconds since 1970) into
// a file time, clamped to the range that file times can hold.
FILETIME ToFileTime(int64_t seconds, uint32_t nanoseconds) {
  uint64_t ticks = 0;
  if (seconds >= -kSecondsFrom1601To1970) {
    const uint64_t since1601 = static_cast<uint64_t>(seconds + kSecondsFrom1601To1970);
    if (since1601 > kMaxFileTime / kFileTicksPerSecond) {
      ticks = kMaxFileTime;
    } else {
      // At most 9223372036859999999: past kMaxFileTime but inside uint64_t.
      ticks = since1601 * kFileTicksPerSecond + nanoseconds / kNanosecondsPerFileTick;
      if (ticks > kMaxFileTime) ticks = kMaxFileTime;
    }
  }
  return FILETIME{static_cast<uint32_t>(ticks), static_cast<uint32_t>(ticks >> 32)};
}

FILETIME ToFileTime(const struct statx_timestamp& t) { return ToFileTime(t.tv_sec, t.tv_nsec); }

}  // namespace

std::FILE* _wfopen(const char16_t* filename, const char16_t* mode) {
  if (filename == nullptr || mode == nullptr) {
    errno = EINVAL;
    return nullptr;
  }
  char name[PATH_MAX];
  if (!Utf16ToUtf8(filename, name, sizeof name)) return nullptr;
  char utf8Mode[kModeBytes];
  if (!Utf16ToUtf8(mode, utf8Mode, sizeof utf8Mode)) {
    errno = EINVAL;
    return nullptr;
  }
  std::FILE* stream = std::fopen(name, utf8Mode);
  if (stream == nullptr || !IsReadOnlyMode(utf8Mode)) return stream;
  // A folder opens for reading here but not on the host; a stream that cannot
  // be shown to be no folder is not handed out either.
  struct stat st;
  if (fstat(fileno(stream), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(stream);
    errno = EACCES;
    return nullptr;
  }
  return stream;
}

int32_t GetFileAttributesExW(const char16_t* lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                             void* lpFileInformation) {
  if (lpFileName == nullptr || lpFileInformation == nullptr || fInfoLevelId != GetFileExInfoStandard) {
    errno = EINVAL;
    return 0;
  }
  char name[PATH_MAX];
  if (!Utf16ToUtf8(lpFileName, name, sizeof name)) return 0;
  struct statx stx;
  if (statx(AT_FDCWD, name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0) return 0;

  WIN32_FILE_ATTRIBUTE_DATA data{};
  const bool isFolder = S_ISDIR(stx.stx_mode);
  if (isFolder) {
    data.dwFileAttributes = kFileAttributeDirectory;
  } else if ((stx.stx_mode & S_IWUSR) == 0) {
    data.dwFileAttributes = kFileAttributeReadonly;
  } else {
    data.dwFileAttributes = kFileAttributeNormal;
  }
  data.ftLastAccessTime = ToFileTime(stx.stx_atime);
  data.ftLastWriteTime = ToFileTime(stx.stx_mtime);
  data.ftCreationTime = (stx.stx_mask & STATX_BTIME) != 0 ? ToFileTime(stx.stx_btime) : data.ftLastWriteTime;
  const uint64_t size = isFolder ? 0 : stx.stx_size;
  data.nFileSizeHigh = static_cast<uint32_t>(size >> 32);
  data.nFileSizeLow = static_cast<uint32_t>(size);
  *static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(lpFileInformation) = data;
  return 1;
}

int _fseeki64(std::FILE* stream, int64_t offset, int origin) {
  if (stream == nullptr) {
    errno = EINVAL;
    return -1;
  }
  return fseeko(stream, static_cast<off_t>(offset), origin);
}

}  // namespace platform

// The host's wide-character file calls, as the file helpers use them.
//
// The helpers were written against a host whose file calls take UTF-16 names;
// on this build they are provided here on top of POSIX. Names and modes are
// NUL-terminated UTF-16 (char16_t, native byte order). A name is converted to
// the UTF-8 name the file system stores, exactly, unit for unit: a surrogate
// pair becomes its four-byte character, and a name holding an unpaired
// surrogate names no file, so it is refused before the file system is asked.
// A name whose UTF-8 form does not fit the kernel's path limit (PATH_MAX bytes
// with the NUL) is refused in the same way, as the kernel would refuse it.
//
// Failures are reported by result, with errno set; nothing logs or throws.
// These functions keep no state; any thread may call them.
#ifndef DORV_PLATFORM_FILE_API_H
#define DORV_PLATFORM_FILE_API_H

#include <cstdint>
#include <cstdio>

namespace platform {

// A file time: 100-nanosecond intervals since 1601-01-01 00:00:00 UTC, held
// as two unsigned 32-bit halves, the low half first.
struct FILETIME {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

// The attribute record of a file or folder, in the host's field order.
struct WIN32_FILE_ATTRIBUTE_DATA {
  uint32_t dwFileAttributes;
  FILETIME ftCreationTime;
  FILETIME ftLastAccessTime;
  FILETIME ftLastWriteTime;
  uint32_t nFileSizeHigh;
  uint32_t nFileSizeLow;
};

// Attribute bits that GetFileAttributesExW reports.
constexpr uint32_t kFileAttributeReadonly = 0x00000001;
constexpr uint32_t kFileAttributeDirectory = 0x00000010;
constexpr uint32_t kFileAttributeNormal = 0x00000080;  // a file with no other bit

// Information levels of GetFileAttributesExW; only the standard one exists.
enum GET_FILEEX_INFO_LEVELS : int32_t { GetFileExInfoStandard = 0 };

// _wfopen opens the file named by filename with the C-library open mode in
// mode ("rb", "wb+", "rb+", ...) and returns its stream, which the caller
// closes with fclose. Returns NULL, having opened and created nothing, when
// either text is NULL, the name cannot be converted (an unpaired surrogate,
// or longer than the path limit), the mode is not one the C library accepts,
// or the file cannot be opened. A folder is never opened: with a reading mode
// its stream is closed again and NULL returned with errno EACCES.
std::FILE* _wfopen(const char16_t* filename, const char16_t* mode);

// GetFileAttributesExW fills *lpFileInformation, a WIN32_FILE_ATTRIBUTE_DATA,
// for the file or folder named by lpFileName (symbolic links are followed).
// Returns non-zero on success; 0, with the record unchanged, when the name is
// NULL or cannot be converted, fInfoLevelId is not GetFileExInfoStandard,
// lpFileInformation is NULL, or the file system cannot report on the name.
//
// The record holds: kFileAttributeDirectory for a folder, otherwise
// kFileAttributeReadonly when the owner may not write, otherwise
// kFileAttributeNormal; the creation time, taken from the file system's birth
// time where it records one and from the last-write time where it does not;
// the last-access and last-write times; the size in bytes, 0 for a folder.
// Times before 1601 are reported as 0, times past the largest file time
// (year 30828) as that largest time.
int32_t GetFileAttributesExW(const char16_t* lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId,
                             void* lpFileInformation);

// _fseeki64 places stream at a 64-bit offset: from the start of the file with
// origin SEEK_SET (0), from the current position with SEEK_CUR, from the end
// with SEEK_END. Returns 0 on success, -1 (errno set) on failure.
int _fseeki64(std::FILE* stream, int64_t offset, int origin);

}  // namespace platform

#endif  // DORV_PLATFORM_FILE_API_H

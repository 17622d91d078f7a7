// File access by UTF-8 path: open a stream, read a file or a byte range of it
// into one fresh heap block, query a file's size and times, read the clock.
//
// Paths and modes are NUL-terminated UTF-8. Each is converted with
// MyUtf8ToUtf16 into a zero-filled UTF-16 buffer of the call, and a text that
// is not well-formed UTF-8 or does not fit that buffer is refused, so no name
// is ever shortened into another one:
//
//   hopenfile             name  2047 UTF-16 units at most (buffer 2048)
//   hopenfile             mode    99 units at most        (buffer 100)
//   hgetfilelenandtime64  name  1022 units at most        (buffer 1024, 1023 passed)
//
// The reads take the size by path, so they accept only names of 1022 units or
// fewer even though hopenfile opens longer ones.
//
// A read block is one block of the C library's heap: the bytes read, followed
// by 500 zero bytes. It belongs to the caller from the moment it is handed out
// and is released with QmFree or free.
//
// Failures are reported by results alone: NULL, -1 or 0xFFFFFFFF. Nothing
// logs, shows or throws. The helpers keep no state; any thread may call them.
#ifndef DORV_FOUNDATION_FILE_HELPERS_H
#define DORV_FOUNDATION_FILE_HELPERS_H

#include <cstdint>
#include <cstdio>

// hopenfile opens the file named by the UTF-8 path fname with the C-library
// open mode in mode ("rb", "wb+", "rb+"; passed on unchanged) and returns its
// stream, which the caller closes with fclose. Returns NULL, having opened and
// created nothing, for a NULL or empty fname, a NULL mode, a name or mode that
// is not well-formed UTF-8 or too long (see above), a folder, or any file the
// platform cannot open.
std::FILE* hopenfile(const char* fname, const char* mode);

// hreadfile1 reads the bytes of the file strFn from iOffset (from the start of
// the file; not negative) into a fresh block, stores the block's address in
// *pBuf (pBuf is never NULL) and returns the number of bytes in it before its
// 500 zero bytes. nLen is the number of bytes wanted; a range reaching past
// the end is cut at the end, and nLen 0 asks for everything up to the end. An
// iOffset equal to the size gives 0 and a block of 500 zero bytes.
//
// Returns -1 with *pBuf untouched and no file left open when the file cannot
// be opened, its size cannot be taken (also for names of 1023 units or more),
// iOffset is negative or past the end, or nLen is 0 and more than 4294967295
// bytes follow iOffset. Returns -1 with *pBuf NULL when no block can be
// allocated. A seek or read that fails or delivers fewer bytes than decided
// (the file shrank) is not reported: the result is the decided length and the
// bytes not delivered are zero.
int64_t hreadfile1(const char* strFn, int64_t iOffset, uint32_t nLen, char** pBuf);

// hreadfile reads the whole file strFn into a fresh block as hreadfile1 does
// and returns its size. Returns 0xFFFFFFFF on every hreadfile1 failure, and
// for a file of exactly 4294967295 bytes, which is refused as too large to be
// read whole (the count would be the failure value): no block is made and
// *pBuf is as before the call. 0xFFFFFFFF therefore never comes with a block.
uint32_t hreadfile(const char* strFn, char** pBuf);

// hgetfilelenandtime64 returns the size in bytes of the file strFn (0 for a
// folder) and stores its creation and last-write times, in seconds since
// 1970-01-01 00:00:00 UTC cut to 32 bits, through ptmCreate and ptmModify
// where they are not NULL. The creation time is the file system's birth time
// where it records one and the last-write time where it does not. A time
// before 1970 wraps as unsigned arithmetic does (one second before gives
// 2133437385), it is not -1.
//
// Both times are set to 0 before anything else. Returns -1, leaving them 0,
// for a NULL name, a name that is not well-formed UTF-8 or of 1023 units or
// more, or a name the platform cannot report on.
int64_t hgetfilelenandtime64(const char* strFn, uint32_t* ptmCreate, uint32_t* ptmModify);

// htime returns the current time in seconds since 1970-01-01 00:00:00 UTC,
// cut to its low 32 bits (it wraps on 2106-02-07 06:28:16 UTC).
uint32_t htime();

namespace DorvCLI {

// myReadfile is hreadfile, the entry the export context calls for textures.
uint32_t myReadfile(const char* strFn, char** pBuf);

}  // namespace DorvCLI

#endif  // DORV_FOUNDATION_FILE_HELPERS_H

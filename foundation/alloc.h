// Heap blocks for the model's plain structures.
//
// Every function here hands out or takes a plain C-library heap block: nothing
// is stored in front of or behind it, so a block from any of these functions
// may be resized with QmRealloc, DorvCLI::zRealloc or realloc and released with
// QmFree or free, whichever function obtained it. A block belongs to whoever
// holds the pointer and is released exactly once.
//
// The only failure is an exhausted heap, reported by a null result; nothing
// logs or throws. Only the functions whose names begin with z write zeros.
// No function keeps state or takes a lock: any thread may call them.
#ifndef DORV_FOUNDATION_ALLOC_H
#define DORV_FOUNDATION_ALLOC_H

#include <cstdint>

// QmMalloc returns malloc(size) unchanged: a new block with undefined contents,
// or null.
void* QmMalloc(uint64_t size);

// QmRealloc returns realloc(pold, size) unchanged. A null pold obtains a fresh
// block. Contents are kept up to the smaller of the old size and size; bytes
// added by growth are undefined. On null, pold is unchanged and still the
// caller's.
void* QmRealloc(void* pold, uint64_t size);

// QmFree releases pold; a null pold is ignored.
void QmFree(void* pold);

// zMalloc obtains a block through QmMalloc and zero-fills all size bytes of it.
// Returns null, having written nothing, when the heap is exhausted.
void* zMalloc(uint64_t size);

namespace DorvCLI {

// zMalloc obtains a block from malloc and zero-fills all size bytes of it;
// its effect equals that of the global zMalloc.
void* zMalloc(uint64_t size);

// zRealloc resizes pold (or obtains a block when pold is null) to size bytes
// with realloc, then zeroes the last newSize bytes of the result: positions
// size - newSize to size - 1. The range follows from size and newSize alone,
// not from the old size, so it may cover the end of the old contents; a newSize
// of 0 zeroes nothing. The bytes in front of the range are those realloc kept.
// Callers pass 0 < size and newSize <= size; a larger newSize zeroes the whole
// block and no more. Returns null, having written
// nothing, when the heap cannot resize; pold is then unchanged and still the
// caller's.
//
// Appending one zeroed record to an array of n records:
//   p = zRealloc(p, (n + 1) * kRecordSize, kRecordSize);  // record n is zero
void* zRealloc(void* pold, uint64_t size, uint64_t newSize);

}  // namespace DorvCLI

#endif  // DORV_FOUNDATION_ALLOC_H

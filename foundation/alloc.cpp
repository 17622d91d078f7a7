#include "foundation/alloc.h"

#include <cstdlib>
#include <cstring>

// The byte counts are 64-bit on every host the library targets; a size_t
// narrower than that would silently truncate a request.
static_assert(sizeof(std::size_t) >= sizeof(uint64_t), "64-bit size_t required");

void* QmMalloc(uint64_t size) { return std::malloc(size); }

void* QmRealloc(void* pold, uint64_t size) { return std::realloc(pold, size); }

void QmFree(void* pold) {
  if (pold != nullptr) std::free(pold);
}

void* zMalloc(uint64_t size) {
  void* block = QmMalloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

namespace DorvCLI {

void* zMalloc(uint64_t size) {
  void* block = std::malloc(size);
  if (block != nullptr) std::memset(block, 0, size);
  return block;
}

void* zRealloc(void* pold, uint64_t size, uint64_t newSize) {
  // A tail longer than the block is outside the contract; zeroing the whole
  // block instead keeps such a call from writing in front of it.
  if (newSize > size) newSize = size;
  void* block = std::realloc(pold, size);
  if (block != nullptr && newSize != 0) {
    std::memset(static_cast<unsigned char*>(block) + (size - newSize), 0, newSize);
  }
  return block;
}

}  // namespace DorvCLI

// Drives DorvCLI::zRealloc through a sequence of resizes read from the input and
// checks after each one that the kept prefix is intact and the named tail zero.
#include "foundation/alloc.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A little-endian 16-bit read, so that one input means the same on any host.
uint32_t ReadLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned char* block = nullptr;
  std::vector<unsigned char> model;  // what the block must hold
  uint8_t stamp = 1;
  for (size_t at = 0; at + 4 <= size; at += 4, ++stamp) {
    const uint64_t newTotal = ReadLe16(data + at) % 8192 + 1;  // the contract needs size > 0
    const uint64_t tail = ReadLe16(data + at + 2) % (newTotal + 1);
    auto* grown = static_cast<unsigned char*>(DorvCLI::zRealloc(block, newTotal, tail));
    if (grown == nullptr) std::abort();
    block = grown;
    const uint64_t zeroFrom = newTotal - tail;
    const uint64_t kept = std::min<uint64_t>(model.size(), zeroFrom);
    if (kept != 0 && std::memcmp(block, model.data(), kept) != 0) std::abort();
    for (uint64_t i = zeroFrom; i < newTotal; ++i) {
      if (block[i] != 0) std::abort();
    }
    // Stamp the whole block so the next step can tell kept bytes from zeroed ones.
    std::memset(block, stamp, newTotal);
    model.assign(newTotal, stamp);
  }
  QmFree(block);
  return 0;
}

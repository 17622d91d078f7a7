// Splits the message in the input among MD5Update calls as the input says and
// checks that the digest is the one-shot digest of Md5Make.
//
// Input: one byte n (taken modulo 16), then n little-endian 16-bit piece
// sizes, then the message. Pieces are cut to what is left of the message, and
// what the pieces leave goes in one last call.
#include "foundation/md5.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

uint32_t ReadLe16(const uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t pieceCount = data[0] % 16;
  size_t at = 1;
  std::vector<size_t> pieces;
  for (size_t i = 0; i < pieceCount && at + 2 <= size; ++i, at += 2) {
    pieces.push_back(ReadLe16(data + at));
  }
  // The message in a block of its own, so that a read past its end shows.
  const std::vector<unsigned char> message(data + at, data + size);
  const auto length = static_cast<uint32_t>(message.size());

  char oneShot[16];
  Md5Make(oneShot, reinterpret_cast<const char*>(message.data()), length);

  MD5Context ctx;
  MD5Init(&ctx);
  size_t fed = 0;
  for (size_t piece : pieces) {
    if (piece > length - fed) piece = length - fed;
    MD5Update(&ctx, message.data() + fed, static_cast<uint32_t>(piece));
    fed += piece;
  }
  MD5Update(&ctx, message.data() + fed, static_cast<uint32_t>(length - fed));
  unsigned char incremental[16];
  MD5Final(incremental, &ctx);

  if (std::memcmp(oneShot, incremental, 16) != 0) std::abort();
  static const MD5Context kZero{};
  if (std::memcmp(&ctx, &kZero, sizeof(ctx)) != 0) std::abort();
  return 0;
}

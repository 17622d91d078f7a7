#include "foundation/md5.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kInitA = 0x67452301;
constexpr uint32_t kInitB = 0xefcdab89;
constexpr uint32_t kInitC = 0x98badcfe;
constexpr uint32_t kInitD = 0x10325476;

constexpr std::size_t kBlockSize = 64;
// Padding ends where the eight bytes of the bit count begin.
constexpr std::size_t kLengthAt = kBlockSize - 8;

// Reads a little-endian 32-bit word byte by byte; compilers turn this into a
// single load on little-endian hosts, and it is right on any other.
inline uint32_t ReadLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline void WriteLe32(unsigned char* p, uint32_t value) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &value, sizeof(value));  // the byte stores below, merged
    return;
  }
  p[0] = static_cast<unsigned char>(value);
  p[1] = static_cast<unsigned char>(value >> 8);
  p[2] = static_cast<unsigned char>(value >> 16);
  p[3] = static_cast<unsigned char>(value >> 24);
}

// The four step kinds of RFC 1321. Each returns the new value of the word that
// is being replaced (a). Along the critical path only b is new: it is the
// result of the step just before. The terms that depend on a, c, d and the
// message alone are summed first so that they overlap the previous step, and
// the term that needs b is added last.

// F(b, c, d) = (b & c) | (~b & d), written as d ^ (b & (c ^ d)).
inline uint32_t StepF(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t word,
                      uint32_t k, int s) {
  return b + std::rotl(a + word + k + (d ^ (b & (c ^ d))), s);
}

// G(b, c, d) = (b & d) | (c & ~d). The two halves never share a set bit, so
// they may be added instead of or-ed, and c & ~d is ready before b is.
inline uint32_t StepG(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t word,
                      uint32_t k, int s) {
  return b + std::rotl(a + word + k + (c & ~d) + (b & d), s);
}

// H(b, c, d) = b ^ c ^ d, with c ^ d ready before b is.
inline uint32_t StepH(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t word,
                      uint32_t k, int s) {
  return b + std::rotl(a + word + k + (b ^ (c ^ d)), s);
}

// I(b, c, d) = c ^ (b | ~d), with ~d ready before b is.
inline uint32_t StepI(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t word,
                      uint32_t k, int s) {
  return b + std::rotl(a + word + k + (c ^ (b | ~d)), s);
}

// Blocks read in place from bytes at any alignment.
struct ByteBlocks {
  const unsigned char* p;
  uint32_t Word(int i) const { return ReadLe32(p + 4 * i); }
  void Next() { p += kBlockSize; }
};

// Blocks already read as words.
struct WordBlocks {
  const uint32_t* p;
  uint32_t Word(int i) const { return p[i]; }
  void Next() { p += 16; }
};

// Compresses count (at least one) consecutive blocks from source into state.
// The chaining values stay in locals from the first block to the last.
// Compilers decline to inline a body this long on their own; Md5Make needs it
// inline so that its short messages start from folded initial values and its
// state never leaves registers between blocks.
template <typename Blocks>
[[gnu::always_inline]] inline void CompressInline(uint32_t* state, Blocks source,
                                                  std::size_t count) {
  uint32_t a = state[0];
  uint32_t b = state[1];
  uint32_t c = state[2];
  uint32_t d = state[3];
  do {
    const uint32_t a0 = a;
    const uint32_t b0 = b;
    const uint32_t c0 = c;
    const uint32_t d0 = d;

    a = StepF(a, b, c, d, source.Word(0), 0xd76aa478, 7);
    d = StepF(d, a, b, c, source.Word(1), 0xe8c7b756, 12);
    c = StepF(c, d, a, b, source.Word(2), 0x242070db, 17);
    b = StepF(b, c, d, a, source.Word(3), 0xc1bdceee, 22);
    a = StepF(a, b, c, d, source.Word(4), 0xf57c0faf, 7);
    d = StepF(d, a, b, c, source.Word(5), 0x4787c62a, 12);
    c = StepF(c, d, a, b, source.Word(6), 0xa8304613, 17);
    b = StepF(b, c, d, a, source.Word(7), 0xfd469501, 22);
    a = StepF(a, b, c, d, source.Word(8), 0x698098d8, 7);
    d = StepF(d, a, b, c, source.Word(9), 0x8b44f7af, 12);
    c = StepF(c, d, a, b, source.Word(10), 0xffff5bb1, 17);
    b = StepF(b, c, d, a, source.Word(11), 0x895cd7be, 22);
    a = StepF(a, b, c, d, source.Word(12), 0x6b901122, 7);
    d = StepF(d, a, b, c, source.Word(13), 0xfd987193, 12);
    c = StepF(c, d, a, b, source.Word(14), 0xa679438e, 17);
    b = StepF(b, c, d, a, source.Word(15), 0x49b40821, 22);

    a = StepG(a, b, c, d, source.Word(1), 0xf61e2562, 5);
    d = StepG(d, a, b, c, source.Word(6), 0xc040b340, 9);
    c = StepG(c, d, a, b, source.Word(11), 0x265e5a51, 14);
    b = StepG(b, c, d, a, source.Word(0), 0xe9b6c7aa, 20);
    a = StepG(a, b, c, d, source.Word(5), 0xd62f105d, 5);
    d = StepG(d, a, b, c, source.Word(10), 0x02441453, 9);
    c = StepG(c, d, a, b, source.Word(15), 0xd8a1e681, 14);
    b = StepG(b, c, d, a, source.Word(4), 0xe7d3fbc8, 20);
    a = StepG(a, b, c, d, source.Word(9), 0x21e1cde6, 5);
    d = StepG(d, a, b, c, source.Word(14), 0xc33707d6, 9);
    c = StepG(c, d, a, b, source.Word(3), 0xf4d50d87, 14);
    b = StepG(b, c, d, a, source.Word(8), 0x455a14ed, 20);
    a = StepG(a, b, c, d, source.Word(13), 0xa9e3e905, 5);
    d = StepG(d, a, b, c, source.Word(2), 0xfcefa3f8, 9);
    c = StepG(c, d, a, b, source.Word(7), 0x676f02d9, 14);
    b = StepG(b, c, d, a, source.Word(12), 0x8d2a4c8a, 20);

    a = StepH(a, b, c, d, source.Word(5), 0xfffa3942, 4);
    d = StepH(d, a, b, c, source.Word(8), 0x8771f681, 11);
    c = StepH(c, d, a, b, source.Word(11), 0x6d9d6122, 16);
    b = StepH(b, c, d, a, source.Word(14), 0xfde5380c, 23);
    a = StepH(a, b, c, d, source.Word(1), 0xa4beea44, 4);
    d = StepH(d, a, b, c, source.Word(4), 0x4bdecfa9, 11);
    c = StepH(c, d, a, b, source.Word(7), 0xf6bb4b60, 16);
    b = StepH(b, c, d, a, source.Word(10), 0xbebfbc70, 23);
    a = StepH(a, b, c, d, source.Word(13), 0x289b7ec6, 4);
    d = StepH(d, a, b, c, source.Word(0), 0xeaa127fa, 11);
    c = StepH(c, d, a, b, source.Word(3), 0xd4ef3085, 16);
    b = StepH(b, c, d, a, source.Word(6), 0x04881d05, 23);
    a = StepH(a, b, c, d, source.Word(9), 0xd9d4d039, 4);
    d = StepH(d, a, b, c, source.Word(12), 0xe6db99e5, 11);
    c = StepH(c, d, a, b, source.Word(15), 0x1fa27cf8, 16);
    b = StepH(b, c, d, a, source.Word(2), 0xc4ac5665, 23);

    a = StepI(a, b, c, d, source.Word(0), 0xf4292244, 6);
    d = StepI(d, a, b, c, source.Word(7), 0x432aff97, 10);
    c = StepI(c, d, a, b, source.Word(14), 0xab9423a7, 15);
    b = StepI(b, c, d, a, source.Word(5), 0xfc93a039, 21);
    a = StepI(a, b, c, d, source.Word(12), 0x655b59c3, 6);
    d = StepI(d, a, b, c, source.Word(3), 0x8f0ccc92, 10);
    c = StepI(c, d, a, b, source.Word(10), 0xffeff47d, 15);
    b = StepI(b, c, d, a, source.Word(1), 0x85845dd1, 21);
    a = StepI(a, b, c, d, source.Word(8), 0x6fa87e4f, 6);
    d = StepI(d, a, b, c, source.Word(15), 0xfe2ce6e0, 10);
    c = StepI(c, d, a, b, source.Word(6), 0xa3014314, 15);
    b = StepI(b, c, d, a, source.Word(13), 0x4e0811a1, 21);
    a = StepI(a, b, c, d, source.Word(4), 0xf7537e82, 6);
    d = StepI(d, a, b, c, source.Word(11), 0xbd3af235, 10);
    c = StepI(c, d, a, b, source.Word(2), 0x2ad7d2bb, 15);
    b = StepI(b, c, d, a, source.Word(9), 0xeb86d391, 21);

    a += a0;
    b += b0;
    c += c0;
    d += d0;
    source.Next();
  } while (--count != 0);
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

// The out-of-line copy for the incremental functions.
template <typename Blocks>
void Compress(uint32_t* state, Blocks source, std::size_t count) {
  CompressInline(state, source, count);
}

void CompressBlocks(uint32_t* state, const unsigned char* p, std::size_t count) {
  Compress(state, ByteBlocks{p}, count);
}

// Writes the zero bytes and the bit count that follow the 0x80 byte at
// block[at] (at < kLengthAt) in the last block of a message.
void PadToLength(unsigned char* block, std::size_t at, uint32_t bitsLow, uint32_t bitsHigh) {
  std::memset(block + at, 0, kLengthAt - at);
  WriteLe32(block + kLengthAt, bitsLow);
  WriteLe32(block + kLengthAt + 4, bitsHigh);
}

// Reads the last rest (< 64) message bytes at tail into the zeroed words of
// the block that ends the message, followed by the 0x80 byte.
inline void LoadTail(uint32_t* words, const unsigned char* tail, std::size_t rest) {
  const std::size_t fullWords = rest / 4;
  for (std::size_t i = 0; i < fullWords; ++i) words[i] = ReadLe32(tail + 4 * i);
  // The last one to three message bytes share their word with the 0x80 byte.
  const unsigned char* part = tail + 4 * fullWords;
  uint32_t last = 0x80u << (8 * (rest % 4));
  switch (rest % 4) {
    case 3: last |= static_cast<uint32_t>(part[2]) << 16; [[fallthrough]];
    case 2: last |= static_cast<uint32_t>(part[1]) << 8; [[fallthrough]];
    case 1: last |= part[0]; break;
    default: break;
  }
  words[fullWords] = last;
}

void WriteDigest(unsigned char* digest, const uint32_t* state) {
  for (int i = 0; i < 4; ++i) WriteLe32(digest + 4 * i, state[i]);
}

}  // namespace

void MD5Init(MD5Context* ctx) {
  ctx->dwState[0] = kInitA;
  ctx->dwState[1] = kInitB;
  ctx->dwState[2] = kInitC;
  ctx->dwState[3] = kInitD;
  ctx->dwBits[0] = 0;
  ctx->dwBits[1] = 0;
}

void MD5Update(MD5Context* ctx, const unsigned char* buf, uint32_t len) {
  if (len == 0) return;
  const uint32_t bitsLow = ctx->dwBits[0];
  const std::size_t pending = (bitsLow >> 3) % kBlockSize;
  // len * 8 split at bit 32: the low word gains len << 3 with a carry into the
  // high word, which also gains the three bits shifted out of the low one.
  const uint32_t newLow = bitsLow + (len << 3);
  ctx->dwBits[1] += (len >> 29) + (newLow < bitsLow ? 1 : 0);
  ctx->dwBits[0] = newLow;

  std::size_t left = len;
  if (pending != 0) {
    const std::size_t room = kBlockSize - pending;
    if (left < room) {
      std::memcpy(ctx->byBlock + pending, buf, left);
      return;
    }
    std::memcpy(ctx->byBlock + pending, buf, room);
    CompressBlocks(ctx->dwState, ctx->byBlock, 1);
    buf += room;
    left -= room;
  }
  // Whole blocks are compressed straight from the caller's buffer; the byte
  // reads need no alignment, so there is nothing to gain from a copy.
  if (left >= kBlockSize) {
    CompressBlocks(ctx->dwState, buf, left / kBlockSize);
    buf += left - left % kBlockSize;
    left %= kBlockSize;
  }
  if (left != 0) std::memcpy(ctx->byBlock, buf, left);
}

void MD5Final(unsigned char* digest, MD5Context* ctx) {
  std::size_t at = (ctx->dwBits[0] >> 3) % kBlockSize;
  ctx->byBlock[at++] = 0x80;
  if (at > kLengthAt) {
    // No room left for the bit count: it goes in a block of its own.
    std::memset(ctx->byBlock + at, 0, kBlockSize - at);
    CompressBlocks(ctx->dwState, ctx->byBlock, 1);
    at = 0;
  }
  PadToLength(ctx->byBlock, at, ctx->dwBits[0], ctx->dwBits[1]);
  CompressBlocks(ctx->dwState, ctx->byBlock, 1);
  WriteDigest(digest, ctx->dwState);
  std::memset(ctx, 0, sizeof(*ctx));
}

void MD5Transform(uint32_t* buf, const uint32_t* in) { Compress(buf, WordBlocks{in}, 1); }

void Md5Make(char* hash, const char* msg, uint32_t msglen) {
  // The same digest as MD5Init, MD5Update and MD5Final, without a context: the
  // whole blocks are read in place, and the tail goes straight into the words
  // of the one or two blocks that carry the padding. Building words rather
  // than bytes lets every later read of them forward from one store.
  const auto* bytes = reinterpret_cast<const unsigned char*>(msg);
  auto* digest = reinterpret_cast<unsigned char*>(hash);
  const uint64_t bits = static_cast<uint64_t>(msglen) * 8;
  uint32_t words[16] = {};

  if (msglen < kLengthAt) {
    // Short names, the common case, fit one block; it is compressed from the
    // initial chaining values, which the compiler folds into its first steps.
    LoadTail(words, bytes, msglen);
    words[14] = static_cast<uint32_t>(bits);
    uint32_t state[4] = {kInitA, kInitB, kInitC, kInitD};
    CompressInline(state, WordBlocks{words}, 1);
    WriteDigest(digest, state);
    return;
  }

  uint32_t state[4] = {kInitA, kInitB, kInitC, kInitD};
  const std::size_t whole = msglen / kBlockSize;
  if (whole == 1) {
    // Messages of 64 to 127 bytes: without the loop, this block too starts
    // from folded initial values.
    CompressInline(state, ByteBlocks{bytes}, 1);
  } else if (whole != 0) {
    CompressInline(state, ByteBlocks{bytes}, whole);
  }
  const std::size_t rest = msglen % kBlockSize;
  LoadTail(words, bytes + whole * kBlockSize, rest);
  if (rest >= kLengthAt) {
    // No room left for the bit count: it goes in a block of its own.
    Compress(state, WordBlocks{words}, 1);
    std::memset(words, 0, sizeof(words));
  }
  words[14] = static_cast<uint32_t>(bits);
  words[15] = static_cast<uint32_t>(bits >> 32);
  CompressInline(state, WordBlocks{words}, 1);
  WriteDigest(digest, state);
}

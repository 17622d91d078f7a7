#include "foundation/comment_cipher.h"

#include <cstring>

// Every block function below takes its round count as a template parameter so
// that one body serves the 4-round cipher of the comments and, in the tests,
// IDEA's full 8 rounds. The stream functions carry it through for the same
// reason.

namespace {

constexpr int kBlockSize = 8;

// Whole blocks that deciphering enciphers side by side. Their keystream blocks
// depend only on ciphertext already read, so the rounds of several blocks can
// overlap in the processor; four hides most of the multiplier latency.
constexpr int kLanes = 4;

uint16_t ReadBe16(const unsigned char* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void WriteBe16(unsigned char* p, uint16_t value) {
  p[0] = static_cast<unsigned char>(value >> 8);
  p[1] = static_cast<unsigned char>(value);
}

uint64_t ReadBe64(const unsigned char* p) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
}

// A block as four words, first word first.
struct Block {
  uint16_t w[4];
};

Block ReadBlock(const unsigned char* p) {
  return Block{{ReadBe16(p), ReadBe16(p + 2), ReadBe16(p + 4), ReadBe16(p + 6)}};
}

void WriteBlock(unsigned char* p, const Block& b) {
  for (int i = 0; i < 4; ++i) WriteBe16(p + 2 * i, b.w[i]);
}

Block XorBlocks(const Block& a, const Block& b) {
  return Block{{static_cast<uint16_t>(a.w[0] ^ b.w[0]), static_cast<uint16_t>(a.w[1] ^ b.w[1]),
                static_cast<uint16_t>(a.w[2] ^ b.w[2]), static_cast<uint16_t>(a.w[3] ^ b.w[3])}};
}

// Multiplication modulo 65537 in which 0 stands for 65536. For non-zero
// operands the product p is never a multiple of 65537, and
// p = hi * 65536 + lo = hi * 65537 + (lo - hi), so lo - hi, plus 65537 when it
// is negative, is the residue; taken modulo 65536 that is lo - hi + (lo < hi)
// (a residue of 65536 comes out as 0, as it is stored). The product is 0 only
// when an operand is 0, that is 65536 = -1: the result is then 1 minus the
// other operand, and 1 - a - b covers both orders and 0 times 0 at once.
//
// This multiplication is most of the block function's latency, and the
// enciphering stream waits on it block after block: the branch is written so
// that compilers keep the non-zero path straight (an operand of 0 is rare
// in text and in keys), and the borrow of lo - hi is taken from the
// subtraction itself rather than from a second comparison.
[[gnu::always_inline]] inline uint16_t MulMod65537(uint16_t a, uint16_t b) {
  const uint32_t product = static_cast<uint32_t>(a) * b;
  if (product != 0) [[likely]] {
    uint16_t difference;
    const bool borrow = __builtin_sub_overflow(static_cast<uint16_t>(product),
                                               static_cast<uint16_t>(product >> 16), &difference);
    return static_cast<uint16_t>(difference + borrow);
  }
  return static_cast<uint16_t>(1 - a - b);
}

// Enciphers nLanes independent blocks with kRounds IDEA rounds and the output
// transformation. Each step runs across all lanes before the next step, so the
// lanes' dependency chains interleave; the words stay in locals throughout.
template <int kRounds, int nLanes>
[[gnu::always_inline]] inline void CipherLanes(Block (&lanes)[nLanes], const uint16_t* key) {
  for (int round = 0; round < kRounds; ++round, key += 6) {
    for (int l = 0; l < nLanes; ++l) {
      const uint16_t x1 = MulMod65537(lanes[l].w[0], key[0]);
      const uint16_t x2 = static_cast<uint16_t>(lanes[l].w[1] + key[1]);
      const uint16_t x3 = static_cast<uint16_t>(lanes[l].w[2] + key[2]);
      const uint16_t x4 = MulMod65537(lanes[l].w[3], key[3]);
      const uint16_t t0 = MulMod65537(static_cast<uint16_t>(x1 ^ x3), key[4]);
      const uint16_t t1 =
          MulMod65537(static_cast<uint16_t>(t0 + static_cast<uint16_t>(x2 ^ x4)), key[5]);
      const uint16_t t2 = static_cast<uint16_t>(t0 + t1);
      lanes[l].w[0] = static_cast<uint16_t>(x1 ^ t1);
      lanes[l].w[1] = static_cast<uint16_t>(x3 ^ t1);  // the middle words change places
      lanes[l].w[2] = static_cast<uint16_t>(x2 ^ t2);
      lanes[l].w[3] = static_cast<uint16_t>(x4 ^ t2);
    }
  }
  // The output transformation takes the middle words crosswise, which undoes
  // the exchange of the last round.
  for (int l = 0; l < nLanes; ++l) {
    const uint16_t y1 = MulMod65537(lanes[l].w[0], key[0]);
    const uint16_t y2 = static_cast<uint16_t>(lanes[l].w[2] + key[1]);
    const uint16_t y3 = static_cast<uint16_t>(lanes[l].w[1] + key[2]);
    const uint16_t y4 = MulMod65537(lanes[l].w[3], key[3]);
    lanes[l] = Block{{y1, y2, y3, y4}};
  }
}

template <int kRounds>
[[gnu::always_inline]] inline Block CipherBlock(const Block& in, const uint16_t* key) {
  Block lanes[1] = {in};
  CipherLanes<kRounds, 1>(lanes, key);
  return lanes[0];
}

// TdesExpandKey writes IDEA's encryption subkeys for the 16 key bytes, stopped
// after the 6 * kRounds + 4 that kRounds rounds use (28 for the comments):
// each group of eight is the 128-bit key, rotated left by another 25 bits per
// group, read as eight big-endian words.
template <int kRounds = 4>
void TdesExpandKey(const unsigned char* userkey, uint16_t* EK) {
  uint64_t high = ReadBe64(userkey);
  uint64_t low = ReadBe64(userkey + 8);
  for (int i = 0; i < TdesDetail::kSubKeyCount<kRounds>; ++i) {
    const int word = i % 8;
    if (word == 0 && i != 0) {
      const uint64_t rotatedHigh = (high << 25) | (low >> 39);
      low = (low << 25) | (high >> 39);
      high = rotatedHigh;
    }
    const uint64_t half = word < 4 ? high : low;
    EK[i] = static_cast<uint16_t>(half >> (48 - 16 * (word % 4)));
  }
}

// TdesCipher enciphers one block with kRounds rounds (4 for the comments).
// All input words are read before any output byte is written, so outbuf may
// be inbuf.
template <int kRounds = 4>
void TdesCipher(const unsigned char* inbuf, unsigned char* outbuf, const uint16_t* key) {
  WriteBlock(outbuf, CipherBlock<kRounds>(ReadBlock(inbuf), key));
}

// Enciphers count bytes with keystream, each ciphertext byte replacing the
// keystream byte it was made with.
void EncipherBytes(unsigned char* keystream, const unsigned char* src, unsigned char* dest,
                   int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char cipher = static_cast<unsigned char>(src[i] ^ keystream[i]);
    dest[i] = cipher;
    keystream[i] = cipher;
  }
}

// Deciphers count bytes with keystream, each ciphertext byte replacing the
// keystream byte; it is read before dest is written, for in-place calls.
void DecipherBytes(unsigned char* keystream, const unsigned char* src, unsigned char* dest,
                   int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char cipher = src[i];
    dest[i] = static_cast<unsigned char>(cipher ^ keystream[i]);
    keystream[i] = cipher;
  }
}

// The ciphertext and partial-block handling shared by both directions: uses
// up the keystream left in byFeedback, then hands the whole blocks to
// wholeBlocks, then makes one more keystream block for a remainder.
//
// wholeBlocks(src, dest, nBlocks, previous, feedback) receives, as words, the
// feedback register with nUnused 0 (the last ciphertext block) and must leave
// in feedback the register after nBlocks blocks and in previous the register
// as it was before the last of them was encrypted.
template <int kRounds, bool kEncipher, typename WholeBlocks>
[[gnu::always_inline]] inline void CfbStream(unsigned char* byPrevBlock, unsigned char* byFeedback,
                                             int32_t* nUnused, const uint16_t* key,
                                             const unsigned char* src, unsigned char* dest,
                                             int32_t count, WholeBlocks wholeBlocks) {
  // A negative count is treated as 0: taking it as a byte count would move
  // nUnused out of the register.
  if (count <= 0) return;
  constexpr auto useKeystream = kEncipher ? EncipherBytes : DecipherBytes;
  const int32_t unused = *nUnused;
  if (count <= unused) {
    useKeystream(byFeedback + kBlockSize - unused, src, dest, count);
    *nUnused = unused - count;
    return;
  }
  useKeystream(byFeedback + kBlockSize - unused, src, dest, unused);
  src += unused;
  dest += unused;
  count -= unused;

  const int32_t nBlocks = count / kBlockSize;
  const int32_t remainder = count % kBlockSize;
  if (nBlocks != 0) {
    Block feedback = ReadBlock(byFeedback);
    Block previous = feedback;
    wholeBlocks(src, dest, nBlocks, previous, feedback);
    src += nBlocks * kBlockSize;
    dest += nBlocks * kBlockSize;
    WriteBlock(byPrevBlock, previous);
    WriteBlock(byFeedback, feedback);
  }
  if (remainder != 0) {
    std::memcpy(byPrevBlock, byFeedback, kBlockSize);
    TdesCipher<kRounds>(byFeedback, byFeedback, key);
    useKeystream(byFeedback, src, dest, remainder);
  }
  *nUnused = remainder == 0 ? 0 : kBlockSize - remainder;
}

template <int kRounds>
void CfbEncryptStream(unsigned char* byPrevBlock, unsigned char* byFeedback, int32_t* nUnused,
                      const uint16_t* key, const unsigned char* src, unsigned char* dest,
                      int32_t count) {
  // Each keystream block is the encryption of the ciphertext block before it,
  // so the blocks run one after another with the register kept in words.
  auto wholeBlocks = [key](const unsigned char* in, unsigned char* out, int32_t nBlocks,
                           Block& previous, Block& feedback) {
    for (int32_t b = 0; b < nBlocks; ++b, in += kBlockSize, out += kBlockSize) {
      previous = feedback;
      feedback = XorBlocks(CipherBlock<kRounds>(feedback, key), ReadBlock(in));
      WriteBlock(out, feedback);
    }
  };
  CfbStream<kRounds, true>(byPrevBlock, byFeedback, nUnused, key, src, dest, count, wholeBlocks);
}

template <int kRounds>
void CfbDecryptStream(unsigned char* byPrevBlock, unsigned char* byFeedback, int32_t* nUnused,
                      const uint16_t* key, const unsigned char* src, unsigned char* dest,
                      int32_t count) {
  // The keystream of block b is the encryption of ciphertext block b - 1 (the
  // register for the first), all of it already read, so kLanes blocks are
  // enciphered together. Every ciphertext block of a group is read before any
  // text of it is written, which keeps in-place calls right.
  auto wholeBlocks = [key](const unsigned char* in, unsigned char* out, int32_t nBlocks,
                           Block& previous, Block& feedback) {
    int32_t b = 0;
    for (; b + kLanes <= nBlocks; b += kLanes, in += kLanes * kBlockSize,
                                  out += kLanes * kBlockSize) {
      Block cipher[kLanes];
      for (int l = 0; l < kLanes; ++l) cipher[l] = ReadBlock(in + l * kBlockSize);
      Block keystream[kLanes];
      keystream[0] = feedback;
      for (int l = 1; l < kLanes; ++l) keystream[l] = cipher[l - 1];
      CipherLanes<kRounds, kLanes>(keystream, key);
      for (int l = 0; l < kLanes; ++l) {
        WriteBlock(out + l * kBlockSize, XorBlocks(keystream[l], cipher[l]));
      }
      previous = cipher[kLanes - 2];
      feedback = cipher[kLanes - 1];
    }
    for (; b < nBlocks; ++b, in += kBlockSize, out += kBlockSize) {
      const Block cipher = ReadBlock(in);
      WriteBlock(out, XorBlocks(CipherBlock<kRounds>(feedback, key), cipher));
      previous = feedback;
      feedback = cipher;
    }
  };
  CfbStream<kRounds, false>(byPrevBlock, byFeedback, nUnused, key, src, dest, count, wholeBlocks);
}

}  // namespace

void TdesCfbInit(TdesCfbContext* context, const unsigned char* key) {
  TdesExpandKey(key, context->wSubKey);
  std::memset(context->byFeedback, 0, sizeof context->byFeedback);
  context->nUnused = 0;
}

void TdesCfbSync(TdesCfbContext* context) {
  const int32_t unused = context->nUnused;
  if (unused == 0) return;
  unsigned char realigned[kBlockSize];
  std::memcpy(realigned, context->byPrevBlock + kBlockSize - unused, unused);
  std::memcpy(realigned + unused, context->byFeedback, kBlockSize - unused);
  std::memcpy(context->byFeedback, realigned, kBlockSize);
  context->nUnused = 0;
}

void TdesCfbEncrypt(TdesCfbContext* context, const unsigned char* src, unsigned char* dest,
                    int32_t count) {
  CfbEncryptStream<4>(context->byPrevBlock, context->byFeedback, &context->nUnused,
                      context->wSubKey, src, dest, count);
}

void TdesCfbDecrypt(TdesCfbContext* context, const unsigned char* src, unsigned char* dest,
                    int32_t count) {
  CfbDecryptStream<4>(context->byPrevBlock, context->byFeedback, &context->nUnused,
                      context->wSubKey, src, dest, count);
}

void TDesCrypt(const unsigned char* key, const unsigned char* src, unsigned char* dest,
               int32_t count, int32_t encrypt) {
  TdesCfbContext context;
  TdesCfbInit(&context, key);
  if (encrypt != 0) {
    if (count <= 0) return;
    for (int32_t i = 0; i < count; ++i) dest[i] = static_cast<unsigned char>(src[i] ^ kTdesMaskByte);
    TdesCfbEncrypt(&context, dest, dest, count);
  } else {
    TdesCfbDecrypt(&context, src, dest, count);
    for (int32_t i = 0; i < count; ++i) dest[i] = static_cast<unsigned char>(dest[i] ^ kTdesMaskByte);
  }
}

namespace TdesDetail {

template <int kRounds>
void ExpandKey(const unsigned char* userkey, uint16_t* EK) {
  TdesExpandKey<kRounds>(userkey, EK);
}

template <int kRounds>
void EncryptBlock(const unsigned char* inbuf, unsigned char* outbuf, const uint16_t* key) {
  TdesCipher<kRounds>(inbuf, outbuf, key);
}

template <int kRounds>
void EncryptBlocks(const unsigned char* inbuf, unsigned char* outbuf, int32_t nBlocks,
                   const uint16_t* key) {
  int32_t b = 0;
  for (; b + kLanes <= nBlocks; b += kLanes) {
    Block lanes[kLanes];
    for (int l = 0; l < kLanes; ++l) lanes[l] = ReadBlock(inbuf + (b + l) * kBlockSize);
    CipherLanes<kRounds, kLanes>(lanes, key);
    for (int l = 0; l < kLanes; ++l) WriteBlock(outbuf + (b + l) * kBlockSize, lanes[l]);
  }
  for (; b < nBlocks; ++b) {
    WriteBlock(outbuf + b * kBlockSize, CipherBlock<kRounds>(ReadBlock(inbuf + b * kBlockSize), key));
  }
}

template <int kRounds>
void CfbEncrypt(unsigned char* byPrevBlock, unsigned char* byFeedback, int32_t* nUnused,
                const uint16_t* key, const unsigned char* src, unsigned char* dest,
                int32_t count) {
  CfbEncryptStream<kRounds>(byPrevBlock, byFeedback, nUnused, key, src, dest, count);
}

template <int kRounds>
void CfbDecrypt(unsigned char* byPrevBlock, unsigned char* byFeedback, int32_t* nUnused,
                const uint16_t* key, const unsigned char* src, unsigned char* dest,
                int32_t count) {
  CfbDecryptStream<kRounds>(byPrevBlock, byFeedback, nUnused, key, src, dest, count);
}

template void ExpandKey<4>(const unsigned char*, uint16_t*);
template void ExpandKey<8>(const unsigned char*, uint16_t*);
template void EncryptBlock<4>(const unsigned char*, unsigned char*, const uint16_t*);
template void EncryptBlock<8>(const unsigned char*, unsigned char*, const uint16_t*);
template void EncryptBlocks<4>(const unsigned char*, unsigned char*, int32_t, const uint16_t*);
template void EncryptBlocks<8>(const unsigned char*, unsigned char*, int32_t, const uint16_t*);
template void CfbEncrypt<4>(unsigned char*, unsigned char*, int32_t*, const uint16_t*,
                            const unsigned char*, unsigned char*, int32_t);
template void CfbEncrypt<8>(unsigned char*, unsigned char*, int32_t*, const uint16_t*,
                            const unsigned char*, unsigned char*, int32_t);
template void CfbDecrypt<4>(unsigned char*, unsigned char*, int32_t*, const uint16_t*,
                            const unsigned char*, unsigned char*, int32_t);
template void CfbDecrypt<8>(unsigned char*, unsigned char*, int32_t*, const uint16_t*,
                            const unsigned char*, unsigned char*, int32_t);

}  // namespace TdesDetail

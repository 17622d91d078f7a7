#include "foundation/comment_cipher.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Every block function below takes its round count as a template parameter so
// that one body serves the 4-round cipher of the comments and, in the tests,
// IDEA's full 8 rounds. The stream functions carry it through for the same
// reason.

namespace {

constexpr int kBlockSize = 8;

// Whole blocks that deciphering enciphers side by side in scalar lanes, after
// the groups of eight that SSE2 registers take (or wherever SSE2 is missing).
// Their keystream blocks depend only on ciphertext already read, so the rounds
// of several blocks can overlap in the processor; four lanes hide most of the
// multiplier latency without running out of registers.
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
// that compilers keep the non-zero path straight (a word of 0 turns up once
// in 65536 on average), and the borrow of lo - hi is taken from the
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

// The words of several blocks at once: lane l holds the word of block l.
template <int nLanes>
struct LaneWords {
  uint16_t lane[nLanes];
};

template <int nLanes>
[[gnu::always_inline]] inline LaneWords<nLanes> operator^(const LaneWords<nLanes>& a,
                                                          const LaneWords<nLanes>& b) {
  LaneWords<nLanes> r;
  for (int l = 0; l < nLanes; ++l) r.lane[l] = static_cast<uint16_t>(a.lane[l] ^ b.lane[l]);
  return r;
}

template <int nLanes>
[[gnu::always_inline]] inline LaneWords<nLanes> operator+(const LaneWords<nLanes>& a,
                                                          const LaneWords<nLanes>& b) {
  LaneWords<nLanes> r;
  for (int l = 0; l < nLanes; ++l) r.lane[l] = static_cast<uint16_t>(a.lane[l] + b.lane[l]);
  return r;
}

template <int nLanes>
[[gnu::always_inline]] inline LaneWords<nLanes> AddKey(const LaneWords<nLanes>& a, uint16_t k) {
  LaneWords<nLanes> r;
  for (int l = 0; l < nLanes; ++l) r.lane[l] = static_cast<uint16_t>(a.lane[l] + k);
  return r;
}

template <int nLanes>
[[gnu::always_inline]] inline LaneWords<nLanes> MulKey(const LaneWords<nLanes>& a, uint16_t k) {
  LaneWords<nLanes> r;
  for (int l = 0; l < nLanes; ++l) r.lane[l] = MulMod65537(a.lane[l], k);
  return r;
}

// The block function, written once for any number of rounds and any kind of
// words (one block, several blocks in lanes, a vector register): w holds the
// four words, first word first, and is enciphered in place under key, the
// subkeys in the order of use in whatever form the words take them. Each step
// runs across all lanes before the next, so the lanes' dependency chains
// interleave.
template <int kRounds, typename Words, typename KeyWord>
[[gnu::always_inline]] inline void CipherWords(Words (&w)[4], const KeyWord* key) {
  for (int round = 0; round < kRounds; ++round, key += 6) {
    const Words x1 = MulKey(w[0], key[0]);
    const Words x2 = AddKey(w[1], key[1]);
    const Words x3 = AddKey(w[2], key[2]);
    const Words x4 = MulKey(w[3], key[3]);
    const Words t0 = MulKey(x1 ^ x3, key[4]);
    const Words t1 = MulKey(t0 + (x2 ^ x4), key[5]);
    const Words t2 = t0 + t1;
    w[0] = x1 ^ t1;
    w[1] = x3 ^ t1;  // the middle words change places
    w[2] = x2 ^ t2;
    w[3] = x4 ^ t2;
  }
  // The output transformation takes the middle words crosswise, which undoes
  // the exchange of the last round.
  const Words y1 = MulKey(w[0], key[0]);
  const Words y2 = AddKey(w[2], key[1]);
  const Words y3 = AddKey(w[1], key[2]);
  const Words y4 = MulKey(w[3], key[3]);
  w[0] = y1;
  w[1] = y2;
  w[2] = y3;
  w[3] = y4;
}

// Enciphers nLanes independent blocks, held in locals throughout.
template <int kRounds, int nLanes>
[[gnu::always_inline]] inline void CipherBlocks(Block (&blocks)[nLanes], const uint16_t* key) {
  LaneWords<nLanes> w[4];
  for (int j = 0; j < 4; ++j) {
    for (int l = 0; l < nLanes; ++l) w[j].lane[l] = blocks[l].w[j];
  }
  CipherWords<kRounds>(w, key);
  for (int j = 0; j < 4; ++j) {
    for (int l = 0; l < nLanes; ++l) blocks[l].w[j] = w[j].lane[l];
  }
}

template <int kRounds>
[[gnu::always_inline]] inline Block CipherBlock(const Block& in, const uint16_t* key) {
  Block blocks[1] = {in};
  CipherBlocks<kRounds, 1>(blocks, key);
  return blocks[0];
}

#if defined(__SSE2__)

// Eight blocks' words in the 16-bit lanes of one SSE2 register. Every x86-64
// processor has SSE2; deciphering, whose keystream blocks are independent,
// runs eight blocks per register through the same CipherWords.
struct SseWords {
  __m128i v;
};

constexpr int kSseLanes = 8;

[[gnu::always_inline]] inline SseWords operator^(SseWords a, SseWords b) {
  return {_mm_xor_si128(a.v, b.v)};
}
[[gnu::always_inline]] inline SseWords operator+(SseWords a, SseWords b) {
  return {_mm_add_epi16(a.v, b.v)};
}
[[gnu::always_inline]] inline SseWords AddKey(SseWords a, SseWords k) { return a + k; }

// MulMod65537 in each lane, without branches: the borrow of lo - hi is where
// hi - lo saturates to non-zero, and a product of 0 (lo and hi both 0) is
// where an operand is 0 and the result 1 - a - b.
[[gnu::always_inline]] inline SseWords MulKey(SseWords a, SseWords b) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi16(1);
  const __m128i lo = _mm_mullo_epi16(a.v, b.v);
  const __m128i hi = _mm_mulhi_epu16(a.v, b.v);
  // noBorrow is all ones where lo >= hi; lo - hi + 1 + noBorrow adds 1 just
  // where lo < hi.
  const __m128i noBorrow = _mm_cmpeq_epi16(_mm_subs_epu16(hi, lo), zero);
  const __m128i product = _mm_add_epi16(_mm_add_epi16(_mm_sub_epi16(lo, hi), one), noBorrow);
  const __m128i zeroProduct = _mm_cmpeq_epi16(_mm_or_si128(lo, hi), zero);
  const __m128i zeroOperand = _mm_sub_epi16(_mm_sub_epi16(one, a.v), b.v);
  return {_mm_or_si128(_mm_and_si128(zeroProduct, zeroOperand),
                       _mm_andnot_si128(zeroProduct, product))};
}

// The subkeys, each in all lanes of a register, made once per run of blocks.
template <int kRounds>
struct SseSubKeys {
  explicit SseSubKeys(const uint16_t* key) {
    for (int i = 0; i < TdesDetail::kSubKeyCount<kRounds>; ++i) {
      words[i].v = _mm_set1_epi16(static_cast<short>(key[i]));
    }
  }
  SseWords words[TdesDetail::kSubKeyCount<kRounds>];
};

// Swaps the bytes of each 16-bit lane: big-endian words to host words and
// back.
[[gnu::always_inline]] inline __m128i SwapBytes16(__m128i x) {
  return _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
}

// Enciphers eight blocks given as their bytes, two blocks per register
// (blocks 2i and 2i + 1 in pairs[i]), in place.
template <int kRounds>
[[gnu::always_inline]] inline void CipherBlocksSse(__m128i (&pairs)[4],
                                                   const SseSubKeys<kRounds>& key) {
  // Block b, word j is lane j + 4 (b % 2) of pairs[b / 2]; three rounds of
  // unpacking bring word j of every block into w[j], block b in lane b.
  const __m128i a = SwapBytes16(pairs[0]);
  const __m128i b = SwapBytes16(pairs[1]);
  const __m128i c = SwapBytes16(pairs[2]);
  const __m128i d = SwapBytes16(pairs[3]);
  const __m128i ab0 = _mm_unpacklo_epi16(a, b);  // 0.0 2.0 0.1 2.1 0.2 2.2 0.3 2.3
  const __m128i ab1 = _mm_unpackhi_epi16(a, b);  // 1.0 3.0 1.1 3.1 1.2 3.2 1.3 3.3
  const __m128i cd0 = _mm_unpacklo_epi16(c, d);
  const __m128i cd1 = _mm_unpackhi_epi16(c, d);
  const __m128i ab01 = _mm_unpacklo_epi16(ab0, ab1);  // 0.0 1.0 2.0 3.0 0.1 1.1 2.1 3.1
  const __m128i ab23 = _mm_unpackhi_epi16(ab0, ab1);  // 0.2 1.2 2.2 3.2 0.3 1.3 2.3 3.3
  const __m128i cd01 = _mm_unpacklo_epi16(cd0, cd1);
  const __m128i cd23 = _mm_unpackhi_epi16(cd0, cd1);
  SseWords w[4] = {{_mm_unpacklo_epi64(ab01, cd01)}, {_mm_unpackhi_epi64(ab01, cd01)},
                   {_mm_unpacklo_epi64(ab23, cd23)}, {_mm_unpackhi_epi64(ab23, cd23)}};
  CipherWords<kRounds>(w, key.words);
  // And back: pairs of words, then pairs of pairs, give whole blocks.
  const __m128i w01lo = _mm_unpacklo_epi16(w[0].v, w[1].v);  // 0.0 0.1 1.0 1.1 2.0 2.1 3.0 3.1
  const __m128i w01hi = _mm_unpackhi_epi16(w[0].v, w[1].v);  // blocks 4 to 7
  const __m128i w23lo = _mm_unpacklo_epi16(w[2].v, w[3].v);  // 0.2 0.3 1.2 1.3 2.2 2.3 3.2 3.3
  const __m128i w23hi = _mm_unpackhi_epi16(w[2].v, w[3].v);
  pairs[0] = SwapBytes16(_mm_unpacklo_epi32(w01lo, w23lo));
  pairs[1] = SwapBytes16(_mm_unpackhi_epi32(w01lo, w23lo));
  pairs[2] = SwapBytes16(_mm_unpacklo_epi32(w01hi, w23hi));
  pairs[3] = SwapBytes16(_mm_unpackhi_epi32(w01hi, w23hi));
}

// Two blocks' bytes to and from a register, in memory order.
[[gnu::always_inline]] inline __m128i Load16(const unsigned char* p) {
  __m128i x;
  std::memcpy(&x, p, sizeof x);
  return x;
}
[[gnu::always_inline]] inline void Store16(unsigned char* p, __m128i x) {
  std::memcpy(p, &x, sizeof x);
}

#endif  // defined(__SSE2__)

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
  // register for the first), all of it already read, so groups of blocks are
  // enciphered together: eight per register where SSE2 is at hand, then
  // kLanes in scalar lanes, then one at a time. Every ciphertext block of a
  // group is read before any text of it is written, which keeps in-place calls
  // right.
  auto wholeBlocks = [key](const unsigned char* in, unsigned char* out, int32_t nBlocks,
                           Block& previous, Block& feedback) {
    int32_t b = 0;
#if defined(__SSE2__)
    if (nBlocks >= kSseLanes) {
      const SseSubKeys<kRounds> sseKey(key);
      unsigned char bytes[16] = {};
      WriteBlock(bytes, feedback);
      __m128i last = Load16(bytes);  // the last ciphertext block, in the low half
      __m128i cipher67 = last;
      for (; b + kSseLanes <= nBlocks; b += kSseLanes, in += kSseLanes * kBlockSize,
                                      out += kSseLanes * kBlockSize) {
        const __m128i cipher01 = Load16(in);
        const __m128i cipher23 = Load16(in + 16);
        const __m128i cipher45 = Load16(in + 32);
        cipher67 = Load16(in + 48);
        __m128i keystream[4] = {_mm_unpacklo_epi64(last, cipher01), Load16(in + 8),
                                Load16(in + 24), Load16(in + 40)};
        CipherBlocksSse<kRounds>(keystream, sseKey);
        Store16(out, _mm_xor_si128(keystream[0], cipher01));
        Store16(out + 16, _mm_xor_si128(keystream[1], cipher23));
        Store16(out + 32, _mm_xor_si128(keystream[2], cipher45));
        Store16(out + 48, _mm_xor_si128(keystream[3], cipher67));
        last = _mm_unpackhi_epi64(cipher67, cipher67);
      }
      Store16(bytes, _mm_unpacklo_epi64(cipher67, last));
      previous = ReadBlock(bytes);
      feedback = ReadBlock(bytes + kBlockSize);
    }
#endif
    for (; b + kLanes <= nBlocks; b += kLanes, in += kLanes * kBlockSize,
                                  out += kLanes * kBlockSize) {
      Block cipher[kLanes];
      for (int l = 0; l < kLanes; ++l) cipher[l] = ReadBlock(in + l * kBlockSize);
      Block keystream[kLanes];
      keystream[0] = feedback;
      for (int l = 1; l < kLanes; ++l) keystream[l] = cipher[l - 1];
      CipherBlocks<kRounds, kLanes>(keystream, key);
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
  // The same groups as deciphering, so that the tests reach every path.
  int32_t b = 0;
#if defined(__SSE2__)
  if (nBlocks >= kSseLanes) {
    const SseSubKeys<kRounds> sseKey(key);
    for (; b + kSseLanes <= nBlocks; b += kSseLanes) {
      const unsigned char* in = inbuf + b * kBlockSize;
      __m128i pairs[4] = {Load16(in), Load16(in + 16), Load16(in + 32), Load16(in + 48)};
      CipherBlocksSse<kRounds>(pairs, sseKey);
      for (int i = 0; i < 4; ++i) Store16(outbuf + b * kBlockSize + 16 * i, pairs[i]);
    }
  }
#endif
  for (; b + kLanes <= nBlocks; b += kLanes) {
    Block lanes[kLanes];
    for (int l = 0; l < kLanes; ++l) lanes[l] = ReadBlock(inbuf + (b + l) * kBlockSize);
    CipherBlocks<kRounds, kLanes>(lanes, key);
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

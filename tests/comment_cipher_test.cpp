/*
 * Checks the comment cipher in three layers: the block function with its key schedule, then the
 * stream built on it, then the one-call form built on the stream. At 8 rounds libgcrypt supplies
 * the expected bytes; at 4 rounds a textbook cipher does, which is itself held to libgcrypt at 8.
 * The stream model borrows the library's own block function, so an error inside a block shows up
 * in the block tests and not in the comparison with that model. Tests that draw random data seed
 * their own generator with a constant, so a failing trial comes back with the same number and data
 * on the next run.
 */
#include "foundation/comment_cipher.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;
using Key = std::array<unsigned char, 16>;

constexpr int kFullRounds = 8;
constexpr int kCommentRounds = 4;
// A round uses six subkeys and the closing step four more, so 8 rounds need 6 * 8 + 4 = 52 and 4
// rounds need 6 * 4 + 4 = 28. ReferenceIdea indexes its key by the same layout.
constexpr int kFullSubKeys = TdesDetail::kSubKeyCount<kFullRounds>;
constexpr int kCommentSubKeys = TdesDetail::kSubKeyCount<kCommentRounds>;
static_assert(kFullSubKeys == 52 && kCommentSubKeys == 28);

// Takes one draw per byte and keeps its low eight bits. The generator is passed by reference so
// that calls continue one sequence; adding or reordering a draw therefore changes the data of
// every later trial in that test.
Bytes RandomBytes(std::mt19937& random, size_t size) {
  Bytes bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

Key RandomKey(std::mt19937& random) {
  Key key;
  for (unsigned char& b : key) b = static_cast<unsigned char>(random());
  return key;
}

// libgcrypt's IDEA, an implementation independent of ours, in the given mode
// with a zero vector.
class GcryptIdea {
 public:
  GcryptIdea(const Key& key, int mode) {
    // The local static runs its lambda once, however many peers the trials construct, and before
    // the first cipher is opened, because libgcrypt wants its version check and initialisation
    // done ahead of other calls.
    static const bool kInitialised = [] {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
      return true;
    }();
    (void)kInitialised;
    const unsigned char zeroIv[8] = {};
    // The && chain stops at the first failure, so no key is set on a handle that did not open. ECB
    // takes no vector and skips the last step; CFB gets eight zero bytes, the register the
    // library's stream also starts from.
    ok_ = gcry_cipher_open(&handle_, GCRY_CIPHER_IDEA, mode, 0) == 0 &&
          gcry_cipher_setkey(handle_, key.data(), key.size()) == 0 &&
          (mode == GCRY_CIPHER_MODE_ECB || gcry_cipher_setiv(handle_, zeroIv, sizeof zeroIv) == 0);
  }
  ~GcryptIdea() { gcry_cipher_close(handle_); }
  // The object owns its handle; a copy would make two destructors close the same one.
  GcryptIdea(const GcryptIdea&) = delete;
  GcryptIdea& operator=(const GcryptIdea&) = delete;

  bool ok() const { return ok_; }

  // In CFB mode the handle carries its register from call to call, so the tests build a new peer
  // for each text and direction. A failure clears ok_, which nothing sets again, so ok() can be
  // tested after the call as well as before it.
  Bytes Encrypt(const Bytes& in) {
    Bytes out(in.size());
    if (gcry_cipher_encrypt(handle_, out.data(), out.size(), in.data(), in.size()) != 0) ok_ = false;
    return out;
  }
  // Used for CFB alone; the block tests need no inverse, since CFB runs the block function
  // forwards in both directions.
  Bytes Decrypt(const Bytes& in) {
    Bytes out(in.size());
    if (gcry_cipher_decrypt(handle_, out.data(), out.size(), in.data(), in.size()) != 0) ok_ = false;
    return out;
  }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
  bool ok_ = false;
};

// A textbook IDEA with any number of rounds, written apart from the library:
// the multiplication takes 0 as 65536 and reduces by division.
uint16_t ReferenceMul(uint16_t a, uint16_t b) {
  // The product needs 64 bits: 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits. With a = 0
  // and b = 2 the product is 131072, and 131072 % 65537 gives 65535.
  const uint64_t x = a == 0 ? 65536 : a;
  const uint64_t y = b == 0 ? 65536 : b;
  return static_cast<uint16_t>(x * y % 65537);  // 65536 is stored as 0
}

// Enciphers one 8-byte block. The caller passes 6 * rounds + 4 subkeys; the round count affects
// nothing but how far the loop runs and where the four closing subkeys start.
Bytes ReferenceIdea(int rounds, const uint16_t* key, const unsigned char* in) {
  uint16_t x[4];
  // Words are read high byte first, so the bytes 0x12 0x34 become 0x1234; the loop at the end
  // writes them back in the same order.
  for (int i = 0; i < 4; ++i) x[i] = static_cast<uint16_t>(in[2 * i] << 8 | in[2 * i + 1]);
  for (int r = 0; r < rounds; ++r) {
    const uint16_t* k = key + 6 * r;
    const uint16_t a = ReferenceMul(x[0], k[0]);
    const uint16_t b = static_cast<uint16_t>(x[1] + k[1]);
    const uint16_t c = static_cast<uint16_t>(x[2] + k[2]);
    const uint16_t d = ReferenceMul(x[3], k[3]);
    // The second half of a round mixes the two differences a ^ c and b ^ d into f and g. Each of
    // these is then XORed into two of the four words.
    const uint16_t e = ReferenceMul(a ^ c, k[4]);
    const uint16_t f = ReferenceMul(static_cast<uint16_t>(e + (b ^ d)), k[5]);
    const uint16_t g = static_cast<uint16_t>(e + f);
    x[0] = a ^ f;
    // The middle words change places here: the new x[1] comes from c and the new x[2] from b.
    x[1] = c ^ f;
    x[2] = b ^ g;
    x[3] = d ^ g;
  }
  const uint16_t* k = key + 6 * rounds;
  // The closing step reads x[2] before x[1], which undoes the exchange made by the last round.
  // Without that the second and third output words would be swapped.
  const uint16_t y[4] = {ReferenceMul(x[0], k[0]), static_cast<uint16_t>(x[2] + k[1]),
                         static_cast<uint16_t>(x[1] + k[2]), ReferenceMul(x[3], k[3])};
  Bytes out(8);
  for (int i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<unsigned char>(y[i] >> 8);
    out[2 * i + 1] = static_cast<unsigned char>(y[i]);
  }
  return out;
}

// Sizes the vector by the round count, 28 or 52 words, so that ExpandKey has room for everything
// it writes for that count.
template <int kRounds>
std::vector<uint16_t> SubKeys(const Key& key) {
  std::vector<uint16_t> subKeys(TdesDetail::kSubKeyCount<kRounds>);
  TdesDetail::ExpandKey<kRounds>(key.data(), subKeys.data());
  return subKeys;
}

template <int kRounds>
Bytes EncryptBlock(const std::vector<uint16_t>& subKeys, const unsigned char* in) {
  Bytes out(8);
  TdesDetail::EncryptBlock<kRounds>(in, out.data(), subKeys.data());
  return out;
}

// --- The block function and the key schedule --------------------------------

TEST(CommentCipherBlock, FullRoundsGiveThePublishedIdeaVector) {
  // As big-endian words the key is 1 to 8 and the text 0, 1, 2, 3, so a mistake in byte order
  // changes the result. The leading 0 also sends the first multiplication through its 65536 case:
  // 65536 * 1 stays 65536 and is stored as 0.
  const Key key = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
  const unsigned char text[8] = {0, 0, 0, 1, 0, 2, 0, 3};
  const Bytes expected = {0x11, 0xFB, 0xED, 0x2B, 0x01, 0x98, 0x6D, 0xE5};
  EXPECT_EQ(EncryptBlock<kFullRounds>(SubKeys<kFullRounds>(key), text), expected);
}

TEST(CommentCipherBlock, ScheduleOfThePublishedKeyIsIdeas) {
  // IDEA's first 28 subkeys for the key 0001 0002 ... 0008.
  const Key key = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8};
  // The first eight subkeys are the key's own words; each further group of eight comes from the
  // key rotated left by another 25 bits. The ninth is thus the second key word moved up by nine
  // bits, 2 << 9 = 0x0400, and the sixteenth wraps round to the first word, 1 << 9 = 0x0200.
  // Twenty-eight subkeys are three such groups and half of a fourth.
  const std::vector<uint16_t> expected = {
      0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008,
      0x0400, 0x0600, 0x0800, 0x0A00, 0x0C00, 0x0E00, 0x1000, 0x0200,
      0x0010, 0x0014, 0x0018, 0x001C, 0x0020, 0x0004, 0x0008, 0x000C,
      0x2800, 0x3000, 0x3800, 0x4000};
  EXPECT_EQ(SubKeys<kCommentRounds>(key), expected);
}

TEST(CommentCipherBlock, FullRoundsMatchLibgcryptOnRandomKeysAndBlocks) {
  std::mt19937 random(1);
  // Trials 0, 41, 82, 123 and 164 have an empty text, so a block count of 0 is exercised too.
  for (int trial = 0; trial < 200; ++trial) {
    const Key key = RandomKey(random);
    // Up to 40 blocks covers several groups of every size that runs blocks
    // side by side, and every tail.
    const Bytes text = RandomBytes(random, 8 * (trial % 41));
    GcryptIdea peer(key, GCRY_CIPHER_MODE_ECB);
    ASSERT_TRUE(peer.ok());
    const Bytes expected = peer.Encrypt(text);
    // Asked again after the call, because a failed Encrypt still returns a buffer of the right
    // size that would otherwise be taken as the expected bytes.
    ASSERT_TRUE(peer.ok());

    const std::vector<uint16_t> subKeys = SubKeys<kFullRounds>(key);
    Bytes blocks(text.size());
    // The count is in blocks of 8 bytes, not in bytes.
    TdesDetail::EncryptBlocks<kFullRounds>(text.data(), blocks.data(),
                                          static_cast<int32_t>(text.size() / 8), subKeys.data());
    EXPECT_EQ(blocks, expected) << "trial " << trial;
    // Source and destination are the same buffer here, so a group of blocks has to be read before
    // any of it is overwritten.
    Bytes inPlace = text;
    TdesDetail::EncryptBlocks<kFullRounds>(inPlace.data(), inPlace.data(),
                                          static_cast<int32_t>(text.size() / 8), subKeys.data());
    EXPECT_EQ(inPlace, expected) << "trial " << trial;
    // ECB blocks do not depend on each other, so each one enciphered alone, also in place, must
    // equal its 8 bytes of the long result.
    for (size_t at = 0; at < text.size(); at += 8) {
      Bytes one(text.begin() + at, text.begin() + at + 8);
      TdesDetail::EncryptBlock<kFullRounds>(one.data(), one.data(), subKeys.data());
      EXPECT_TRUE(std::equal(one.begin(), one.end(), expected.begin() + at)) << trial << " " << at;
    }
  }
}

TEST(CommentCipherBlock, CommentSubkeysAreTheFirstOfIdeasSchedule) {
  std::mt19937 random(2);
  for (int trial = 0; trial < 200; ++trial) {
    const Key key = RandomKey(random);
    // The round count decides how many subkeys are made, not their values: the 28 of the short
    // cipher are a prefix of the 52. This ties the 4-round schedule to the 8-round one that
    // libgcrypt confirms.
    const std::vector<uint16_t> full = SubKeys<kFullRounds>(key);
    EXPECT_EQ(SubKeys<kCommentRounds>(key),
              std::vector<uint16_t>(full.begin(), full.begin() + kCommentSubKeys));
  }
}

// The text must be a whole number of blocks: size / 8 rounds down, and bytes after the last whole
// block would stay 0 in the result.
template <int kRounds>
Bytes EncryptBlocks(const std::vector<uint16_t>& subKeys, const Bytes& text) {
  Bytes out(text.size());
  TdesDetail::EncryptBlocks<kRounds>(text.data(), out.data(), static_cast<int32_t>(text.size() / 8),
                                     subKeys.data());
  return out;
}

// Runs the blocks one by one with nothing carried over, the plain counterpart of the library's
// grouped EncryptBlocks.
Bytes ReferenceIdeaBlocks(int rounds, const std::vector<uint16_t>& subKeys, const Bytes& text) {
  Bytes out;
  for (size_t at = 0; at < text.size(); at += 8) {
    const Bytes block = ReferenceIdea(rounds, subKeys.data(), text.data() + at);
    out.insert(out.end(), block.begin(), block.end());
  }
  return out;
}

// Zero words and zero subkeys stand for 65536 in the multiplication: a word of
// 0 times a subkey of 0 is 1, a word of 0 times a subkey s is 1 - s. The zero
// key makes every subkey 0; the blocks hold words of 0 and 0xFFFF (65536 - 1)
// in every position. Thirteen blocks pass through every way of running
// blocks: side by side in a register, in scalar lanes and alone.
TEST(CommentCipherBlock, ZeroOperandsOfTheMultiplicationMatchIdea) {
  std::mt19937 random(3);
  Key sparseKey{};  // subkeys mostly 0, a few not
  // These two bytes make the first key word 0x0001 and the sixth 0x8000 and leave the other six 0,
  // so zero and non-zero subkeys meet within one round.
  sparseKey[1] = 0x01;
  sparseKey[10] = 0x80;
  const Key keys[] = {Key{}, sparseKey, RandomKey(random)};
  const Bytes patterns[] = {Bytes(8, 0), Bytes{0, 0, 0xFF, 0xFF, 0, 0, 0x12, 0x34},
                            Bytes{0xFF, 0xFF, 0, 0, 0x80, 0x01, 0, 0}, RandomBytes(random, 8)};
  Bytes text;
  // The four patterns repeat in turn, so neighbouring blocks differ and a mix-up between blocks
  // that run side by side would show.
  for (int i = 0; i < 13; ++i) text.insert(text.end(), patterns[i % 4].begin(), patterns[i % 4].end());
  for (const Key& key : keys) {
    GcryptIdea peer(key, GCRY_CIPHER_MODE_ECB);
    ASSERT_TRUE(peer.ok());
    const Bytes expected = peer.Encrypt(text);
    EXPECT_EQ(EncryptBlocks<kFullRounds>(SubKeys<kFullRounds>(key), text), expected);
    EXPECT_EQ(EncryptBlock<kFullRounds>(SubKeys<kFullRounds>(key), text.data()),
              Bytes(expected.begin(), expected.begin() + 8));
    const std::vector<uint16_t> subKeys = SubKeys<kCommentRounds>(key);
    // libgcrypt's IDEA runs 8 rounds only, so the expected bytes at 4 rounds come from the
    // textbook cipher.
    const Bytes expectedShort = ReferenceIdeaBlocks(kCommentRounds, subKeys, text);
    EXPECT_EQ(EncryptBlocks<kCommentRounds>(subKeys, text), expectedShort);
    EXPECT_EQ(EncryptBlock<kCommentRounds>(subKeys, text.data()),
              Bytes(expectedShort.begin(), expectedShort.begin() + 8));
  }
}

TEST(CommentCipherBlock, CommentRoundsMatchATextbookCipherOnRandomKeysAndBlocks) {
  std::mt19937 random(4);
  for (int trial = 0; trial < 200; ++trial) {
    const Key key = RandomKey(random);
    // One to 40 blocks, never none: the single-block check below reads the first 8 bytes of both
    // the text and the expected result.
    const Bytes text = RandomBytes(random, 8 * (1 + trial % 40));
    const std::vector<uint16_t> subKeys = SubKeys<kCommentRounds>(key);
    const Bytes expected = ReferenceIdeaBlocks(kCommentRounds, subKeys, text);
    EXPECT_EQ(EncryptBlocks<kCommentRounds>(subKeys, text), expected) << "trial " << trial;
    EXPECT_EQ(EncryptBlock<kCommentRounds>(subKeys, text.data()),
              Bytes(expected.begin(), expected.begin() + 8));
    // Fifty trials are enough to pass through all 40 lengths once, and the first ten twice.
    if (trial < 50) {
      // The textbook cipher is itself checked against libgcrypt at 8 rounds.
      GcryptIdea peer(key, GCRY_CIPHER_MODE_ECB);
      ASSERT_TRUE(peer.ok());
      EXPECT_EQ(ReferenceIdeaBlocks(kFullRounds, SubKeys<kFullRounds>(key), text), peer.Encrypt(text));
    }
  }
}

// --- The stream ---------------------------------------------------------------

// A byte-at-a-time model of the stream on top of the 4-round block function:
// the register, the position of the next keystream byte and the register as
// it was before its last encryption.
class StreamModel {
 public:
  explicit StreamModel(const Key& key) : subKeys_(SubKeys<kCommentRounds>(key)) {}

  // Each input byte is read before its output is stored, so src and dest may be the same buffer.
  void Run(const unsigned char* src, unsigned char* dest, size_t count, bool encipher) {
    for (size_t i = 0; i < count; ++i) {
      // A block is made when a byte needs it, not when the register fills up. After exactly eight
      // bytes the position is therefore 8, nothing is left over, and the register holds plain
      // ciphertext.
      if (position_ == 8) {
        // Saved first, because the encryption below overwrites the register in place.
        previous_ = register_;
        madeBlock_ = true;
        TdesDetail::EncryptBlock<kCommentRounds>(register_.data(), register_.data(), subKeys_.data());
        position_ = 0;
      }
      const unsigned char in = src[i];
      const unsigned char out = in ^ register_[position_];
      dest[i] = out;
      // The ciphertext byte takes the place of the keystream byte just used: the output when
      // enciphering, the input when deciphering. Both directions thus hold the same register, and
      // after eight bytes it is the last ciphertext block, ready to be encrypted for the next
      // keystream.
      register_[position_++] = encipher ? out : in;
    }
  }

  // Compares the model with a context, byPrevBlock only once a block was made.
  void ExpectSameState(const TdesCfbContext& context) const {
    // The context counts keystream bytes left, the model bytes used: after three bytes the
    // position is 3 and nUnused must be 5. The register then holds three ciphertext bytes followed
    // by five keystream bytes, and all eight are compared.
    EXPECT_EQ(context.nUnused, 8 - position_);
    EXPECT_EQ(0, std::memcmp(context.byFeedback, register_.data(), 8));
    if (madeBlock_) {
      EXPECT_EQ(0, std::memcmp(context.byPrevBlock, previous_.data(), 8));
    }
  }

 private:
  std::vector<uint16_t> subKeys_;
  std::array<unsigned char, 8> register_{};
  std::array<unsigned char, 8> previous_{};
  bool madeBlock_ = false;
  int position_ = 8;  // an exhausted register: the first byte makes a block
};

// Cuts [0, size) into random pieces, with empty pieces and pieces that end
// exactly on the keystream left.
std::vector<size_t> RandomCuts(std::mt19937& random, size_t size) {
  std::vector<size_t> pieces;
  size_t left = size;
  while (left > 0) {
    // Long pieces reach the groups of blocks that deciphering runs together.
    const size_t kind = random() % 5;
    // About one piece in five is empty, one has up to 8 bytes, one up to 39, and the other two up
    // to 299. The short ones stop inside a block, the long ones span many blocks.
    size_t piece = kind == 0   ? 0
                   : kind == 1 ? random() % 9
                   : kind == 2 ? random() % 40
                               : random() % 300;
    if (piece > left) piece = left;
    pieces.push_back(piece);
    left -= piece;
  }
  return pieces;
}

TEST(CommentCipherStream, CutStreamMatchesByteModelInBothDirections) {
  std::mt19937 random(5);
  for (int trial = 0; trial < 300; ++trial) {
    const Key key = RandomKey(random);
    const Bytes text = RandomBytes(random, random() % 600);
    for (bool encipher : {true, false}) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << (encipher ? " enc" : " dec"));
      StreamModel model(key);
      // One context serves all pieces of a direction, so whatever a call leaves in it has to be
      // enough for the next call to go on in mid-block.
      TdesCfbContext context{};
      TdesCfbInit(&context, key.data());
      // One byte longer than the text and filled with a marker, so that there is a byte to inspect
      // even after the last piece.
      Bytes out(text.size() + 1, 0xEE);
      Bytes modelOut(text.size());
      size_t at = 0;
      for (size_t piece : RandomCuts(random, text.size())) {
        const int32_t count = static_cast<int32_t>(piece);
        if (encipher) {
          TdesCfbEncrypt(&context, text.data() + at, out.data() + at, count);
        } else {
          TdesCfbDecrypt(&context, text.data() + at, out.data() + at, count);
        }
        model.Run(text.data() + at, modelOut.data() + at, piece, encipher);
        at += piece;
        // at has already moved past the piece, so this is the first byte that the call should have
        // left alone; later pieces have not reached it yet.
        ASSERT_EQ(out[at], 0xEE) << "wrote past the count";
        model.ExpectSameState(context);
      }
      out.pop_back();
      EXPECT_EQ(out, modelOut);
    }
  }
}

// The stream code at IDEA's 8 rounds is CFB-64 with a zero vector: cut at
// random, it gives libgcrypt's bytes in one call, in both directions.
TEST(CommentCipherStream, FullRoundStreamMatchesLibgcryptCfb) {
  std::mt19937 random(6);
  for (int trial = 0; trial < 150; ++trial) {
    const Key key = RandomKey(random);
    const Bytes text = RandomBytes(random, random() % 1000);
    // The stream templates are called directly, with 8-round subkeys and local state, because
    // libgcrypt can confirm the chaining only at IDEA's full round count.
    const std::vector<uint16_t> subKeys = SubKeys<kFullRounds>(key);
    for (bool encipher : {true, false}) {
      GcryptIdea peer(key, GCRY_CIPHER_MODE_CFB);
      ASSERT_TRUE(peer.ok());
      const Bytes expected = encipher ? peer.Encrypt(text) : peer.Decrypt(text);
      ASSERT_TRUE(peer.ok());
      // A zero register with no keystream left is the start of a stream: the first byte encrypts
      // the register, just as CFB encrypts its zero vector.
      unsigned char previous[8] = {};
      unsigned char feedback[8] = {};
      int32_t unused = 0;
      Bytes out = text;  // in place, so the interleaved path must read before writing
      size_t at = 0;
      for (size_t piece : RandomCuts(random, text.size())) {
        auto step = encipher ? TdesDetail::CfbEncrypt<kFullRounds> : TdesDetail::CfbDecrypt<kFullRounds>;
        step(previous, feedback, &unused, subKeys.data(), out.data() + at, out.data() + at,
             static_cast<int32_t>(piece));
        at += piece;
      }
      EXPECT_EQ(out, expected) << "trial " << trial << (encipher ? " enc" : " dec");
    }
  }
}

TEST(CommentCipherStream, ThreeThenFiveBytesEqualEightInOneCall) {
  const Key key = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                   0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  const Bytes text = {'c', 'o', 'm', 'm', 'e', 'n', 't', '!'};
  for (bool encipher : {true, false}) {
    SCOPED_TRACE(encipher ? "enc" : "dec");
    const auto step = encipher ? TdesCfbEncrypt : TdesCfbDecrypt;
    // Both contexts begin as {} because they are later compared byte for byte as whole structures,
    // not field by field.
    TdesCfbContext whole{};
    TdesCfbInit(&whole, key.data());
    Bytes expected(8);
    step(&whole, text.data(), expected.data(), 8);

    TdesCfbContext split{};
    TdesCfbInit(&split, key.data());
    Bytes out(8);
    step(&split, text.data(), out.data(), 3);
    // The three bytes used up part of one 8-byte keystream block, leaving 8 - 3 = 5.
    EXPECT_EQ(split.nUnused, 5);
    unsigned char previousAfterFirst[8];
    std::memcpy(previousAfterFirst, split.byPrevBlock, 8);
    // The five bytes use up the keystream and make no block: byPrevBlock, the
    // register before the only encryption, is the zero vector still.
    step(&split, text.data() + 3, out.data() + 3, 5);
    EXPECT_EQ(split.nUnused, 0);
    EXPECT_EQ(0, std::memcmp(split.byPrevBlock, previousAfterFirst, 8));
    EXPECT_EQ(0, std::memcmp(split.byPrevBlock, Bytes(8, 0).data(), 8));
    EXPECT_EQ(out, expected);
    EXPECT_EQ(0, std::memcmp(&split, &whole, sizeof split));

    // The next byte starts a new block from the register of ciphertext.
    unsigned char registerBefore[8];
    // Copied now, since the next byte encrypts the register and then replaces its first byte with
    // ciphertext.
    std::memcpy(registerBefore, split.byFeedback, 8);
    unsigned char one = 'x';
    step(&split, &one, &one, 1);
    // One byte of the new block is used, 8 - 1 = 7 remain, and byPrevBlock has moved on to the
    // register as it was before this encryption.
    EXPECT_EQ(split.nUnused, 7);
    EXPECT_EQ(0, std::memcmp(split.byPrevBlock, registerBefore, 8));
  }
}

TEST(CommentCipherStream, ZeroOrNegativeCountChangesNothing) {
  const Key key{};
  for (bool encipher : {true, false}) {
    const auto step = encipher ? TdesCfbEncrypt : TdesCfbDecrypt;
    TdesCfbContext context{};
    TdesCfbInit(&context, key.data());
    unsigned char text[5] = {1, 2, 3, 4, 5};
    // Starts in mid-block, with five keystream bytes left, so that a wrongly handled count would
    // disturb a position and a register that are in use.
    step(&context, text, text, 3);
    const TdesCfbContext before = context;
    unsigned char dest[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // INT32_MIN is the hardest case: it cannot be negated in 32 bits, and read as unsigned it
    // would be a count of about two thousand million.
    for (int32_t count : {0, -1, -8, INT32_MIN}) {
      step(&context, text, dest, count);
      EXPECT_EQ(0, std::memcmp(&context, &before, sizeof context)) << count;
      EXPECT_EQ(dest[0], 0xAA) << count;
    }
  }
}

TEST(CommentCipherStream, SyncAfterThreeBytesKeepsTheLastEightStreamBytes) {
  const Key key = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
  TdesCfbContext context{};
  TdesCfbInit(&context, key.data());
  const unsigned char text[3] = {'a', 'b', 'c'};
  unsigned char cipher[3];
  TdesCfbEncrypt(&context, text, cipher, 3);
  TdesCfbSync(&context);
  // Before the sync the register holds the three ciphertext bytes and five unused keystream bytes.
  // The sync drops the unused ones and slides the window back over the stream: the last five bytes
  // of the zero vector, then the three of ciphertext. With nUnused at 0 the next byte makes a new
  // block from this register.
  const unsigned char expected[8] = {0, 0, 0, 0, 0, cipher[0], cipher[1], cipher[2]};
  EXPECT_EQ(0, std::memcmp(context.byFeedback, expected, 8));
  EXPECT_EQ(context.nUnused, 0);

  // With nothing left in the register, a sync changes nothing.
  const TdesCfbContext before = context;
  TdesCfbSync(&context);
  EXPECT_EQ(0, std::memcmp(&context, &before, sizeof context));
  // The other state with nothing left over is a new context, which has made no block yet.
  TdesCfbContext fresh{};
  TdesCfbInit(&fresh, key.data());
  const TdesCfbContext freshBefore = fresh;
  TdesCfbSync(&fresh);
  EXPECT_EQ(0, std::memcmp(&fresh, &freshBefore, sizeof fresh));
}

TEST(CommentCipherStream, BothEndsSyncingAtTheSamePointDecipher) {
  std::mt19937 random(7);
  for (int trial = 0; trial < 100; ++trial) {
    const Key key = RandomKey(random);
    const Bytes text = RandomBytes(random, 1 + random() % 100);
    // One list of cuts serves both ends: a sync at a different point would discard a different
    // number of keystream bytes, and the two streams would part from there on.
    std::vector<size_t> pieces = RandomCuts(random, text.size());
    TdesCfbContext sender{};
    TdesCfbContext receiver{};
    TdesCfbInit(&sender, key.data());
    TdesCfbInit(&receiver, key.data());
    Bytes cipher(text.size());
    Bytes back(text.size());
    size_t at = 0;
    for (size_t piece : pieces) {
      const int32_t count = static_cast<int32_t>(piece);
      TdesCfbEncrypt(&sender, text.data() + at, cipher.data() + at, count);
      TdesCfbDecrypt(&receiver, cipher.data() + at, back.data() + at, count);
      // Both ends sync after every piece, empty ones included. Their registers can agree because
      // each is built from ciphertext, which sender and receiver share.
      TdesCfbSync(&sender);
      TdesCfbSync(&receiver);
      EXPECT_EQ(0, std::memcmp(sender.byFeedback, receiver.byFeedback, 8));
      at += piece;
    }
    EXPECT_EQ(back, text) << "trial " << trial;
  }
}

TEST(CommentCipherStream, InPlaceEqualsTwoBuffers) {
  std::mt19937 random(8);
  for (int trial = 0; trial < 100; ++trial) {
    const Key key = RandomKey(random);
    const Bytes text = RandomBytes(random, random() % 150);
    const std::vector<size_t> pieces = RandomCuts(random, text.size());
    for (bool encipher : {true, false}) {
      const auto step = encipher ? TdesCfbEncrypt : TdesCfbDecrypt;
      TdesCfbContext apart{};
      TdesCfbContext inPlace{};
      TdesCfbInit(&apart, key.data());
      TdesCfbInit(&inPlace, key.data());
      Bytes out(text.size());
      // Starts as a copy of the text and is overwritten piece by piece, while the other context
      // reads the untouched original with the same cuts.
      Bytes same = text;
      size_t at = 0;
      for (size_t piece : pieces) {
        const int32_t count = static_cast<int32_t>(piece);
        step(&apart, text.data() + at, out.data() + at, count);
        step(&inPlace, same.data() + at, same.data() + at, count);
        at += piece;
      }
      EXPECT_EQ(same, out) << "trial " << trial;
    }
  }
}

// --- The one-call form --------------------------------------------------------

// Enciphers into a slot as the comment editor does: the text at the front of
// a zero-filled buffer longer than it, enciphered in place.
TEST(CommentCipherMessage, DecipheringUndoesEncipheringAndLeavesTheSlotTail) {
  std::mt19937 random(9);
  const Key key = RandomKey(random);
  // The lengths lie on, just below and just above block boundaries; 255 leaves a single spare byte
  // in its slot, and 65539 goes beyond what a 16-bit count could hold.
  for (size_t length : {1u, 7u, 8u, 9u, 16u, 17u, 255u, 1000u, 65539u}) {
    SCOPED_TRACE(length);
    const Bytes text = RandomBytes(random, length);
    // Rounds up to the next multiple of 256 above the length, so there is a tail to check: 255
    // gives 256, 1000 gives 1024 and 65539 gives 65792.
    Bytes slot((length / 256 + 1) * 256, 0);
    std::copy(text.begin(), text.end(), slot.begin());
    const int32_t count = static_cast<int32_t>(length);
    TDesCrypt(key.data(), slot.data(), slot.data(), count, 1);
    // A one-byte text would come out unchanged if its keystream byte happened to equal the mask.
    // The fixed seed settles that outcome, so a new seed or another order of draws can upset this
    // check.
    EXPECT_NE(Bytes(slot.begin(), slot.begin() + length), text);
    EXPECT_TRUE(std::all_of(slot.begin() + length, slot.end(), [](unsigned char b) { return b == 0; }));

    // Eight marker bytes follow the text; deciphering must stop at the count although the slot it
    // reads from goes on.
    Bytes back(length + 8, 0xFF);
    TDesCrypt(key.data(), slot.data(), back.data(), count, 0);
    EXPECT_EQ(Bytes(back.begin(), back.begin() + length), text);
    EXPECT_EQ(Bytes(back.begin() + length, back.end()), Bytes(8, 0xFF));

    // Deciphering in place, and a second encipherment, give the same again.
    Bytes again = text;
    // Each call starts a new stream from the key, so the same text gives the same bytes whatever
    // was enciphered before.
    TDesCrypt(key.data(), again.data(), again.data(), count, 1);
    EXPECT_EQ(again, Bytes(slot.begin(), slot.begin() + length));
    TDesCrypt(key.data(), again.data(), again.data(), count, 0);
    EXPECT_EQ(again, text);
  }
}

TEST(CommentCipherMessage, IsTheStreamOverTheMaskedText) {
  std::mt19937 random(10);
  for (int trial = 0; trial < 50; ++trial) {
    const Key key = RandomKey(random);
    const Bytes text = RandomBytes(random, random() % 100);
    const int32_t count = static_cast<int32_t>(text.size());
    Bytes masked = text;
    // The mask is XORed into the plaintext before the stream sees it, so deciphering has to remove
    // it after the stream, not before.
    for (unsigned char& b : masked) b ^= kTdesMaskByte;
    TdesCfbContext context{};
    TdesCfbInit(&context, key.data());
    Bytes expected(text.size());
    TdesCfbEncrypt(&context, masked.data(), expected.data(), count);

    // A separate copy is handed over, leaving text as the untouched value to compare the source
    // with afterwards.
    const Bytes source = text;
    Bytes cipher(text.size());
    TDesCrypt(key.data(), source.data(), cipher.data(), count, 1);
    EXPECT_EQ(cipher, expected);
    EXPECT_EQ(source, text) << "the source was written";
    // Any non-zero encrypt enciphers.
    Bytes other(text.size());
    TDesCrypt(key.data(), text.data(), other.data(), count, -7);
    EXPECT_EQ(other, expected);
  }
}

TEST(CommentCipherMessage, ZeroOrNegativeCountWritesNothing) {
  const Key key{};
  const unsigned char src[4] = {1, 2, 3, 4};
  for (int32_t encrypt : {1, 0}) {
    for (int32_t count : {0, -1, INT32_MIN}) {
      unsigned char dest[4] = {0xAA, 0xAA, 0xAA, 0xAA};
      TDesCrypt(key.data(), src, dest, count, encrypt);
      EXPECT_EQ(0, std::memcmp(dest, "\xAA\xAA\xAA\xAA", 4)) << encrypt << " " << count;
    }
  }
}

// Enciphered comments are stored in model files: the mask byte, the block
// function and the stream must keep giving these bytes.
TEST(CommentCipherMessage, StoredCiphertextStaysTheSame) {
  // Round-trip tests would still pass if both directions changed together; fixed bytes would not.
  // A mismatch here means that comments already stored can no longer be read, so the expected
  // bytes must not be adjusted to fit a change in the code.
  const Key key = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
  const char text[] = "Node comment: pump P-17, check seals";
  // Leaves out the closing NUL: 36 bytes, which are four whole blocks and a last one half used.
  const int32_t count = static_cast<int32_t>(sizeof text - 1);
  Bytes cipher(count);
  TDesCrypt(key.data(), reinterpret_cast<const unsigned char*>(text), cipher.data(), count, 1);
  const Bytes expected = {0x14, 0x75, 0x23, 0xFE, 0x7E, 0xFC, 0xD3, 0x8C, 0xCE, 0xF9, 0x0B, 0xA8,
                          0x3B, 0xC7, 0xCE, 0x6F, 0xA6, 0xC5, 0x3C, 0x20, 0xDD, 0x8F, 0xF3, 0x7F,
                          0x91, 0xAF, 0x09, 0xD5, 0xBF, 0x7B, 0xC2, 0xC6, 0xBB, 0x31, 0x2C, 0x16};
  EXPECT_EQ(cipher, expected);
}

}  // namespace

#include "foundation/md5.h"

#include <gtest/gtest.h>

// OpenSSL's MD5 is the independent implementation the digests are checked
// against; its low-level calls are deprecated in OpenSSL 3 but still exact.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Digest = std::array<unsigned char, 16>;

Digest OpenSslDigest(const unsigned char* data, std::size_t size) {
  Digest digest;
  MD5(data, size, digest.data());
  return digest;
}

Digest OpenSslDigest(const std::vector<unsigned char>& message) {
  return OpenSslDigest(message.data(), message.size());
}

// Md5Make into a buffer with guard bytes on both sides, so that a write outside
// the 16 digest bytes shows.
Digest MakeDigest(const unsigned char* data, uint32_t size) {
  char out[16 + 32];
  std::memset(out, 0xA5, sizeof(out));
  Md5Make(out + 16, reinterpret_cast<const char*>(data), size);
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(static_cast<unsigned char>(out[i]), 0xA5) << "byte written before the digest";
    EXPECT_EQ(static_cast<unsigned char>(out[32 + i]), 0xA5) << "byte written after the digest";
  }
  Digest digest;
  std::memcpy(digest.data(), out + 16, 16);
  return digest;
}

Digest MakeDigest(const std::vector<unsigned char>& message) {
  return MakeDigest(message.data(), static_cast<uint32_t>(message.size()));
}

// Feeds the message to MD5Update in pieces of the given sizes, then the rest.
Digest PiecewiseDigest(const std::vector<unsigned char>& message,
                       const std::vector<std::size_t>& pieces) {
  MD5Context ctx;
  MD5Init(&ctx);
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    MD5Update(&ctx, message.data() + at, static_cast<uint32_t>(piece));
    at += piece;
  }
  MD5Update(&ctx, message.data() + at, static_cast<uint32_t>(message.size() - at));
  Digest digest;
  MD5Final(digest.data(), &ctx);
  return digest;
}

std::string Hex(const Digest& digest) {
  std::string text;
  char pair[3];
  for (unsigned char byte : digest) {
    std::snprintf(pair, sizeof(pair), "%02x", byte);
    text += pair;
  }
  return text;
}

std::vector<unsigned char> Bytes(const std::string& text) {
  return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> RandomBytes(std::mt19937& random, std::size_t size) {
  std::vector<unsigned char> bytes(size);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Md5, GivesTheDigestsOfTheRfc1321TestSuite) {
  const struct {
    const char* message;
    const char* digest;
  } kSuite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456"
       "7890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : kSuite) {
    SCOPED_TRACE(c.message);
    const std::vector<unsigned char> message = Bytes(c.message);
    EXPECT_EQ(Hex(MakeDigest(message)), c.digest);
    EXPECT_EQ(Hex(PiecewiseDigest(message, {})), c.digest);
    // Byte by byte through the incremental functions as well.
    EXPECT_EQ(Hex(PiecewiseDigest(message, std::vector<std::size_t>(message.size(), 1))),
              c.digest);
  }
}

TEST(Md5, MatchesOpenSslForEveryLengthUpToFourBlocks) {
  // Covers every number of pending bytes in both the one- and two-block
  // endings, among them the boundaries 55, 56, 63, 64, 65, 119 and 120.
  std::mt19937 random(1321);
  for (std::size_t size = 0; size <= 256; ++size) {
    SCOPED_TRACE(size);
    const std::vector<unsigned char> message = RandomBytes(random, size);
    const Digest expected = OpenSslDigest(message);
    EXPECT_EQ(MakeDigest(message), expected);
    EXPECT_EQ(PiecewiseDigest(message, {}), expected);
  }
}

TEST(Md5, ReadsMessagesAtAnyAlignment) {
  std::mt19937 random(7);
  const std::vector<unsigned char> pool = RandomBytes(random, 1024 + 8);
  for (std::size_t offset = 0; offset < 8; ++offset) {
    for (uint32_t size : {3u, 64u, 100u, 1024u}) {
      SCOPED_TRACE(testing::Message() << offset << " " << size);
      const Digest expected = OpenSslDigest(pool.data() + offset, size);
      EXPECT_EQ(MakeDigest(pool.data() + offset, size), expected);
      std::vector<unsigned char> copy(pool.begin() + offset, pool.begin() + offset + size);
      // After one byte, every later whole block is read from an odd address.
      EXPECT_EQ(PiecewiseDigest(copy, {1}), expected);
    }
  }
}

TEST(Md5, DigestDoesNotDependOnHowTheMessageIsSplit) {
  std::mt19937 random(2024);
  for (int round = 0; round < 60; ++round) {
    const std::size_t size = random() % (300 * 1024);
    const std::vector<unsigned char> message = RandomBytes(random, size);
    const Digest expected = OpenSslDigest(message);
    SCOPED_TRACE(size);
    EXPECT_EQ(MakeDigest(message), expected);

    // Mostly short pieces, so that many end on or cross a block boundary, with
    // empty pieces and the odd long one among them.
    std::vector<std::size_t> pieces;
    std::size_t left = size;
    while (left != 0) {
      std::size_t piece;
      switch (random() % 8) {
        case 0: piece = 0; break;
        case 1: piece = 64 - (size - left) % 64; break;  // ends exactly on a boundary
        case 2: piece = random() % 20000; break;
        default: piece = random() % 130; break;
      }
      if (piece > left) piece = left;
      pieces.push_back(piece);
      left -= piece;
    }
    EXPECT_EQ(PiecewiseDigest(message, pieces), expected);
  }
}

TEST(Md5, BlockBoundaryPiecesGiveTheOneShotDigest) {
  std::mt19937 random(64);
  const std::vector<unsigned char> message = RandomBytes(random, 64 * 9 + 17);
  const Digest expected = OpenSslDigest(message);
  const std::vector<std::size_t> kSplits[] = {
      {64, 64, 64},        // pieces ending on boundaries
      {63, 1, 64, 65},     // one short, then completing the block
      {0, 0, 128, 0},      // empty pieces around whole blocks
      {1, 127, 200},       // filling a partial block, then more than a block
      {56, 8, 55, 9, 64},  // pending counts either side of the padding limit
      {64 * 9 + 16},       // all but the last byte
  };
  for (const auto& split : kSplits) {
    EXPECT_EQ(PiecewiseDigest(message, split), expected);
  }
}

TEST(Md5, EmptyMessageReadsNothing) {
  char hash[16];
  Md5Make(hash, nullptr, 0);
  Digest digest;
  std::memcpy(digest.data(), hash, 16);
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");

  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, nullptr, 0);
  MD5Final(digest.data(), &ctx);
  EXPECT_EQ(Hex(digest), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Md5, FinalLeavesEveryByteOfTheContextZero) {
  for (std::size_t size : {0u, 3u, 55u, 56u, 64u, 100u}) {
    MD5Context ctx;
    std::memset(&ctx, 0xCC, sizeof(ctx));
    MD5Init(&ctx);
    const std::vector<unsigned char> message(size, 'x');
    MD5Update(&ctx, message.data(), static_cast<uint32_t>(size));
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    const MD5Context zero{};
    EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof(ctx)), 0) << size;
  }
}

TEST(Md5, CountsMessageBitsInTwoWordsLowFirst) {
  MD5Context ctx;
  MD5Init(&ctx);
  EXPECT_EQ(ctx.dwBits[0], 0u);
  EXPECT_EQ(ctx.dwBits[1], 0u);
  const std::vector<unsigned char> message(1000, 'm');
  MD5Update(&ctx, message.data(), 1000);
  MD5Update(&ctx, message.data(), 7);
  EXPECT_EQ(ctx.dwBits[0], 1007u * 8);
  EXPECT_EQ(ctx.dwBits[1], 0u);

  // A carry out of the low word; the pending byte count stays at zero.
  ctx.dwBits[0] = 0xFFFFFE00;
  MD5Update(&ctx, message.data(), 64);
  EXPECT_EQ(ctx.dwBits[0], 0u);
  EXPECT_EQ(ctx.dwBits[1], 1u);
}

TEST(Md5, BitCountBeyondTwoToTheSixtyFourKeepsItsLowBits) {
  // Prime both implementations with a count just below 2^64 bits (no pending
  // bytes), then take two more blocks and a tail across the wrap.
  std::mt19937 random(99);
  const std::vector<unsigned char> message = RandomBytes(random, 150);

  MD5Context ours;
  MD5Init(&ours);
  ours.dwBits[0] = 0xFFFFFE00;
  ours.dwBits[1] = 0xFFFFFFFF;
  MD5Update(&ours, message.data(), static_cast<uint32_t>(message.size()));
  EXPECT_EQ(ours.dwBits[0], 150u * 8 - 0x200);
  EXPECT_EQ(ours.dwBits[1], 0u);
  Digest digest;
  MD5Final(digest.data(), &ours);

  MD5_CTX theirs;
  MD5_Init(&theirs);
  theirs.Nl = 0xFFFFFE00;
  theirs.Nh = 0xFFFFFFFF;
  MD5_Update(&theirs, message.data(), message.size());
  Digest expected;
  MD5_Final(expected.data(), &theirs);
  EXPECT_EQ(digest, expected);
}

TEST(Md5, TransformTakesTheBlockAsLittleEndianWords) {
  // "abc" padded to one block, read as words: the chaining values after it are
  // the digest of "abc".
  uint32_t words[16] = {0x80636261};
  words[14] = 24;
  uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  MD5Transform(state, words);
  EXPECT_EQ(state[0], 0x98500190u);
  EXPECT_EQ(state[1], 0xb04fd23cu);
  EXPECT_EQ(state[2], 0x7d3f96d6u);
  EXPECT_EQ(state[3], 0x727fe128u);
}

TEST(Md5, DigestOfAbcGivesTheStoredIds) {
  char hash[16];
  Md5Make(hash, "abc", 3);
  const auto* bytes = reinterpret_cast<const unsigned char*>(hash);
  uint32_t low = 0;
  uint64_t wide = 0;
  for (int i = 3; i >= 0; --i) low = low << 8 | bytes[i];
  for (int i = 7; i >= 0; --i) wide = wide << 8 | bytes[i];
  EXPECT_EQ(low & 0x7FFFFFFF, 0x18500190u);  // node, texture and mesh ids
  EXPECT_EQ(low, 0x98500190u);               // simplifier ids, top bit kept
  EXPECT_EQ(wide, 0xB04FD23C98500190u);      // RenderCRC
}

}  // namespace

#pragma GCC diagnostic pop

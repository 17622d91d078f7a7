// Messages longer than 2^32 bits (512 MiB), checked against OpenSSL: the high
// word of the bit count and the length field that carries it.
#include "foundation/md5.h"

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace {

using Digest = std::array<unsigned char, 16>;

constexpr uint64_t kMiB = uint64_t{1} << 20;

std::vector<unsigned char> RandomBytes(std::size_t size, uint32_t seed) {
  std::vector<unsigned char> bytes(size);
  std::mt19937 random(seed);
  for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
  return bytes;
}

TEST(Md5Large, MessageBeyondTwoToThe32BitsFedInPiecesMatchesOpenSsl) {
  // One random MiB fed over and over in pieces of varying sizes, so that the
  // pieces fall on every offset within a block.
  const std::vector<unsigned char> chunk = RandomBytes(kMiB, 5);
  const uint64_t total = 600 * kMiB + 77;
  std::mt19937 random(6);

  MD5Context ours;
  MD5Init(&ours);
  MD5_CTX theirs;
  MD5_Init(&theirs);
  uint64_t fed = 0;
  while (fed < total) {
    const uint64_t at = fed % kMiB;
    uint64_t piece = random() % 200000;
    if (piece > kMiB - at) piece = kMiB - at;
    if (piece > total - fed) piece = total - fed;
    MD5Update(&ours, chunk.data() + at, static_cast<uint32_t>(piece));
    MD5_Update(&theirs, chunk.data() + at, piece);
    fed += piece;
  }
  EXPECT_EQ(ours.dwBits[0], static_cast<uint32_t>(total * 8));
  EXPECT_EQ(ours.dwBits[1], static_cast<uint32_t>(total * 8 >> 32));
  EXPECT_EQ(ours.dwBits[1], 1u);

  Digest digest;
  Digest expected;
  MD5Final(digest.data(), &ours);
  MD5_Final(expected.data(), &theirs);
  EXPECT_EQ(digest, expected);
}

TEST(Md5Large, OneCallOfMoreThan512MiBCountsItsTopBits) {
  // A single MD5Update or Md5Make of 2^29 bytes or more carries len >> 29
  // into the high word of the bit count.
  const uint32_t size = static_cast<uint32_t>(513 * kMiB + 9);
  std::vector<unsigned char> message(size);
  for (std::size_t i = 0; i < message.size(); ++i) {
    message[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
  }
  Digest expected;
  MD5(message.data(), message.size(), expected.data());

  Digest oneShot;
  Md5Make(reinterpret_cast<char*>(oneShot.data()), reinterpret_cast<const char*>(message.data()),
          size);
  EXPECT_EQ(oneShot, expected);

  MD5Context ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, message.data(), 3);  // then one call with a block pending
  MD5Update(&ctx, message.data() + 3, size - 3);
  EXPECT_EQ(ctx.dwBits[1], 1u);
  Digest incremental;
  MD5Final(incremental.data(), &ctx);
  EXPECT_EQ(incremental, expected);
}

}  // namespace

#pragma GCC diagnostic pop

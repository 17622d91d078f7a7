// The comment cipher's streams beside libgcrypt's IDEA in cipher feedback mode
// with a zero vector, on the same key and data. libgcrypt runs IDEA's full 8
// rounds against our 4, so the ratio of the bytes-per-second figures shows
// what the stream code makes of the halved block function.
#include "foundation/comment_cipher.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

constexpr unsigned char kKey[16] = {0x3A, 0x91, 0x07, 0xC4, 0x5E, 0x22, 0xF0, 0x8B,
                                    0x19, 0x6D, 0xA3, 0x4F, 0xE8, 0x05, 0x77, 0xBC};
constexpr unsigned char kZeroIv[8] = {};

std::vector<unsigned char> RandomBytes(size_t size) {
  std::mt19937 random(12345);
  std::vector<unsigned char> bytes(size);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(random());
  return bytes;
}

// A libgcrypt IDEA-CFB handle, opened once per benchmark.
class GcryptIdeaCfb {
 public:
  GcryptIdeaCfb() {
    static const bool kInitialised = [] {
      gcry_check_version(nullptr);
      gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
      return true;
    }();
    (void)kInitialised;
    if (gcry_cipher_open(&handle_, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CFB, 0) != 0 ||
        gcry_cipher_setkey(handle_, kKey, sizeof kKey) != 0) {
      std::abort();
    }
  }
  ~GcryptIdeaCfb() { gcry_cipher_close(handle_); }
  GcryptIdeaCfb(const GcryptIdeaCfb&) = delete;
  GcryptIdeaCfb& operator=(const GcryptIdeaCfb&) = delete;

  gcry_cipher_hd_t handle() const { return handle_; }

 private:
  gcry_cipher_hd_t handle_ = nullptr;
};

// Each iteration restarts the stream from the zero vector: ours by copying a
// context set up once (the key schedule is not timed, as libgcrypt's is not),
// libgcrypt's by setting the vector.
void BM_OursEncrypt(benchmark::State& state) {
  const std::vector<unsigned char> text = RandomBytes(state.range(0));
  std::vector<unsigned char> out(text.size());
  TdesCfbContext fresh;
  TdesCfbInit(&fresh, kKey);
  for (auto _ : state) {
    TdesCfbContext context = fresh;
    TdesCfbEncrypt(&context, text.data(), out.data(), static_cast<int32_t>(text.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OursDecrypt(benchmark::State& state) {
  const std::vector<unsigned char> cipher = RandomBytes(state.range(0));
  std::vector<unsigned char> out(cipher.size());
  TdesCfbContext fresh;
  TdesCfbInit(&fresh, kKey);
  for (auto _ : state) {
    TdesCfbContext context = fresh;
    TdesCfbDecrypt(&context, cipher.data(), out.data(), static_cast<int32_t>(cipher.size()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_GcryptIdeaCfbEncrypt(benchmark::State& state) {
  const std::vector<unsigned char> text = RandomBytes(state.range(0));
  std::vector<unsigned char> out(text.size());
  GcryptIdeaCfb cipher;
  for (auto _ : state) {
    gcry_cipher_setiv(cipher.handle(), kZeroIv, sizeof kZeroIv);
    gcry_cipher_encrypt(cipher.handle(), out.data(), out.size(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_GcryptIdeaCfbDecrypt(benchmark::State& state) {
  const std::vector<unsigned char> text = RandomBytes(state.range(0));
  std::vector<unsigned char> out(text.size());
  GcryptIdeaCfb cipher;
  for (auto _ : state) {
    gcry_cipher_setiv(cipher.handle(), kZeroIv, sizeof kZeroIv);
    gcry_cipher_decrypt(cipher.handle(), out.data(), out.size(), text.data(), text.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_OursEncrypt)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_GcryptIdeaCfbEncrypt)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_OursDecrypt)->Arg(1 << 10)->Arg(1 << 20);
BENCHMARK(BM_GcryptIdeaCfbDecrypt)->Arg(1 << 10)->Arg(1 << 20);

// Md5Make beside OpenSSL's one-shot MD5() on the same messages: 16 and 64 bytes
// (short node names, the common case of id derivation), 1 KiB and 1 MiB.
#include "foundation/md5.h"

#include <benchmark/benchmark.h>

// The low-level MD5 calls are deprecated in OpenSSL 3 but are the fair peer for
// a one-shot digest: the EVP interface adds a context allocation per call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <openssl/md5.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

std::vector<char> Message(int64_t size) {
  std::vector<char> message(static_cast<std::size_t>(size));
  std::mt19937 random(static_cast<uint32_t>(size));
  for (char& byte : message) byte = static_cast<char>(random());
  return message;
}

void BM_Md5Make(benchmark::State& state) {
  const std::vector<char> message = Message(state.range(0));
  char hash[16];
  for (auto _ : state) {
    Md5Make(hash, message.data(), static_cast<uint32_t>(message.size()));
    benchmark::DoNotOptimize(hash);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_OpenSslMd5(benchmark::State& state) {
  const std::vector<char> message = Message(state.range(0));
  unsigned char hash[MD5_DIGEST_LENGTH];
  for (auto _ : state) {
    MD5(reinterpret_cast<const unsigned char*>(message.data()), message.size(), hash);
    benchmark::DoNotOptimize(hash);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

#pragma GCC diagnostic pop

BENCHMARK(BM_Md5Make)->Arg(16)->Arg(64)->Arg(1024)->Arg(1 << 20);
BENCHMARK(BM_OpenSslMd5)->Arg(16)->Arg(64)->Arg(1024)->Arg(1 << 20);

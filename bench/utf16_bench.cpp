// MyUtf8ToUtf16 beside ICU's strict u_strFromUTF8 on file-name texts, both
// into a 2048-unit buffer as the file helpers pass it.
#include "foundation/utf16.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int32_t kNameCapacity = 2048;

// A path of about size bytes: directories of ASCII letters, or of three-byte
// CJK characters, ending in a file name with an extension.
std::string MakePath(std::size_t size, bool cjk) {
  const std::string part = cjk ? "\xE6\xA8\xA1\xE5\x9E\x8B\xE5\xAF\xBC\xE5\x87\xBA" : "Projects";
  std::string path = "/home/user";
  while (path.size() + part.size() + 10 < size) path += "/" + part;
  path += "/model.rvt";
  return path;
}

void Ours(benchmark::State& state, bool cjk) {
  const std::string path = MakePath(static_cast<std::size_t>(state.range(0)), cjk);
  std::vector<char16_t> buffer(kNameCapacity);
  for (auto _ : state) {
    int32_t n = MyUtf8ToUtf16(path.c_str(), -1, buffer.data(), kNameCapacity);
    benchmark::DoNotOptimize(n);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * path.size()));
}

void Icu(benchmark::State& state, bool cjk) {
  const std::string path = MakePath(static_cast<std::size_t>(state.range(0)), cjk);
  std::vector<UChar> buffer(kNameCapacity);
  for (auto _ : state) {
    int32_t n = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(buffer.data(), kNameCapacity, &n, path.c_str(), -1, &status);
    benchmark::DoNotOptimize(n);
    benchmark::DoNotOptimize(status);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * path.size()));
}

void BM_MyUtf8ToUtf16_Ascii(benchmark::State& state) { Ours(state, false); }
void BM_IcuFromUtf8_Ascii(benchmark::State& state) { Icu(state, false); }
void BM_MyUtf8ToUtf16_Cjk(benchmark::State& state) { Ours(state, true); }
void BM_IcuFromUtf8_Cjk(benchmark::State& state) { Icu(state, true); }

}  // namespace

BENCHMARK(BM_MyUtf8ToUtf16_Ascii)->Arg(32)->Arg(64)->Arg(128)->Arg(260);
BENCHMARK(BM_IcuFromUtf8_Ascii)->Arg(32)->Arg(64)->Arg(128)->Arg(260);
BENCHMARK(BM_MyUtf8ToUtf16_Cjk)->Arg(32)->Arg(64)->Arg(128)->Arg(260);
BENCHMARK(BM_IcuFromUtf8_Cjk)->Arg(32)->Arg(64)->Arg(128)->Arg(260);

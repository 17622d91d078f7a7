// DorvCLI::cast_to_string beside ICU's UTF-16 to UTF-8 conversion into a
// std::string, on the name and parameter texts of an export: ASCII and Chinese
// texts of about 16, 64 and 256 UTF-8 bytes, with no length limit as the
// export context calls it. Bytes per second are of the UTF-8 result.
#include "foundation/utf8_text.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>

namespace {

// Text returns a host string whose UTF-8 form has about utf8Bytes bytes: ASCII
// letters, or CJK ideographs (three bytes each, so a whole number of them).
std::u16string Text(bool chinese, int utf8Bytes) {
  std::u16string units;
  if (chinese) {
    for (int i = 0; i < utf8Bytes / 3; ++i) units.push_back(static_cast<char16_t>(0x4E2D + i * 37 % 2000));
  } else {
    for (int i = 0; i < utf8Bytes; ++i) units.push_back(static_cast<char16_t>('a' + i % 26));
  }
  return units;
}

// IcuToUtf8 is the peer: one pass of u_strToUTF8WithSub into a string sized
// for the worst case (three bytes per unit), then trimmed to what it wrote.
std::string IcuToUtf8(const std::u16string& units) {
  std::string out(units.size() * 3, '\0');
  int32_t written = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written, units.data(),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  out.resize(U_SUCCESS(status) ? static_cast<size_t>(written) : 0);
  return out;
}

void BM_CastToString(benchmark::State& state) {
  const HostString text(Text(state.range(0) != 0, static_cast<int>(state.range(1))));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = DorvCLI::cast_to_string(text, -1, true);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_IcuStrToUtf8WithSub(benchmark::State& state) {
  const std::u16string text = Text(state.range(0) != 0, static_cast<int>(state.range(1)));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = IcuToUtf8(text);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// A field-sized call: a 256-byte text into a 64-byte field, as the record
// converters of the map-application client make it.
void BM_CastToStringIntoField(benchmark::State& state) {
  const HostString text(Text(state.range(0) != 0, 256));
  size_t bytes = 0;
  for (auto _ : state) {
    std::string out = DorvCLI::cast_to_string(text, 64, true);
    bytes += out.size();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"chinese", "bytes"});
  for (int chinese : {0, 1}) {
    for (int bytes : {16, 64, 256}) b->Args({chinese, bytes});
  }
}

}  // namespace

BENCHMARK(BM_CastToString)->Apply(Sizes);
BENCHMARK(BM_IcuStrToUtf8WithSub)->Apply(Sizes);
BENCHMARK(BM_CastToStringIntoField)->ArgName("chinese")->Arg(0)->Arg(1);

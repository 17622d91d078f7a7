// Whole-file reads: hreadfile beside what a caller would write without it,
// open + fstat + malloc(size + 500) + a read(2) loop, on the same warm file.
#include "foundation/file_helpers.h"

#include "foundation/alloc.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Spare zero bytes that ReadLoop allocates and clears behind the file's contents; they are not
// part of the size it returns.
constexpr std::size_t kZeroTail = 500;

// A file of the given size under /tmp, written once, read once to warm the
// page cache, and removed when the program ends.
class BenchFile {
 public:
  explicit BenchFile(std::size_t size) {
    char pattern[] = "/tmp/file_helpers_bench.XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    path_ = pattern;
    std::string chunk(1 << 20, '\0');
    // The product is taken in size_t and the cast keeps its bits 24 to 31, so i = 1 gives 0x9E,
    // the top byte of 0x9E3779B1.
    for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<char>(i * 2654435761u >> 24);
    for (std::size_t done = 0; done < size;) {
      // The last piece may be shorter than the chunk: 64 KiB goes out as one write of 65536 bytes,
      // 256 MiB as 256 full chunks.
      const std::size_t n = size - done < chunk.size() ? size - done : chunk.size();
      if (write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) std::abort();
      done += n;
    }
    close(fd);
    char* block = nullptr;
    if (hreadfile(path_.c_str(), &block) != size) std::abort();
    QmFree(block);
  }
  ~BenchFile() { unlink(path_.c_str()); }
  const char* Path() const { return path_.c_str(); }

 private:
  std::string path_;
};

// The first call creates both files, whichever size it asks for. Callers fetch the path before
// their timing loop, so that this setup is not measured. A size other than 64 KiB gets the large
// file.
const BenchFile& FileOf(std::size_t size) {
  static const BenchFile small(64 << 10);
  static const BenchFile large(256 << 20);
  return size == (64u << 10) ? small : large;
}

// The hand-written read: one block of the file's size plus 500 zero bytes.
uint64_t ReadLoop(const char* path, char** pBuf) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return UINT64_MAX;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return UINT64_MAX;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  char* block = static_cast<char*>(std::malloc(size + kZeroTail));
  if (block == nullptr) {
    close(fd);
    return UINT64_MAX;
  }
  uint64_t got = 0;
  while (got < size) {
    // One read may deliver less than was asked for, so each call continues at got and requests
    // only the rest.
    const ssize_t n = read(fd, block + got, size - got);
    if (n <= 0) break;
    got += static_cast<uint64_t>(n);
  }
  close(fd);
  std::memset(block + size, 0, kZeroTail);
  *pBuf = block;
  return size;
}

void BM_Hreadfile(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const char* path = FileOf(size).Path();
  for (auto _ : state) {
    char* block = nullptr;
    const uint32_t got = hreadfile(path, &block);
    if (got != size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(block);
    // Freed inside the loop, so the timing covers the release as well and no iteration's block
    // outlives it.
    QmFree(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void BM_ReadLoop(benchmark::State& state) {
  const std::size_t size = static_cast<std::size_t>(state.range(0));
  const char* path = FileOf(size).Path();
  for (auto _ : state) {
    char* block = nullptr;
    const uint64_t got = ReadLoop(path, &block);
    // A failed open, fstat or malloc also ends up here, since UINT64_MAX equals neither file size;
    // block is then still null, which free ignores.
    if (got != size) state.SkipWithError("short read");
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The sizes must be the two that FileOf builds, or the length check in the loop fails.
BENCHMARK(BM_Hreadfile)->Arg(64 << 10)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadLoop)->Arg(64 << 10)->Arg(256 << 20)->Unit(benchmark::kMicrosecond);

}  // namespace

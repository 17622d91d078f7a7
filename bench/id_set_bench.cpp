// The node optimiser's use of the id set: for each of n random 31-bit ids one
// FindId and one AddId on a set that grows to n members, beside
// std::unordered_set doing the same. Items are ids.
#include "foundation/id_set.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <unordered_set>
#include <vector>

namespace {

std::vector<uint32_t> RandomIds(int64_t count) {
  std::vector<uint32_t> ids(static_cast<std::size_t>(count));
  std::mt19937 random(static_cast<uint32_t>(count));
  for (uint32_t& id : ids) id = static_cast<uint32_t>(random()) & 0x7FFFFFFF;
  return ids;
}

void BM_DwordSet(benchmark::State& state) {
  const std::vector<uint32_t> ids = RandomIds(state.range(0));
  for (auto _ : state) {
    DwordSet set;
    for (uint32_t id : ids) {
      benchmark::DoNotOptimize(set.FindId(id));
      benchmark::DoNotOptimize(set.AddId(id));
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_UnorderedSet(benchmark::State& state) {
  const std::vector<uint32_t> ids = RandomIds(state.range(0));
  for (auto _ : state) {
    std::unordered_set<uint32_t> set;
    for (uint32_t id : ids) {
      benchmark::DoNotOptimize(set.find(id) != set.end());
      benchmark::DoNotOptimize(set.insert(id).second);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_DwordSet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnorderedSet)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

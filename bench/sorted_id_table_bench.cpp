// The node optimiser's two uses of the sorted id table, beside std::multimap
// doing the same job on the same records:
//   Rebuild: append every record, Sort(true), then find each key once.
//   Sharing: for each record walk the stored records with its key looking for
//            a match, and add it in sorted order when none matched.
// Records are the optimiser's 16 bytes, a 64-bit key and a node pointer, with
// random keys. Items are records.
#include "foundation/sorted_id_table.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <random>
#include <vector>

namespace {

struct Record {
  int64_t key;
  const void* pNode;
};
static_assert(sizeof(Record) == 16);

const std::vector<Record>& Records(int64_t n) {
  static std::map<int64_t, std::vector<Record>> cache;
  std::vector<Record>& records = cache[n];
  if (records.empty()) {
    std::mt19937_64 rng(static_cast<uint64_t>(n));
    records.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < records.size(); ++i) {
      // Node addresses are only compared, never followed.
      records[i] = {static_cast<int64_t>(rng()), reinterpret_cast<const void*>(0x10000 + i * 64)};
    }
  }
  return records;
}

void BM_RebuildTable(benchmark::State& state) {
  const std::vector<Record>& records = Records(state.range(0));
  for (auto _ : state) {
    QInt64HeadArrayQuickSort table;
    table.Init(sizeof(Record), 0, false);
    for (const Record& r : records) table.AddId(&r, false, false);
    table.Sort(true);
    uintptr_t sum = 0;
    for (const Record& r : records) {
      const auto* found = static_cast<const Record*>(table.FindId(r.key, false));
      sum += reinterpret_cast<uintptr_t>(found->pNode);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_RebuildMultimap(benchmark::State& state) {
  const std::vector<Record>& records = Records(state.range(0));
  for (auto _ : state) {
    std::multimap<int64_t, Record> map;
    for (const Record& r : records) map.emplace(r.key, r);
    // One record per key, as Sort(true) leaves.
    for (auto it = map.begin(); it != map.end();) {
      auto next = std::next(it);
      while (next != map.end() && next->first == it->first) next = map.erase(next);
      it = next;
    }
    uintptr_t sum = 0;
    for (const Record& r : records) sum += reinterpret_cast<uintptr_t>(map.find(r.key)->second.pNode);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SharingTable(benchmark::State& state) {
  const std::vector<Record>& records = Records(state.range(0));
  for (auto _ : state) {
    QInt64HeadArrayQuickSort table;
    table.Init(sizeof(Record), 0, false);
    for (const Record& r : records) {
      bool matched = false;
      for (void* o = table.FindFirstId(r.key, true, false); o != nullptr && !matched; o = table.FindNextId(r.key, false)) {
        matched = static_cast<const Record*>(o)->pNode == r.pNode;
      }
      if (!matched) table.AddIdSame(&r, true, true, false);
    }
    benchmark::DoNotOptimize(table.nCount);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SharingMultimap(benchmark::State& state) {
  const std::vector<Record>& records = Records(state.range(0));
  for (auto _ : state) {
    std::multimap<int64_t, Record> map;
    for (const Record& r : records) {
      auto [it, end] = map.equal_range(r.key);
      bool matched = false;
      for (; it != end && !matched; ++it) matched = it->second.pNode == r.pNode;
      if (!matched) map.emplace_hint(end, r.key, r);
    }
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_RebuildTable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildMultimap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
// The sorted array shifts its index on each add, so its cost grows with n^2:
// 1,000,000 records take over a minute a pass and are left out.
BENCHMARK(BM_SharingTable)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharingMultimap)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

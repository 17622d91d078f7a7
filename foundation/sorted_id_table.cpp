#include "foundation/sorted_id_table.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "foundation/alloc.h"

namespace {

constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t kUint32Max = std::numeric_limits<uint32_t>::max();

// Ids are read in host byte order: objects are the caller's own structures,
// whose first field is the id.
int64_t ReadId64(const void* p) {
  int64_t id;
  std::memcpy(&id, p, sizeof id);
  return id;
}

uint32_t ReadId32(const void* p) {
  uint32_t id;
  std::memcpy(&id, p, sizeof id);
  return id;
}

template <typename T>
int32_t ThreeWay(T a, T b) {
  return a > b ? 1 : (a < b ? -1 : 0);
}

// The halving search of HalfSearchInArray. compareAt(i) compares the sought
// key with element i's.
template <typename CompareAt>
bool HalfSearch(int32_t nArr, int32_t& iSta, CompareAt compareAt) {
  iSta = 0;
  if (nArr <= 0) return false;
  int32_t lo = 0;
  int32_t hi = nArr - 1;
  while (lo <= hi) {
    // lo + hi could pass the int32 range; for 0 <= lo <= hi this is (lo + hi) / 2.
    const int32_t mid = lo + (hi - lo) / 2;
    const int32_t r = compareAt(mid);
    if (r == 0) {
      iSta = mid;
      return true;
    }
    if (r > 0) {
      lo = mid + 1;
      iSta = lo;
    } else {
      iSta = mid;
      hi = mid - 1;
    }
  }
  return iSta < nArr && compareAt(iSta) == 0;
}

// HalfSearch specialised for the table's own index: the same steps, so the
// same hit and insertion positions on any index, but with the comparison
// inlined and the step between halves free of branches.
template <typename Entry, typename Key>
bool HalveIndex(const Entry* idx, int32_t count, Key key, int32_t& iSta) {
  iSta = 0;
  if (count <= 0) return false;
  int32_t lo = 0;
  int32_t hi = count - 1;
  while (lo <= hi) {
    const int32_t mid = lo + ((hi - lo) >> 1);
    const Key at = idx[mid].id;
    if (at == key) {
      iSta = mid;
      return true;
    }
    const bool above = key > at;
    lo = above ? mid + 1 : lo;
    hi = above ? hi : mid - 1;
  }
  // HalfSearch's last position is lo either way: mid + 1 after a step up, and
  // after a step down mid, which lo has then reached.
  iSta = lo;
  return lo < count && idx[lo].id == key;
}

// The number of entries of a sorted index whose ids are below key: a lower
// bound whose halving steps carry no branch, so a lookup waits only for its
// loads. The range [base, base + n) always holds the answer's entry or ends
// just behind it.
template <typename Entry, typename Key>
int32_t CountBelow(const Entry* idx, int32_t count, Key key) {
  if (count <= 0) return 0;
  const Entry* base = idx;
  size_t n = static_cast<size_t>(count);
  while (n > 1) {
    const size_t half = n / 2;
    base = base[half].id < key ? base + half : base;
    n -= half;
  }
  return static_cast<int32_t>(base - idx) + (base->id < key ? 1 : 0);
}

// The table's search. On a sorted index a miss yields the number of smaller
// ids and an id held by one entry yields that entry, which is what halving
// yields too; only for a run of several entries does it matter where halving
// meets the run first, so only then does it halve. An unsorted index gets
// some position in range.
template <typename Entry, typename Key>
bool SearchIndex(const Entry* idx, int32_t count, Key key, int32_t& iSta) {
  const int32_t pos = CountBelow(idx, count, key);
  iSta = pos;
  if (pos == count || idx[pos].id != key) return false;
  if (pos + 1 == count || idx[pos + 1].id != key) return true;
  return HalveIndex(idx, count, key, iSta);
}

template <typename Entry>
void InsertEntry(Entry* idx, int32_t count, int32_t pos, const Entry& entry) {
  if (pos < count) std::memmove(idx + pos + 1, idx + pos, static_cast<size_t>(count - pos) * sizeof(Entry));
  idx[pos] = entry;
}

// Removes the entry at pos and renumbers the slots above the one it named, as
// that object is about to leave the object array. Returns the freed slot.
template <typename Entry>
int32_t RemoveEntry(Entry* idx, int32_t count, int32_t pos) {
  const int32_t slot = idx[pos].iObjIdx;
  std::memmove(idx + pos, idx + pos + 1, static_cast<size_t>(count - pos - 1) * sizeof(Entry));
  for (int32_t i = 0; i < count - 1; ++i) {
    if (idx[i].iObjIdx > slot) --idx[i].iObjIdx;
  }
  return slot;
}

// Sort key of an id: unsigned, in the order of the id.
uint64_t RadixKey(int64_t id) { return static_cast<uint64_t>(id) ^ (uint64_t{1} << 63); }
uint64_t RadixKey(uint32_t id) { return id; }

constexpr int kRadixBits = 11;  // per pass: fewer passes than bytes, counters that stay in the cache
constexpr uint32_t kRadixDigits = 1u << kRadixBits;
constexpr int32_t kRadixMinCount = 2048;  // below this the comparison sort is faster

// Least-significant-digit radix sort of the entries by id, kRadixBits per
// pass, through a block holding count entries and the digit counters. Passes
// whose digit is the same in every id are skipped. Returns false, having
// changed nothing, when the heap has no room for the block.
template <typename Entry>
bool RadixSortEntries(Entry* idx, int32_t count) {
  constexpr int kPasses = (8 * sizeof(Entry{}.id) + kRadixBits - 1) / kRadixBits;
  const size_t entryBytes = static_cast<size_t>(count) * sizeof(Entry);
  void* block = QmMalloc(entryBytes + sizeof(uint32_t) * kPasses * kRadixDigits);
  if (block == nullptr) return false;
  auto* spare = static_cast<Entry*>(block);
  auto* counts = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(block) + entryBytes);
  std::fill(counts, counts + kPasses * kRadixDigits, 0u);
  const auto digitOf = [](uint64_t key, int pass) { return (key >> (kRadixBits * pass)) & (kRadixDigits - 1); };
  for (int32_t i = 0; i < count; ++i) {
    const uint64_t key = RadixKey(idx[i].id);
    for (int pass = 0; pass < kPasses; ++pass) ++counts[pass * kRadixDigits + digitOf(key, pass)];
  }
  Entry* from = idx;
  Entry* to = spare;
  for (int pass = 0; pass < kPasses; ++pass) {
    uint32_t* bucket = counts + pass * kRadixDigits;
    if (bucket[digitOf(RadixKey(idx[0].id), pass)] == static_cast<uint32_t>(count)) continue;
    uint32_t start = 0;
    for (uint32_t digit = 0; digit < kRadixDigits; ++digit) {
      const uint32_t n = bucket[digit];
      bucket[digit] = start;
      start += n;
    }
    for (int32_t i = 0; i < count; ++i) {
      const Entry& entry = from[i];
      to[bucket[digitOf(RadixKey(entry.id), pass)]++] = entry;
    }
    std::swap(from, to);
  }
  if (from != idx) std::memcpy(idx, from, entryBytes);
  QmFree(block);
  return true;
}

// Any sort of ascending id will do (the order within a run is not fixed);
// entries move, objects do not.
template <typename Entry>
void SortEntries(Entry* idx, int32_t count) {
  if (count >= kRadixMinCount && RadixSortEntries(idx, count)) return;
  std::sort(idx, idx + count, [](const Entry& a, const Entry& b) { return a.id < b.id; });
}

// Keeps the first entry of each run of a sorted index and the objects those
// entries name, objects staying in their order of adding. This is the outcome
// of removing every later entry of a run with DelItem, in one pass instead of
// one pass per removal. Returns the new count, or -1 with nothing changed
// when the heap has no room for the slot map.
template <typename Entry>
int32_t CompactRuns(Entry* idx, int32_t count, unsigned char* objs, int32_t objSize) {
  bool repeated = false;
  for (int32_t i = 1; i < count && !repeated; ++i) repeated = idx[i].id == idx[i - 1].id;
  if (!repeated) return count;

  // newSlot[s] is -1 for an object that goes, else its slot after compaction.
  auto* newSlot = static_cast<int32_t*>(QmMalloc(static_cast<uint64_t>(count) * sizeof(int32_t)));
  if (newSlot == nullptr) return -1;
  std::fill(newSlot, newSlot + count, -1);
  for (int32_t i = 0; i < count; ++i) {
    if (i == 0 || idx[i].id != idx[i - 1].id) newSlot[idx[i].iObjIdx] = 0;
  }
  const size_t objBytes = static_cast<size_t>(objSize);
  int32_t kept = 0;
  for (int32_t s = 0; s < count; ++s) {
    if (newSlot[s] < 0) continue;
    if (kept != s) std::memcpy(objs + kept * objBytes, objs + s * objBytes, objBytes);
    newSlot[s] = kept++;
  }
  int32_t out = 0;
  for (int32_t i = 0; i < count; ++i) {
    // idx[i - 1] may already be overwritten; i == 0 or a changed id starts a run.
    if (i != 0 && idx[i].id == idx[out - 1].id) continue;
    Entry entry = idx[i];
    entry.iObjIdx = newSlot[entry.iObjIdx];
    idx[out++] = entry;
  }
  QmFree(newSlot);
  return kept;
}

// Holds the table's lock for a scope when asked to. A table without an event
// (its creation failed) runs unlocked.
class LockScope {
 public:
  LockScope(platform::EventHandle event, bool take) : event_(take ? event : nullptr) {
    if (event_ != nullptr) platform::WaitForSingleObject(event_, platform::kInfinite);
  }
  ~LockScope() {
    if (event_ != nullptr) platform::SetEvent(event_);
  }
  LockScope(const LockScope&) = delete;
  LockScope& operator=(const LockScope&) = delete;

 private:
  platform::EventHandle event_;
};

}  // namespace

int32_t SortIdIdxKeyCompare(const void* key1, const void* key2) {
  return ThreeWay(ReadId64(key1), ReadId64(key2));
}

int32_t SortIdIdx32KeyCompare(const void* key1, const void* key2) {
  return ThreeWay(ReadId32(key1), ReadId32(key2));
}

bool HalfSearchInArray(const void* pArr, int32_t nKeySize, int64_t nKeyOffset, int32_t nArr, const void* pKey,
                       int32_t& iSta, SortIdKeyCompareFn pfnKeyCompare) {
  const auto* base = static_cast<const unsigned char*>(pArr);
  return HalfSearch(nArr, iSta, [=](int32_t i) {
    return pfnKeyCompare(pKey, base + static_cast<int64_t>(i) * nKeySize + nKeyOffset);
  });
}

QInt64HeadArrayQuickSort::QInt64HeadArrayQuickSort()
    : pObjs(nullptr),
      pIdx(nullptr),
      pIdx32(nullptr),
      iObjSize(0),
      nMemAdd(0),
      nMax(0),
      bUse32(false),
      hLock(platform::CreateEventW(false, true)),
      nCount(0),
      iCursor(0) {}

QInt64HeadArrayQuickSort::~QInt64HeadArrayQuickSort() {
  Reset(true);
  if (hLock != nullptr) platform::CloseHandle(hLock);
}

void QInt64HeadArrayQuickSort::Init(int32_t iObjSize, int32_t nMemAdd, bool bUse32) {
  LockScope lock(hLock, true);
  // Stored objects and the allocated index were laid out for the old settings.
  if (nCount > 0) return;
  this->iObjSize = iObjSize;
  this->nMemAdd = nMemAdd;
  this->bUse32 = bUse32;
}

bool QInt64HeadArrayQuickSort::AddIdSame(const void* pObj, bool bSort, bool bCanSame, bool bLock) {
  LockScope lock(hLock, bLock);
  const int32_t idSize = bUse32 ? 4 : 8;
  if (pObj == nullptr || iObjSize < idSize) return false;
  const int64_t id = bUse32 ? int64_t{ReadId32(pObj)} : ReadId64(pObj);
  int32_t pos = nCount;
  if (bSort && FindId1(id, pos) && !bCanSame) return false;
  if (nMax <= nCount && !Grow()) return false;
  if (bUse32) {
    InsertEntry(pIdx32, nCount, pos, tagSortIdIdxItem32{static_cast<uint32_t>(id), nCount});
  } else {
    InsertEntry(pIdx, nCount, pos, tagSortIdIdxItem{id, nCount, 0});
  }
  std::memcpy(pObjs + static_cast<size_t>(nCount) * static_cast<size_t>(iObjSize), pObj,
              static_cast<size_t>(iObjSize));
  ++nCount;
  return true;
}

bool QInt64HeadArrayQuickSort::AddId(const void* pObj, bool bSort, bool bLock) {
  return AddIdSame(pObj, bSort, false, bLock);
}

// Grows the object array and the active index together by one step. The step
// and the byte size are computed in 64 bits so that a table near the int32
// limits is refused instead of wrapping round to a small block.
bool QInt64HeadArrayQuickSort::Grow() {
  const int64_t step = nMemAdd != 0 ? int64_t{nMemAdd} : int64_t{nCount} * 13 / 10 + 100;
  const int64_t capacity = int64_t{nCount} + step;
  const int64_t objBytes = capacity * iObjSize;
  if (step < 1 || step > kInt32Max || objBytes > kInt32Max) return false;

  void* objs = QmRealloc(pObjs, static_cast<uint64_t>(objBytes));
  if (objs == nullptr) return false;
  pObjs = static_cast<unsigned char*>(objs);
  if (bUse32) {
    void* idx = QmRealloc(pIdx32, static_cast<uint64_t>(capacity) * sizeof(tagSortIdIdxItem32));
    if (idx == nullptr) return false;
    pIdx32 = static_cast<tagSortIdIdxItem32*>(idx);
  } else {
    void* idx = QmRealloc(pIdx, static_cast<uint64_t>(capacity) * sizeof(tagSortIdIdxItem));
    if (idx == nullptr) return false;
    pIdx = static_cast<tagSortIdIdxItem*>(idx);
  }
  nMax = static_cast<int32_t>(capacity);
  return true;
}

bool QInt64HeadArrayQuickSort::FindId1(int64_t id, int32_t& iSta) const {
  if (!bUse32) return SearchIndex(pIdx, nCount, id, iSta);
  if (id < 0 || id > kUint32Max) {
    // No stored id lies out there; this is where such an id would sort.
    iSta = id < 0 ? 0 : nCount;
    return false;
  }
  return SearchIndex(pIdx32, nCount, static_cast<uint32_t>(id), iSta);
}

int64_t QInt64HeadArrayQuickSort::EntryId(int32_t iPos) const {
  return bUse32 ? int64_t{pIdx32[iPos].id} : pIdx[iPos].id;
}

void* QInt64HeadArrayQuickSort::ObjectAt(int32_t iPos) const {
  const int32_t slot = bUse32 ? pIdx32[iPos].iObjIdx : pIdx[iPos].iObjIdx;
  return pObjs + static_cast<size_t>(slot) * static_cast<size_t>(iObjSize);
}

void* QInt64HeadArrayQuickSort::FindFirstId(int64_t id, bool bLookupFirst, bool bLock) {
  LockScope lock(hLock, bLock);
  int32_t pos = 0;
  if (!FindId1(id, pos)) return nullptr;
  if (bLookupFirst) {
    while (pos > 0 && EntryId(pos - 1) == id) --pos;
  }
  iCursor = pos;
  return ObjectAt(pos);
}

void* QInt64HeadArrayQuickSort::FindNextId(int64_t id, bool bLock) {
  LockScope lock(hLock, bLock);
  if (iCursor < 0 || iCursor >= nCount - 1) return nullptr;
  if (EntryId(iCursor + 1) != id) return nullptr;
  ++iCursor;
  return ObjectAt(iCursor);
}

void* QInt64HeadArrayQuickSort::FindId(int64_t id, bool bLock) { return FindFirstId(id, false, bLock); }

void QInt64HeadArrayQuickSort::DelItem(int32_t iSortIdx) {
  if (iSortIdx < 0 || iSortIdx >= nCount) return;
  const int32_t slot = bUse32 ? RemoveEntry(pIdx32, nCount, iSortIdx) : RemoveEntry(pIdx, nCount, iSortIdx);
  const size_t objBytes = static_cast<size_t>(iObjSize);
  std::memmove(pObjs + slot * objBytes, pObjs + (slot + 1) * objBytes,
               static_cast<size_t>(nCount - slot - 1) * objBytes);
  --nCount;
  if (nCount == 0) FreeArrays();
}

void QInt64HeadArrayQuickSort::Sort(bool bDelSameId) {
  if (nCount < 2) return;
  if (bUse32) {
    SortEntries(pIdx32, nCount);
  } else {
    SortEntries(pIdx, nCount);
  }
  if (bDelSameId && !KeepFirstOfEachRun()) {
    // Without memory for the one-pass compaction, remove one entry at a time.
    int32_t i = 0;
    while (i < nCount - 1) {
      if (EntryId(i) == EntryId(i + 1)) {
        DelItem(i + 1);
      } else {
        ++i;
      }
    }
  }
}

bool QInt64HeadArrayQuickSort::KeepFirstOfEachRun() {
  const int32_t kept = bUse32 ? CompactRuns(pIdx32, nCount, pObjs, iObjSize) : CompactRuns(pIdx, nCount, pObjs, iObjSize);
  if (kept < 0) return false;
  nCount = kept;
  return true;
}

void QInt64HeadArrayQuickSort::Reset(bool bLock) {
  LockScope lock(hLock, bLock);
  FreeArrays();
  nCount = 0;
}

void QInt64HeadArrayQuickSort::FreeArrays() {
  QmFree(pObjs);
  QmFree(pIdx);
  QmFree(pIdx32);
  pObjs = nullptr;
  pIdx = nullptr;
  pIdx32 = nullptr;
  nMax = 0;
}

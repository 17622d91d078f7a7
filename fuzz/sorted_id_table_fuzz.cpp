// Drives QInt64HeadArrayQuickSort through the operations the input spells and
// checks after each one every invariant of the table against a plain model:
// the objects in slot order and the index as (id, slot) pairs.
//
// Input: one byte of settings (mode, object size, growth step), then
// operations of three bytes each: the operation, an id choice and a flag or
// position byte.
#include "foundation/sorted_id_table.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace {

// Operation k starts at byte 1 + 3k, so at / 3 is its number. The cap matters because each
// operation is followed by a check of the whole table.
constexpr int kMaxOps = 4096;

void Require(bool ok) {
  if (!ok) std::abort();
}

using Object = std::vector<unsigned char>;
using Index = std::vector<std::pair<int64_t, int32_t>>;

// The second half of an index entry is a position in objects, so the two must change together.
// sorted records whether ascending order may be relied on; while it is false, Search is not used
// and the table's own choice is checked and adopted instead.
struct Model {
  int32_t objSize;
  int32_t step;
  bool use32;
  std::vector<Object> objects;  // in slot order
  Index index;
  int32_t capacity = 0;
  int32_t cursor = 0;
  bool sorted = true;

  // The id sits in the first bytes of the object and is copied out because a byte buffer promises
  // no alignment. A 32-bit id is widened without sign: FF FF FF FF gives 4294967295, not -1.
  int64_t IdOf(const Object& o) const {
    if (use32) {
      uint32_t id;
      std::memcpy(&id, o.data(), 4);
      return id;
    }
    int64_t id;
    std::memcpy(&id, o.data(), 8);
    return id;
  }

  // The documented halving; 32-bit ids compare unsigned, out-of-range ids match nothing.
  bool Search(int64_t id, int32_t& pos) const {
    // On a miss pos is where the id would be inserted. With ids 1, 3, 5 and a search for 4, mid 1
    // holds 3 and moves pos to 2, then mid 2 holds 5 and keeps it there. Among equal ids the hit
    // is whichever one the halving meets first, and callers compare that exact position with the
    // table's.
    const int32_t n = static_cast<int32_t>(index.size());
    pos = 0;
    if (use32 && (id < 0 || id > 0xFFFFFFFFll)) {
      pos = id < 0 ? 0 : n;
      return false;
    }
    int32_t lo = 0;
    int32_t hi = n - 1;
    while (lo <= hi) {
      const int32_t mid = (lo + hi) / 2;
      const int64_t e = index[mid].first;
      if (e == id) {
        pos = mid;
        return true;
      }
      if (id > e) {
        lo = mid + 1;
        pos = lo;
      } else {
        pos = mid;
        hi = mid - 1;
      }
    }
    return pos < n && index[pos].first == id;
  }

  // Call this before the new object is appended, since count must be the old size. With step 0 the
  // first add gives 100 places, and the add that finds 100 objects gives 100 * 13 / 10 + 100 =
  // 230.
  void Grow() {
    const int32_t count = static_cast<int32_t>(objects.size());
    if (capacity < count + 1) capacity = count + (step != 0 ? step : count * 13 / 10 + 100);
  }

  // The cursor is left as it was, and Check then requires the same of the table.
  void Reset() {
    objects.clear();
    index.clear();
    capacity = 0;
    sorted = true;
  }

  // Takes the base address from the table but the slot from the model, so comparing it with a
  // find's result tests which object was found. Position -1 stands for a miss.
  void* At(const QInt64HeadArrayQuickSort& t, int32_t pos) const {
    return pos < 0 ? nullptr : t.pObjs + static_cast<size_t>(index[pos].second) * objSize;
  }
};

Index IndexOf(const QInt64HeadArrayQuickSort& t) {
  Index index;
  for (int32_t i = 0; i < t.nCount; ++i) {
    index.emplace_back(t.bUse32 ? int64_t{t.pIdx32[i].id} : t.pIdx[i].id,
                       t.bUse32 ? t.pIdx32[i].iObjIdx : t.pIdx[i].iObjIdx);
  }
  return index;
}

std::vector<Object> ObjectsOf(const QInt64HeadArrayQuickSort& t) {
  std::vector<Object> objects;
  for (int32_t s = 0; s < t.nCount; ++s) {
    objects.emplace_back(t.pObjs + static_cast<size_t>(s) * t.iObjSize, t.pObjs + static_cast<size_t>(s + 1) * t.iObjSize);
  }
  return objects;
}

void Check(const QInt64HeadArrayQuickSort& t, const Model& m) {
  Require(t.iObjSize == m.objSize && t.nMemAdd == m.step && t.bUse32 == m.use32);
  Require(t.nCount == static_cast<int32_t>(m.objects.size()) && t.nMax == m.capacity);
  Require(0 <= t.nCount && t.nCount <= t.nMax);
  Require(int64_t{t.nMax} * t.iObjSize < (int64_t{1} << 31));
  Require(t.iCursor == m.cursor);
  if (t.nCount == 0) {
    Require(t.pObjs == nullptr && t.pIdx == nullptr && t.pIdx32 == nullptr && t.nMax == 0);
    return;
  }
  Require(t.pObjs != nullptr);
  Require(m.use32 ? (t.pIdx == nullptr && t.pIdx32 != nullptr) : (t.pIdx32 == nullptr && t.pIdx != nullptr));
  std::vector<bool> seen(t.nCount);
  for (int32_t i = 0; i < t.nCount; ++i) {
    const int32_t slot = m.use32 ? t.pIdx32[i].iObjIdx : t.pIdx[i].iObjIdx;
    const int64_t id = m.use32 ? int64_t{t.pIdx32[i].id} : t.pIdx[i].id;
    // nCount entries, each with a slot in range and none repeated, make the index a permutation of
    // the slots.
    Require(slot >= 0 && slot < t.nCount && !seen[slot]);
    seen[slot] = true;
    Require(id == m.IdOf(m.objects[slot]));
    if (!m.use32) Require(t.pIdx[i].iReserved == 0);
    // Equal neighbours are allowed, since an add may accept a duplicate id.
    if (m.sorted && i > 0) Require((m.use32 ? int64_t{t.pIdx32[i - 1].id} : t.pIdx[i - 1].id) <= id);
  }
  Require(ObjectsOf(t) == m.objects);
  Require(IndexOf(t) == m.index);
}

// A find on an unsorted index may land on any entry with the id, or miss.
void AdoptFind(const QInt64HeadArrayQuickSort& t, Model& m, int64_t id, const void* found) {
  // A miss must leave the cursor where it was.
  if (found == nullptr) {
    Require(t.iCursor == m.cursor);
    return;
  }
  Require(t.iCursor >= 0 && t.iCursor < t.nCount);
  Require(m.index[t.iCursor].first == id && found == m.At(t, t.iCursor));
  m.cursor = t.iCursor;
}

// What Sort may leave: every entry (or one per id, the objects a subsequence
// of those before), ascending; then the model takes it over.
void AdoptSort(const QInt64HeadArrayQuickSort& t, Model& m, bool delSame) {
  const std::vector<Object> objects = ObjectsOf(t);
  Index index = IndexOf(t);
  if (!delSame) {
    Require(objects == m.objects);
    // Both copies are ordered by id and then slot, so the table may leave equal ids in either
    // order.
    Index a = index;
    Index b = m.index;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    Require(a == b);
  } else {
    std::map<int64_t, int> ids;
    for (const Object& o : m.objects) ids[m.IdOf(o)] = 0;
    Require(objects.size() == ids.size());
    size_t next = 0;
    // next only moves forward, so survivors must appear in their old relative order, and the
    // counter lets each id through once.
    for (const Object& o : objects) {
      Require(++ids[m.IdOf(o)] == 1);
      while (next < m.objects.size() && m.objects[next] != o) ++next;
      Require(next < m.objects.size());
      ++next;
    }
  }
  m.objects = objects;
  m.index = std::move(index);
  // Ascending order is not tested here: setting this makes the Check after the operation test it.
  m.sorted = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t settings = data[0];
  const bool use32 = (settings & 1) != 0;
  const int32_t idBytes = use32 ? 4 : 8;
  // Bit 0 of the settings picks the id width, bits 1 to 3 the size and bits 4 to 6 the step. For
  // example 0x25 means 32-bit ids, 12-byte objects and a step of 1.
  const int32_t sizes[] = {idBytes, idBytes + 1, 12, 16, 24, 40, idBytes - 1, 0};
  const int32_t steps[] = {0, 0, 1, 2, 3, 50, -1, 0};
  const int32_t objSize = sizes[(settings >> 1) & 7];
  const int32_t step = steps[(settings >> 4) & 7];

  QInt64HeadArrayQuickSort t;
  t.Init(objSize, step, use32);
  Model m{objSize, step, use32, {}, {}, 0, 0, true};
  // An object shorter than its id, or a negative step, is refused by every add.
  const bool addsRefused = objSize < idBytes || step < 0;

  const int64_t ids64[] = {INT64_MIN, -2, -1, 0, 1, 2, 3, 5, 8, 13, 0x7FFFFFFF, 0xFFFFFFFF, 0x100000001, INT64_MAX};
  const int64_t ids32[] = {0, 1, 2, 3, 5, 8, 13, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, -1, 0x100000001};
  const auto pickId = [&](uint8_t b) -> int64_t {
    if (b < 160) return use32 ? ids32[b % 10] : ids64[b % 14];
    if (b < 240) return b - 150;  // a spread of small ids
    return use32 ? ids32[10 + b % 2] : 77;  // ids no object has (or can have)
  };

  // Tells objects with the same id apart where the object has room behind its id, so a mix-up
  // between them shows.
  uint64_t serial = 0;
  for (size_t at = 1; at + 3 <= size && at / 3 < kMaxOps; at += 3) {
    const uint8_t op = data[at];
    const int64_t id = pickId(data[at + 1]);
    const uint8_t arg = data[at + 2];
    switch (op % 9) {
      case 0:
      case 1:
      case 2: {  // add
        // At least 8 bytes, so that copying the id stays in bounds even when objSize is 0 or
        // shorter than an id.
        Object object(std::max(objSize, 8));
        std::memcpy(object.data(), &id, idBytes);
        ++serial;
        if (object.size() > static_cast<size_t>(idBytes)) {
          std::memcpy(object.data() + idBytes, &serial, std::min<size_t>(8, object.size() - idBytes));
        }
        const bool sort = (arg & 1) != 0;
        const bool canSame = (arg & 2) != 0;
        const bool locked = (arg & 4) != 0;
        const bool stored = t.AddIdSame(object.data(), sort, canSame, locked);
        if (addsRefused) {
          Require(!stored);
          break;
        }
        // Drops the padding, so the object compares equal to the objSize bytes the table keeps.
        object.resize(objSize);
        // Read back rather than taken from id, because a 32-bit object keeps only four of its
        // bytes.
        const int64_t storedId = m.IdOf(object);
        if (!sort || m.sorted) {
          int32_t pos = static_cast<int32_t>(m.index.size());
          const bool present = sort && m.Search(storedId, pos);
          Require(stored == !(present && !canSame));
          if (!stored) break;
          // Reached only for a stored object: a refused duplicate must not enlarge the table.
          m.Grow();
          // A permitted duplicate goes in front of the equal entry Search hit. The slot is the old
          // object count, so this has to precede the push_back.
          m.index.insert(m.index.begin() + pos, {storedId, static_cast<int32_t>(m.objects.size())});
          m.objects.push_back(object);
          // Cleared even if the appended id happens to be in order.
          if (!sort) m.sorted = false;
        } else {
          // A sorted add into an unsorted index: the entry goes anywhere.
          if (!stored) {
            Require(IndexOf(t) == m.index);
            break;
          }
          Index index = IndexOf(t);
          const Index::value_type fresh{storedId, static_cast<int32_t>(m.objects.size())};
          auto hit = std::find(index.begin(), index.end(), fresh);
          Require(hit != index.end());
          // Taking the new entry out again must give back the old index, order included.
          Index rest = index;
          rest.erase(rest.begin() + (hit - index.begin()));
          Require(rest == m.index);
          m.Grow();
          m.index = std::move(index);
          m.objects.push_back(object);
        }
        break;
      }
      case 3:
      case 4: {  // find first
        const bool lookupFirst = (arg & 1) != 0;
        void* found = (arg & 2) != 0 ? t.FindId(id, (arg & 4) != 0) : t.FindFirstId(id, lookupFirst, (arg & 4) != 0);
        const bool first = (arg & 2) == 0 && lookupFirst;
        if (!m.sorted) {
          AdoptFind(t, m, id, found);
          break;
        }
        int32_t pos;
        int32_t want = -1;
        if (m.Search(id, pos)) {
          // With ids 5, 5, 5 the halving hits position 1; only a lookup for the first steps back
          // to 0.
          if (first) {
            while (pos > 0 && m.index[pos - 1].first == id) --pos;
          }
          want = m.cursor = pos;
        }
        Require(found == m.At(t, want));
        break;
      }
      case 5: {  // find next
        void* found = t.FindNextId(id, (arg & 1) != 0);
        int32_t want = -1;
        // Only the entry right behind the cursor is considered. The bounds are needed because
        // removals can leave the cursor beyond the end.
        if (m.cursor >= 0 && m.cursor < static_cast<int32_t>(m.index.size()) - 1 && m.index[m.cursor + 1].first == id) {
          want = ++m.cursor;
        }
        Require(found == m.At(t, want));
        break;
      }
      case 6: {  // remove
        // Runs from -2 to 253, so positions before the start and past the end are tried too.
        const int32_t pos = static_cast<int32_t>(arg) - 2;
        t.DelItem(pos);
        if (pos >= 0 && pos < static_cast<int32_t>(m.index.size())) {
          const int32_t slot = m.index[pos].second;
          m.index.erase(m.index.begin() + pos);
          // Objects behind the removed one move down a slot: removing slot 0 from slots 2, 0, 1
          // leaves 1, 0. Capacity stays until the last object goes.
          for (auto& entry : m.index) {
            if (entry.second > slot) --entry.second;
          }
          m.objects.erase(m.objects.begin() + slot);
          if (m.objects.empty()) m.Reset();
        }
        break;
      }
      case 7: {  // sort
        const bool delSame = (arg & 1) != 0;
        t.Sort(delSame);
        AdoptSort(t, m, delSame);
        break;
      }
      default: {  // reset, now and then
        if (arg < 16) {
          t.Reset((arg & 1) != 0);
          m.Reset();
        }
        break;
      }
    }
    // Refused and missed operations get here too, which shows that they changed nothing.
    Check(t, m);
  }
  // Every locked call has let the lock go.
  Require(platform::WaitForSingleObject(t.hLock, 0) == platform::kWaitObject0);
  // A successful wait consumes the signal of an auto-reset event, so it is set again to leave the
  // lock free.
  platform::SetEvent(t.hLock);
  return 0;
}

// A growable table of fixed-size records keyed by the id at their head.
//
// QInt64HeadArrayQuickSort copies each added record (an object) into one array,
// in order of adding, and keeps beside it an index: one entry per object
// holding the object's id and its slot in the object array. Only the index is
// ever ordered; objects are copied in once and never moved for ordering. The
// index is kept sorted by id either by sorted adds, each placing its entry by
// binary search, or by appending adds followed by one Sort. In a sorted index
// all entries of one id form a run of neighbouring positions, which
// FindFirstId and FindNextId visit in turn. Sorted adds and finds presuppose a
// sorted index; on an unsorted one they stay inside the table but place and
// meet entries by no fixed rule.
//
// In 64-bit mode an object's id is its first 8 bytes, a signed integer in host
// byte order; in 32-bit mode its first 4 bytes, an unsigned integer, widened
// without sign wherever it is handled as a 64-bit value.
//
// The node optimiser reads the fields directly, so they are public and stay in
// this order with these names and types. Invariants while no call runs:
//   - 0 <= nCount <= nMax; the object array and the active index (pIdx32 in
//     32-bit mode, pIdx otherwise; the other is null) both have room for nMax.
//   - The iObjIdx values of the nCount entries are 0 to nCount - 1, each once,
//     and each entry's id is the id at the head of the object in its slot.
//   - The index is sorted by ascending id (signed in 64-bit mode, unsigned in
//     32-bit mode) while every add since the last Sort asked for sorting.
//   - A table with nCount 0 that has not failed an add holds no arrays and has
//     nMax 0.
//   - Capacities stay below 2^31 objects and the object array below 2^31 bytes.
//
// Pointers handed out by the finds point into the object array and stay valid
// only until the table next changes: a growing add may move the array, a
// removal shifts objects and Reset frees them. Nothing is reported but by
// results; nothing throws.
//
// Locking: the table owns an auto-reset event used as a lock. Init and the
// destructor always take it, Reset when bLock is set; the adds and finds take it
// when bLock is set and hold it until they return. FindId1, DelItem and Sort
// never take it: a caller sharing a table between threads runs them only while
// no other thread uses the table. The lock is not re-entrant. If the event could
// not be created, locked calls run without it.
#ifndef DORV_FOUNDATION_SORTED_ID_TABLE_H
#define DORV_FOUNDATION_SORTED_ID_TABLE_H

#include <cstddef>
#include <cstdint>

#include "platform/event.h"

// The index entry of 64-bit mode.
struct tagSortIdIdxItem {
  int64_t id;         // the object's id
  int32_t iObjIdx;    // the object's slot in the object array
  int32_t iReserved;  // always 0
};

// The index entry of 32-bit mode.
struct tagSortIdIdxItem32 {
  uint32_t id;      // the object's id
  int32_t iObjIdx;  // the object's slot in the object array
};

// The id comes first so that a pointer to an entry is a pointer to its id.
static_assert(offsetof(tagSortIdIdxItem, id) == 0 && sizeof(tagSortIdIdxItem) == 16);
static_assert(offsetof(tagSortIdIdxItem32, id) == 0 && sizeof(tagSortIdIdxItem32) == 8);

// A comparison in the form qsort takes: negative, 0 or positive as the key at
// the first pointer is smaller than, equal to or greater than the one at the
// second.
using SortIdKeyCompareFn = int32_t (*)(const void* key1, const void* key2);

// SortIdIdxKeyCompare compares the signed 64-bit ids at key1 and key2: 0 when
// equal, 1 when the one at key1 is greater, -1 when it is smaller. A pointer to
// a tagSortIdIdxItem serves as a pointer to its id. The pointers need no
// alignment.
int32_t SortIdIdxKeyCompare(const void* key1, const void* key2);

// SortIdIdx32KeyCompare is SortIdIdxKeyCompare for unsigned 32-bit ids, as at
// the head of a tagSortIdIdxItem32: 1 comes before 4294967295.
int32_t SortIdIdx32KeyCompare(const void* key1, const void* key2);

// HalfSearchInArray searches by halving the nArr elements of nKeySize bytes
// each at pArr, whose keys lie nKeyOffset bytes into each element, for the key
// at pKey. pfnKeyCompare is always called with pKey first and an element's key
// second. Returns true on a hit, with iSta the position at which the halving
// first met an equal key (not necessarily the first of several equal keys).
// Returns false on a miss, with iSta the insertion position: on a sorted array
// the number of elements whose keys are smaller, 0 to nArr. An nArr of 0 or
// less gives false and iSta 0 without a call of pfnKeyCompare.
bool HalfSearchInArray(const void* pArr, int32_t nKeySize, int64_t nKeyOffset, int32_t nArr, const void* pKey,
                       int32_t& iSta, SortIdKeyCompareFn pfnKeyCompare);

class QInt64HeadArrayQuickSort {
 public:
  // Makes an empty table of object size 0 in 64-bit mode, its lock free.
  QInt64HeadArrayQuickSort();
  // Empties the table under its lock, then closes the lock.
  ~QInt64HeadArrayQuickSort();
  // A copy would share the arrays and the lock; tables are passed by reference.
  QInt64HeadArrayQuickSort(const QInt64HeadArrayQuickSort&) = delete;
  QInt64HeadArrayQuickSort& operator=(const QInt64HeadArrayQuickSort&) = delete;

  // Init sets the object size in bytes, the growth step in objects (0: the
  // automatic step nCount * 13 / 10 + 100) and the mode, under the lock.
  // Called once on the empty table before the first add; on a table that
  // holds objects it changes nothing, as the stored objects and the index
  // would no longer fit the settings.
  void Init(int32_t iObjSize, int32_t nMemAdd, bool bUse32);

  // AddIdSame copies iObjSize bytes from pObj into the next object slot and
  // adds its index entry. With bSort the entry goes where a binary search over
  // the (sorted) index puts it: at the insertion position, or, when the id is
  // present and bCanSame, just ahead of the equal entry that the search met.
  // Without bSort the entry is appended and the index left unsorted.
  // Returns false with the table unchanged when bSort finds the id present and
  // bCanSame is false; when pObj is null or the object size is smaller than
  // an id; and when growing would need a step below 1 or an object array of
  // 2^31 bytes or more. Returns false when the heap cannot grow the arrays:
  // objects, index, count and capacity are then kept, though the object array
  // may already sit in a larger block. pObj stays the caller's and must not
  // point into this table.
  bool AddIdSame(const void* pObj, bool bSort, bool bCanSame, bool bLock);

  // AddId is AddIdSame(pObj, bSort, false, bLock).
  bool AddId(const void* pObj, bool bSort, bool bLock);

  // FindId1 is the table's search over the active index. On a sorted index
  // it returns what HalfSearchInArray over the index returns, with the same
  // iSta: on a hit the position at which halving meets the id, on a miss the
  // number of smaller ids. On an unsorted index (appending adds since the
  // last Sort) iSta is some position from 0 to nCount, and true means the
  // entry there has the id. In 32-bit mode an id outside 0 to 4294967295
  // matches nothing: false, with iSta 0 for a negative id and nCount for a
  // larger one. Never takes the lock.
  bool FindId1(int64_t id, int32_t& iSta) const;

  // FindFirstId returns the object of the entry with this id that the search
  // meets or, with bLookupFirst, of the first entry of its run, and sets
  // iCursor to that entry's position. Returns null, iCursor unchanged, when no
  // entry has the id.
  void* FindFirstId(int64_t id, bool bLookupFirst, bool bLock);

  // FindNextId returns the object of the entry after iCursor and moves iCursor
  // onto it, when that entry has this id. Returns null, iCursor unchanged,
  // otherwise: also when iCursor is negative or on the last entry. The cursor
  // is a bare position; changes of the table since the last find leave it on
  // whatever entry now holds that position.
  void* FindNextId(int64_t id, bool bLock);

  // FindId is FindFirstId(id, false, bLock).
  void* FindId(int64_t id, bool bLock);

  // DelItem removes the entry at index position iSortIdx and its object; later
  // objects move down one slot and the entries are renumbered to match. When
  // the count reaches 0 every array is freed and nMax becomes 0. A position
  // outside 0 to nCount - 1 does nothing. Leaves iCursor; never takes the lock.
  void DelItem(int32_t iSortIdx);

  // Sort orders the index by ascending id; objects do not move. With
  // bDelSameId only the first entry of each run of one id, as the sort left
  // it, stays: the other entries go with their objects, and the remaining
  // objects keep their order of adding in slots 0 upward. The sort is not
  // stable, so which object of a run survives is not fixed. Leaves iCursor;
  // never takes the lock.
  void Sort(bool bDelSameId);

  // Reset frees every array and sets nCount and nMax to 0. Object size, growth
  // step, mode and cursor stay, so the table fills again without Init.
  void Reset(bool bLock);

  unsigned char* pObjs;        // nMax slots of iObjSize bytes; 0 to nCount - 1 in order of adding
  tagSortIdIdxItem* pIdx;      // the index in 64-bit mode, else null
  tagSortIdIdxItem32* pIdx32;  // the index in 32-bit mode, else null
  int32_t iObjSize;            // bytes per object
  int32_t nMemAdd;             // growth step in objects; 0 for the automatic step
  int32_t nMax;                // capacity of the object array and of the index
  bool bUse32;                 // 32-bit mode
  platform::EventHandle hLock;  // the table's lock: an auto-reset event, free when not held
  int32_t nCount;              // objects, equal to index entries
  int32_t iCursor;             // index position of the last hit of FindFirstId or FindNextId

 private:
  bool Grow();
  int64_t EntryId(int32_t iPos) const;
  void* ObjectAt(int32_t iPos) const;
  bool KeepFirstOfEachRun();
  void FreeArrays();
};

#endif  // DORV_FOUNDATION_SORTED_ID_TABLE_H

// A set of distinct 32-bit ids, for the node optimiser: it keeps the ids given
// out in one optimisation distinct.
//
// Every 32-bit value is an ordinary member, 0 and 0xFFFFFFFF included; values
// compare as unsigned integers. Members can be added and looked up, nothing
// else: there is no removal, clearing, count or walk. Both operations take
// time logarithmic in the number of members.
//
// A set belongs to its creator and is used by one thread at a time; it takes
// no lock. When the heap is exhausted, the constructor and AddId pass the
// std::bad_alloc of the allocation operator to the caller.
#ifndef DORV_FOUNDATION_ID_SET_H
#define DORV_FOUNDATION_ID_SET_H

#include <cstdint>
#include <set>

class DwordSet {
 public:
  // Creates an empty set. Throws std::bad_alloc, having released whatever it
  // had obtained, when the heap is exhausted.
  DwordSet();

  // Releases every member and the owned set.
  ~DwordSet();

  // A set is handed on by reference and never copied.
  DwordSet(const DwordSet&) = delete;
  DwordSet& operator=(const DwordSet&) = delete;

  // AddId makes dwID a member. Returns true when it was not one before, false
  // when it already was; the set is then unchanged. Throws std::bad_alloc when
  // the heap cannot hold a new member; the set then keeps exactly the members
  // it had before the call.
  bool AddId(uint32_t dwID);

  // FindId returns whether dwID is a member. It never changes the set, never
  // allocates and never throws.
  bool FindId(uint32_t dwID) const;

 private:
  std::set<uint32_t>* pSet;  // owned; allocated by the constructor
};

#endif  // DORV_FOUNDATION_ID_SET_H

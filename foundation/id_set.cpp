#include "foundation/id_set.h"

DwordSet::DwordSet() : pSet(new std::set<uint32_t>) {}

DwordSet::~DwordSet() { delete pSet; }

// std::set::insert leaves the set as it was when the new node cannot be
// allocated, which is the guarantee AddId gives its callers.
bool DwordSet::AddId(uint32_t dwID) { return pSet->insert(dwID).second; }

bool DwordSet::FindId(uint32_t dwID) const { return pSet->find(dwID) != pSet->end(); }

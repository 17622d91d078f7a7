// Links against the installed library and uses it the way the model store does.
#include "foundation/alloc.h"

#include <cstdio>
#include <cstring>

int main() {
  struct Node {
    unsigned id;
    char name[64];
  };
  Node* nodes = nullptr;
  for (unsigned n = 0; n < 3; ++n) {
    nodes = static_cast<Node*>(DorvCLI::zRealloc(nodes, (n + 1) * sizeof(Node), sizeof(Node)));
    if (nodes == nullptr || nodes[n].id != 0 || nodes[n].name[0] != 0) return 1;
    nodes[n].id = n + 1;
  }
  QmFree(nodes);
  std::puts("consumer: installed package works");
  return 0;
}

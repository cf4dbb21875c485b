/* Identical sequences collapsed before the quartets and restored after. */
#include "identical.h"

#include <stdint.h>

#include <map>

/* Gap and N, which a quartet reads alike. */
static unsigned char quartet_code(unsigned char c) { return c == 4 ? 15 : c; }

static int has_base(const unsigned char *row, long sites) {
  for (long s = 0; s < sites; s++)
    if (quartet_code(row[s]) != 15) return 1;
  return 0;
}

// Hashes the folded codes, just as same_rows compares them, so rows that differ only in gap
// against N land in the same list.
static uint64_t row_hash(const unsigned char *row, long sites) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (long s = 0; s < sites; s++) h = (h ^ quartet_code(row[s])) * 0x100000001b3ull;
  return h;
}

static int same_rows(const unsigned char *a, const unsigned char *b, long sites) {
  for (long s = 0; s < sites; s++)
    if (quartet_code(a[s]) != quartet_code(b[s])) return 0;
  return 1;
}

std::vector<int> identical_sequences(int taxa, long sites, const unsigned char *const *codes) {
  std::vector<int> first((size_t)taxa);
  std::map<uint64_t, std::vector<int>> seen; /* hash -> first taxa with it */
  for (int t = 0; t < taxa; t++) {
    first[(size_t)t] = t;
    // Rows of nothing but gaps and N would all match each other, so they skip the lookup and keep
    // first[t] = t.
    if (!has_base(codes[t], sites)) continue;
    std::vector<int> &same_hash = seen[row_hash(codes[t], sites)];
    // An equal hash only nominates a candidate; same_rows decides, so a collision cannot merge
    // different rows.
    for (const int u : same_hash)
      if (same_rows(codes[u], codes[t], sites)) {
        first[(size_t)t] = u;
        break;
      }
    // Only first taxa enter the list, so first[t] is at most t and is its own first, which
    // kept_taxa and restore_identical rely on.
    if (first[(size_t)t] == t) same_hash.push_back(t);
  }
  return first;
}

std::vector<int> kept_taxa(const std::vector<int> &first) {
  std::vector<int> kept;
  for (size_t t = 0; t < first.size(); t++)
    if (first[t] == (int)t) kept.push_back((int)t);
  return kept;
}

/* The neighbour of leaf x. */
static int only_neighbour(const unrooted_tree *t, int x) { return t->adj[(size_t)x * 3]; }

void restore_identical(const unrooted_tree *kept_tree, const std::vector<int> &kept,
                       const std::vector<int> &first, unrooted_tree *full,
                       std::vector<int> *group) {
  const int taxa = (int)first.size(), k = kept_tree->taxa;
  full->taxa = taxa;
  full->nodes = taxa + (kept_tree->nodes - k);
  // Sized for the finished tree: with 6 taxa of which 4 are kept, nodes starts at 6 + (6 - 4) = 8
  // and two insertions fill the 10 places.
  full->adj.assign((size_t)(2 * taxa - 2) * 3, -1);
  full->degree.assign((size_t)(2 * taxa - 2), 0);
  /* Kept leaf i becomes taxon kept[i]; internal nodes follow the taxa. */
  const auto node_of = [&](int v) { return v < k ? kept[(size_t)v] : v - k + taxa; };
  for (int v = 0; v < kept_tree->nodes; v++) {
    full->degree[(size_t)node_of(v)] = kept_tree->degree[(size_t)v];
    for (int i = 0; i < kept_tree->degree[(size_t)v]; i++)
      full->adj[(size_t)node_of(v) * 3 + (size_t)i] = node_of(kept_tree->adj[(size_t)v * 3 + (size_t)i]);
  }
  group->assign((size_t)(2 * taxa - 2), -1);
  std::vector<int> last((size_t)taxa, -1); /* per group, its member added last */
  for (int t = 0; t < taxa; t++) {
    const int f = first[(size_t)t];
    if (f == t) continue;
    // The new leaf goes on the edge of the member added last: for a group 1, 4, 5, taxon 4 joins
    // at 1 and 5 at 4.
    const int previous = last[(size_t)f] < 0 ? f : last[(size_t)f];
    // Read before insert_leaf, as this is the number its new internal node takes, and that node
    // needs the group too.
    const int made = full->nodes;
    insert_leaf(full, previous, only_neighbour(full, previous), t);
    (*group)[(size_t)f] = (*group)[(size_t)t] = (*group)[(size_t)made] = f;
    last[(size_t)f] = t;
  }
}

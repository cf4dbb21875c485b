// Pattern tables and known trees for the tree tests.
#include "tree_fixture.h"

#include <fstream>
#include <map>
#include <stdexcept>

#include "base_codes.h"

// The pointers are rebuilt on each call because rows may have changed since the last; the view
// borrows them, so it must not outlive this table.
pattern_view PatternTable::view() {
  row_ptr.clear();
  for (auto &r : rows) row_ptr.push_back(r.data());
  return {taxa, (int)counts.size(), row_ptr.data()};
}

PatternTable table_of(int taxa, const std::vector<std::pair<std::string, int>> &patterns) {
  PatternTable t;
  t.taxa = taxa;
  t.rows.assign((size_t)taxa, {});
  for (const auto &p : patterns) {
    // Each string must hold at least taxa letters, letter i going to taxon i.
    for (int i = 0; i < taxa; i++) t.rows[(size_t)i].push_back((unsigned char)base_code(p.first[(size_t)i]));
    t.counts.push_back(p.second);
  }
  return t;
}

PatternTable read_fixture(const std::string &name) {
  std::ifstream in(std::string(FLATRANK_SOURCE_DIR) + "/tests/tree/data/" + name);
  int taxa = 0, sites = 0;
  if (!(in >> taxa >> sites)) throw std::runtime_error("cannot read " + name);
  std::vector<std::string> seq((size_t)taxa);
  for (auto &s : seq) {
    std::string label;
    in >> label >> s;
  }
  std::map<std::string, int> seen;
  std::vector<std::pair<std::string, int>> patterns;
  for (int s = 0; s < sites; s++) {
    std::string column;
    for (const auto &row : seq) column += row[(size_t)s];
    // Only gaps and undetermined bases drop a column; other ambiguity codes stay.
    if (column.find_first_of("-?Nn") != std::string::npos) continue;
    const auto it = seen.find(column);
    if (it == seen.end()) {
      // seen maps a column to its index in patterns, which thus keep the order of first
      // appearance.
      seen[column] = (int)patterns.size();
      patterns.push_back({column, 1});
    } else {
      patterns[(size_t)it->second].second++;
    }
  }
  return table_of(taxa, patterns);
}

// degree doubles as the next free slot of a node's three, so a fourth neighbour would overwrite
// the next node's slots.
static void join(unrooted_tree *t, int u, int v) {
  t->adj[(size_t)u * 3 + t->degree[u]++] = v;
  t->adj[(size_t)v * 3 + t->degree[v]++] = u;
}

// Entries of order serve as node numbers, so they must be a permutation of 0 to n - 1; internal
// nodes follow from n. For n = 4, node 4 joins order[0], order[1] and 5, and node 5 joins order[2]
// and order[3].
unrooted_tree caterpillar_tree(const std::vector<int> &order) {
  const int n = (int)order.size();
  unrooted_tree t;
  t.taxa = n;
  t.nodes = 2 * n - 2;
  t.adj.assign((size_t)t.nodes * 3, -1);
  t.degree.assign((size_t)t.nodes, 0);
  for (int i = 0; i < n - 2; i++) {
    if (i > 0) join(&t, n + i - 1, n + i);
    join(&t, n + i, order[(size_t)i + 1]);
  }
  join(&t, n, order[0]);
  join(&t, 2 * n - 3, order[(size_t)n - 1]);
  return t;
}

std::vector<quartet> quartets_of_tree(const unrooted_tree &t) {
  std::vector<int> d;
  leaf_distances(&t, &d);
  const int n = t.taxa;
  std::vector<quartet> out;
  for (int a = 0; a < n; a++)
    for (int b = a + 1; b < n; b++)
      for (int c = b + 1; c < n; c++)
        for (int e = c + 1; e < n; e++) {
          // The split shown by the tree has the smallest sum, as its two paths avoid the internal
          // path: counting edges on 0 1 | 2 3, the sums are 4, 6 and 6.
          const int s0 = d[a * n + b] + d[c * n + e], s1 = d[a * n + c] + d[b * n + e],
                    s2 = d[a * n + e] + d[b * n + c];
          const double score[3] = {(double)s0, (double)s1, (double)s2};
          const int four[4] = {a, b, c, e};
          const quartet_scoring how = {4, 0, WEIGHT_POWER, STATISTIC_SVD};
          quartet q = resolve_quartet(four, score, 0.0, &how);
          // Replaces a weight that would vary with the sums.
          q.weight = 1.0;
          out.push_back(q);
        }
  return out;
}

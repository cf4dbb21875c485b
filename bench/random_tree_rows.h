/* Sites drawn along a random binary tree, for the solver's benchmarks. */
#ifndef FLATRANK_BENCH_RANDOM_TREE_ROWS_H
#define FLATRANK_BENCH_RANDOM_TREE_ROWS_H

#include <math.h>

#include <random>
#include <string>
#include <vector>

/* The rows of taxa sequences along a random binary tree (nodes joined in
 * random pairs, the cherries of taxa 2i and 2i + 1 first where asked) with
 * branch lengths around bl, under the Jukes-Cantor model. */
inline std::vector<std::string> random_tree_rows(int taxa, bool cherries, long sites, double bl,
                                                 std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<int> parent(taxa, -1), open;
  std::vector<double> length(taxa, 0.0);
  for (int i = 0; i < taxa; i++) open.push_back(i);
  while (open.size() > 1) {
    const int node = (int)parent.size();
    parent.push_back(-1);
    length.push_back(0.0);
    for (int c = 0; c < 2; c++) {
      const size_t pick = cherries && node < taxa + taxa / 2 ? 0 : rng() % open.size();
      parent[open[pick]] = node;
      length[open[pick]] = bl * (0.2 + u(rng));
      open.erase(open.begin() + (long)pick);
    }
    open.push_back(node);
  }
  std::vector<std::string> rows(taxa, std::string(sites, 'A'));
  std::vector<int> state(parent.size());
  for (long s = 0; s < sites; s++) {
    for (int v = (int)parent.size() - 1; v >= 0; v--) {
      if (parent[v] < 0) {
        state[v] = (int)(rng() % 4);
        continue;
      }
      const double change = 0.75 * (1.0 - exp(-4.0 / 3.0 * length[v]));
      state[v] = u(rng) < change ? (state[parent[v]] + 1 + (int)(rng() % 3)) % 4 : state[parent[v]];
    }
    for (int t = 0; t < taxa; t++) rows[t][s] = "AGCT"[state[t]];
  }
  return rows;
}

#endif

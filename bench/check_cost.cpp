/* What the check of a solve costs beside the solve itself, and what the
 * exact path costs where the check fails.  Flattening matrices of random
 * splits of alignments simulated along random trees (Jukes-Cantor), for
 * whole alignments and for short windows, where the Lanczos run is capped
 * by the small dimension.  All times are measured in one run and reported
 * as ratios to the time of the solves. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "svdlib.h"
#include "verify.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Alignment {
  int taxa;
  std::vector<std::string> rows;
};

/* A random binary tree (nodes joined in random pairs) with branch lengths
 * around bl, and sites drawn along it. */
Alignment simulate(int taxa, long sites, double bl, std::mt19937_64 &rng) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<int> parent(taxa, -1), open;
  std::vector<double> length(taxa, 0.0);
  for (int i = 0; i < taxa; i++) open.push_back(i);
  while (open.size() > 1) {
    const int node = (int)parent.size();
    parent.push_back(-1);
    length.push_back(0.0);
    for (int c = 0; c < 2; c++) {
      const size_t pick = rng() % open.size();
      parent[open[pick]] = node;
      length[open[pick]] = bl * (0.2 + u(rng));
      open.erase(open.begin() + (long)pick);
    }
    open.push_back(node);
  }
  Alignment a{taxa, std::vector<std::string>(taxa, std::string(sites, 'A'))};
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
    for (int t = 0; t < taxa; t++) a.rows[t][s] = "AGCT"[state[t]];
  }
  return a;
}

/* Flattening matrix of the split (in[t]: taxon t on the row side) on the
 * sites first .. first + length - 1. */
SMat flattening(const Alignment &a, const std::vector<int> &in, long first, long length) {
  std::map<std::string, int> row, col;
  std::map<std::pair<int, int>, int> count; /* (column, row) -> sites */
  for (long s = first; s < first + length; s++) {
    std::string r, c;
    for (int t = 0; t < a.taxa; t++) (in[t] ? r : c) += a.rows[t][s];
    const int ri = row.emplace(r, (int)row.size()).first->second;
    const int ci = col.emplace(c, (int)col.size()).first->second;
    count[{ci, ri}]++;
  }
  SMat A = svdNewSMat((int)row.size(), (int)col.size(), (int)count.size());
  long p = 0;
  for (const auto &e : count) {
    A->pointr[e.first.first + 1] = p + 1;
    A->rowind[p] = e.first.second;
    A->value[p++] = (double)e.second / (double)length;
  }
  return A;
}

struct Totals {
  double solve = 0.0, check = 0.0, exact = 0.0;
  int matrices = 0, failed = 0;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void measure(SMat A, int rank, Totals *t) {
  const long m = A->rows < A->cols ? A->rows : A->cols;
  const long k = rank < m ? rank : m;
  Clock::time_point start = Clock::now();
  SVDRec R = svdLAS2A(A, rank);
  t->solve += seconds_since(start);
  if (m >= 2) {
    start = Clock::now();
    const int trusted = solve_is_trusted(A, R, k);
    t->check += seconds_since(start);
    if (!trusted) {
      double sum;
      start = Clock::now();
      exact_sum_of_squares(A, k, &sum);
      t->exact += seconds_since(start);
      t->failed++;
    }
  }
  t->matrices++;
  svdFreeSVDRec(R);
}

void run(const char *what, int taxa, long sites, long window, int splits, unsigned seed) {
  std::mt19937_64 rng(seed);
  const Alignment a = simulate(taxa, sites, 0.1, rng);
  Totals t;
  for (int s = 0; s < splits; s++) {
    std::vector<int> in(taxa, 0);
    const int size = 1 + (int)(rng() % (taxa / 2));
    for (int chosen = 0; chosen < size;) {
      const int pick = (int)(rng() % taxa);
      if (!in[pick]) {
        in[pick] = 1;
        chosen++;
      }
    }
    for (long first = 0; first + window <= sites; first += window) {
      SMat A = flattening(a, in, first, window);
      measure(A, 4, &t);
      svdFreeSMat(A);
    }
  }
  printf("%-34s %5d matrices, %4d failed the check: check/solve %.3f, exact/solve %.3f\n", what,
         t.matrices, t.failed, t.check / t.solve, t.exact / t.solve);
}

}  // namespace

int main() {
  SVDVerbosity = 0;
  run("whole alignments, 8 taxa x 20000", 8, 20000, 20000, 40, 1);
  run("whole alignments, 16 taxa x 5000", 16, 5000, 5000, 40, 2);
  run("windows of 100 sites, 15 taxa", 15, 10000, 100, 10, 3);
  run("windows of 30 sites, 8 taxa", 8, 6000, 30, 10, 4);
  return 0;
}

/* What the check of a solve costs beside the solve, and which kind of
 * bound settles it: for the flattening matrices of an alignment's splits,
 * each solve's kind of check, the seconds of the run, of the check as it
 * is (cheapest bound first) and of the check by the leftover norm and
 * power steps alone, as it was before the Gram and Frobenius bounds; then
 * the share of solves that reach each kind, and their times, over the
 * windows and splits of simulated alignments.
 *
 *     solve_check [INFILE SPLITSFILE]
 *
 * Without files the first table is on a 32-taxon x 10^6-site alignment
 * simulated along a balanced tree (every branch 0.1, Jukes-Cantor) with
 * the ten splits of bench/end_to_end.py; with them, on the classic
 * program's infile (names and sequences) and splitsfile.  Never part of
 * the tests. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "las2.h"
#include "random_tree_rows.h"
#include "svdlib.h"

namespace {

const int RANK = 4;

struct Alignment {
  std::vector<std::string> rows;
};

/* Sites along a balanced tree of the given taxa, every branch of length
 * bl, under the Jukes-Cantor model. */
Alignment simulate_balanced(int taxa, long sites, double bl, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double change = 0.75 * (1.0 - exp(-4.0 / 3.0 * bl));
  Alignment a{std::vector<std::string>(taxa, std::string(sites, 'A'))};
  std::vector<int> state(2 * taxa);
  for (long s = 0; s < sites; s++) {
    /* Node 1 is the root; node k has children 2k and 2k + 1; leaves are
     * taxa .. 2 taxa - 1 (a balanced tree when taxa is a power of 2). */
    state[1] = (int)(rng() % 4);
    for (int k = 2; k < 2 * taxa; k++)
      state[k] = u(rng) < change ? (state[k / 2] + 1 + (int)(rng() % 3)) % 4 : state[k / 2];
    for (int t = 0; t < taxa; t++) a.rows[t][s] = "AGCT"[state[taxa + t]];
  }
  return a;
}

int base_code(char c) {
  switch (c) {
    case 'A': case 'a': return 0;
    case 'G': case 'g': return 1;
    case 'C': case 'c': return 2;
    case 'T': case 't': return 3;
    default: return -1;
  }
}

/* The number of each key among the distinct keys in ascending order. */
std::unordered_map<uint64_t, uint32_t> numbered(std::vector<uint64_t> keys) {
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::unordered_map<uint64_t, uint32_t> number;
  for (size_t i = 0; i < keys.size(); i++) number[keys[i]] = (uint32_t)i;
  return number;
}

/* Flattening matrix of the split (in[t]: taxon t on the row side) on the
 * sites first .. first + length - 1 that hold bases only: rows and columns
 * by their patterns (two bits a taxon, at most 32 taxa a side) in
 * ascending order, as the program sorts them, each entry the share of the
 * sites. */
SMat flattening(const Alignment &a, const std::vector<int> &in, long first, long length) {
  const int taxa = (int)a.rows.size();
  std::vector<uint64_t> row_key, col_key;
  for (long s = first; s < first + length; s++) {
    uint64_t r = 0, c = 0;
    bool bases = true;
    for (int t = 0; t < taxa && bases; t++) {
      const int b = base_code(a.rows[t][s]);
      bases = b >= 0;
      uint64_t &key = in[t] ? r : c;
      key = key << 2 | (uint64_t)(b & 3);
    }
    if (!bases) continue;
    row_key.push_back(r);
    col_key.push_back(c);
  }
  const std::unordered_map<uint64_t, uint32_t> row = numbered(row_key), col = numbered(col_key);
  std::vector<uint64_t> cells(row_key.size());
  for (size_t i = 0; i < cells.size(); i++)
    cells[i] = (uint64_t)col.at(col_key[i]) << 32 | row.at(row_key[i]);
  std::sort(cells.begin(), cells.end());
  long vals = 0;
  for (size_t i = 0; i < cells.size(); i++) vals += i == 0 || cells[i] != cells[i - 1];
  SMat A = svdNewSMat((int)row.size(), (int)col.size(), (int)vals);
  long p = -1, next_col = 0;
  for (size_t i = 0; i < cells.size(); i++) {
    if (i == 0 || cells[i] != cells[i - 1]) {
      const long c = (long)(cells[i] >> 32);
      p++;
      for (; next_col <= c; next_col++) A->pointr[next_col] = p;
      A->rowind[p] = (long)(cells[i] & 0xffffffffu);
      A->value[p] = 0.0;
    }
    A->value[p] += 1.0;
  }
  for (; next_col <= A->cols; next_col++) A->pointr[next_col] = vals;
  for (long k = 0; k < vals; k++) A->value[k] /= (double)cells.size();
  return A;
}

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

const char *kind_name(int kind) {
  static const char *const names[] = {"none", "leftover norm", "Gram norm", "Gram eigenvalue",
                                      "sparse Frobenius", "power steps"};
  return kind >= 0 && kind <= SVD_CHECK_POWER ? names[kind] : "?";
}

/* One solve and its checks: the kind of bound that settled it, the
 * seconds of the Lanczos run, of its check as it is and of the check by
 * the leftover norm and power steps alone, both on the run's result and
 * given the transposed copy that the run of a wide matrix works on, as
 * svdLAS2 gives it. */
struct Solve {
  int kind = SVD_CHECK_NONE;
  bool same_verdict = true, checked = true;
  double run = 0.0, check = 0.0, old_check = 0.0;
};

Solve measure(SMat A) {
  Solve s;
  double t0 = seconds_now();
  SVDRec R = svd_lanczos_run(A, RANK);
  s.run = seconds_now() - t0;
  SMat At = (double)A->cols >= 1.2 * (double)A->rows ? svdTransposeS(A) : NULL;
  int old_kind = 0;
  t0 = seconds_now();
  const long verdict = svd_check_solve(A, At, R, RANK, &s.kind);
  s.check = seconds_now() - t0;
  t0 = seconds_now();
  const long old_verdict = svd_check_solve_with(A, At, R, RANK, 0, &old_kind);
  s.old_check = seconds_now() - t0;
  s.same_verdict = verdict == old_verdict;
  s.checked = verdict == SOLVE_CHECKED;
  svdFreeSMat(At);
  svdFreeSVDRec(R);
  return s;
}

/* The splits of a classic splitsfile: their count, then the size and the
 * taxa (from 1) of each. */
std::vector<std::vector<int>> read_splits(const char *path, int taxa) {
  std::vector<std::vector<int>> splits;
  FILE *f = fopen(path, "r");
  int count = 0;
  if (!f || fscanf(f, "%d", &count) != 1) count = 0;
  for (int s = 0; s < count; s++) {
    int size = 0, taxon = 0;
    std::vector<int> side(taxa, 0);
    if (fscanf(f, "%d", &size) != 1) break;
    for (int k = 0; k < size && fscanf(f, "%d", &taxon) == 1; k++)
      if (taxon >= 1 && taxon <= taxa) side[taxon - 1] = 1;
    splits.push_back(side);
  }
  if (f) fclose(f);
  return splits;
}

/* The classic infile: taxa and sites, then a name and a sequence a taxon. */
Alignment read_infile(const char *path) {
  Alignment a;
  FILE *f = fopen(path, "r");
  int taxa = 0;
  long sites = 0;
  if (!f || fscanf(f, "%d %ld", &taxa, &sites) != 2) taxa = 0;
  std::vector<char> name(256), seq((size_t)sites + 1);
  for (int t = 0; t < taxa; t++)
    if (fscanf(f, "%255s %s", name.data(), seq.data()) == 2) a.rows.push_back(seq.data());
  if (f) fclose(f);
  return a;
}

/* The ten splits of bench/end_to_end.py for taxa taxa. */
std::vector<std::vector<int>> ten_splits(int taxa) {
  const int half = taxa / 2;
  std::vector<std::vector<int>> sides = {{1, 2}, {1, 2, 3, 4}, {}, {1, 3}, {2, taxa - 1}, {},
                                         {taxa - 1, taxa}, {1, taxa}, {2, 3, 4}, {}};
  for (int t = 1; t <= half; t++) sides[2].push_back(t);
  for (int t = 1; t <= taxa; t += 2) sides[5].push_back(t);
  for (int t = half - 1; t <= half + 2; t++) sides[9].push_back(t);
  std::vector<std::vector<int>> splits;
  for (const std::vector<int> &side : sides) {
    std::vector<int> in(taxa, 0);
    for (int t : side) in[t - 1] = 1;
    splits.push_back(in);
  }
  return splits;
}

/* One line per split: its matrix, the kind of check, the seconds. */
void split_table(const Alignment &a, const std::vector<std::vector<int>> &splits) {
  printf(
      "| Split side | Matrix | Values | Check kind | Run s | Check s | Check / solve"
      " | Norm and power steps s | Their share | Same verdict |\n|---|---|---|---|---|---|---|---|---|---|\n");
  Solve all;
  for (const std::vector<int> &in : splits) {
    int side = 0;
    for (int x : in) side += x;
    SMat A = flattening(a, in, 0, (long)a.rows[0].size());
    const Solve s = measure(A);
    printf("| %d taxa | %ld x %ld | %ld | %s | %.3f | %.3f | %.0f%% | %.3f | %.0f%% | %s |\n", side,
           A->rows, A->cols, A->vals, kind_name(s.kind), s.run, s.check,
           100.0 * s.check / (s.run + s.check), s.old_check,
           100.0 * s.old_check / (s.run + s.old_check), s.same_verdict ? "yes" : "NO");
    all.run += s.run;
    all.check += s.check;
    all.old_check += s.old_check;
    svdFreeSMat(A);
  }
  printf("| all | | | | %.3f | %.3f | %.0f%% | %.3f | %.0f%% | |\n\n", all.run, all.check,
         100.0 * all.check / (all.run + all.check), all.old_check,
         100.0 * all.old_check / (all.run + all.old_check));
}

struct Share {
  int solves = 0, differing = 0;
  int count[SVD_CHECK_POWER + 1] = {};
  double check[SVD_CHECK_POWER + 1] = {}, old_check[SVD_CHECK_POWER + 1] = {};
  double run = 0.0;
};

void add_solves(Share *share, const Alignment &a, const std::vector<std::vector<int>> &splits,
                long window) {
  const long sites = (long)a.rows[0].size();
  for (const std::vector<int> &in : splits)
    for (long first = 0; first + window <= sites; first += window) {
      SMat A = flattening(a, in, first, window);
      if (std::min(A->rows, A->cols) > RANK) {
        const Solve s = measure(A);
        share->solves++;
        share->differing += !s.same_verdict;
        share->count[s.kind]++;
        share->check[s.kind] += s.check;
        share->old_check[s.kind] += s.old_check;
        share->run += s.run;
      }
      svdFreeSMat(A);
    }
}

/* Random splits of sides from 1 taxon to half of them. */
std::vector<std::vector<int>> random_splits(int taxa, int count, std::mt19937_64 &rng) {
  std::vector<std::vector<int>> splits;
  for (int s = 0; s < count; s++) {
    std::vector<int> in(taxa, 0);
    const int size = 1 + (int)(rng() % (taxa / 2));
    for (int chosen = 0; chosen < size;) {
      const int pick = (int)(rng() % taxa);
      if (!in[pick]) {
        in[pick] = 1;
        chosen++;
      }
    }
    splits.push_back(in);
  }
  return splits;
}

void share_table() {
  /* Random trees and random splits, or (splits 0) the balanced tree and
   * the ten splits of end_to_end.py. */
  struct Set {
    const char *what;
    int taxa;
    long sites, window;
    int splits;
  } sets[] = {{"8 taxa x 127,026, whole, 20 splits", 8, 127026, 127026, 20},
              {"8 taxa, windows of 1,000, 4 splits", 8, 20000, 1000, 4},
              {"16 taxa, windows of 10,000, 4 splits", 16, 100000, 10000, 4},
              {"32 taxa x 10^5, whole, 10 splits", 32, 100000, 100000, 10},
              {"32 taxa x 10^5, balanced tree, the ten splits", 32, 100000, 100000, 0},
              {"32 taxa, balanced tree, windows of 10^4, the ten splits", 32, 100000, 10000, 0},
              {"36 taxa, windows of 1,000, 4 splits", 36, 20000, 1000, 4}};
  printf(
      "| Solves | Count | None (broken) | Leftover norm | Gram norm | Gram eigenvalue | Sparse"
      " Frobenius | Power steps | Check s (by norm and power steps alone) by kind, in that order"
      " | Run s | Verdicts differing |\n|---|---|---|---|---|---|---|---|---|---|---|\n");
  std::mt19937_64 rng(17);
  for (const Set &set : sets) {
    Share share;
    const Alignment a = set.splits > 0
                            ? Alignment{random_tree_rows(set.taxa, false, set.sites, 0.1, rng)}
                            : simulate_balanced(set.taxa, set.sites, 0.1, 6);
    add_solves(&share, a,
               set.splits > 0 ? random_splits(set.taxa, set.splits, rng) : ten_splits(set.taxa),
               set.window);
    printf("| %s | %d |", set.what, share.solves);
    for (int k = SVD_CHECK_NONE; k <= SVD_CHECK_POWER; k++)
      printf(" %.1f%% |", 100.0 * share.count[k] / std::max(1, share.solves));
    for (int k = SVD_CHECK_NONE; k <= SVD_CHECK_POWER; k++)
      printf("%s%.3f (%.3f)", k == SVD_CHECK_NONE ? " " : ", ", share.check[k],
             share.old_check[k]);
    printf(" | %.3f | %d |\n", share.run, share.differing);
  }
}

}  // namespace

int main(int argc, char **argv) {
  SVDVerbosity = 0;
  if (argc == 3) {
    const Alignment a = read_infile(argv[1]);
    if (a.rows.empty()) {
      fprintf(stderr, "solve_check: %s: no alignment read\n", argv[1]);
      return 1;
    }
    printf("%s, %zu taxa x %zu sites, splits of %s, rank %d\n\n", argv[1], a.rows.size(),
           a.rows[0].size(), argv[2], RANK);
    split_table(a, read_splits(argv[2], (int)a.rows.size()));
  } else {
    printf(
        "32 taxa x 10^6 sites along a balanced tree, the ten splits of end_to_end.py, rank %d\n\n",
        RANK);
    split_table(simulate_balanced(32, 1000000, 0.1, 3), ten_splits(32));
  }
  printf("The kinds of check over the solves of simulated alignments, rank %d\n\n", RANK);
  share_table();
  return 0;
}

/* The share of solves whose check fails, so that the exact path runs, at
 * ranks 2 to 6: under the earlier test, which asked that the squared norm
 * the found values leave be no larger than the last square (with
 * orthonormal vectors to 1e-4), and under the solver's own check (its
 * results marked confirmed or exact).  Flattening matrices of random splits
 * and of the cherries of alignments simulated along random trees
 * (Jukes-Cantor), whole and in windows.  Then the time of the exact path,
 * block by block, beside the dense eigenvalues of the whole smaller Gram
 * matrix, on the balanced split of 1000-site windows of 36 taxa. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "las2.h"
#include "random_tree_rows.h"
#include "svdlib.h"

namespace {

struct Alignment {
  int taxa;
  std::vector<std::string> rows;
};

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
  int matrices = 0, before = 0, confirmed = 0, exact = 0;
};

int rows_orthonormal(const DMat M, long d) {
  for (long i = 0; i < d; i++)
    for (long j = 0; j <= i; j++) {
      double dot = 0.0;
      for (long c = 0; c < M->cols; c++) dot += M->value[i][c] * M->value[j][c];
      if (!(fabs(dot - (i == j ? 1.0 : 0.0)) <= 1e-4)) return 0;
    }
  return 1;
}

/* The earlier test: k triplets, orthonormal, and what they leave of the
 * squared norm no larger than the k-th square. */
int earlier_test_passes(const SMat A, const SVDRec R, long k) {
  if (R->d < k || !rows_orthonormal(R->Ut, R->d) || !rows_orthonormal(R->Vt, R->d)) return 0;
  double norm2 = 0.0, sum = 0.0;
  for (long p = 0; p < A->vals; p++) norm2 += A->value[p] * A->value[p];
  for (long j = 0; j < k; j++) sum += R->S[j] * R->S[j];
  return norm2 - sum <= R->S[k - 1] * R->S[k - 1];
}

void measure(SMat A, int rank, Totals *t) {
  const long m = A->rows < A->cols ? A->rows : A->cols;
  /* The score needs no solve there. */
  if (m <= rank) return;
  SVDRec R = svdLAS2A(A, rank);
  t->matrices++;
  t->confirmed += R->status == SVD_CONFIRMED;
  t->exact += R->status == SVD_EXACT;
  /* The earlier test saw the run's own result, which the exact path only
   * replaces. */
  if (R->status == SVD_CHECKED || R->status == SVD_CONFIRMED)
    t->before += !earlier_test_passes(A, R, rank);
  else
    t->before++;
  svdFreeSVDRec(R);
}

/* The splits of the run: the cherries (taxa 2i, 2i + 1) where the tree is
 * made of them, then random ones. */
std::vector<std::vector<int>> splits_of(int taxa, bool cherries, int random_splits,
                                        std::mt19937_64 &rng) {
  std::vector<std::vector<int>> splits;
  for (int c = 0; cherries && 2 * c + 1 < taxa; c++) {
    std::vector<int> in(taxa, 0);
    in[2 * c] = in[2 * c + 1] = 1;
    splits.push_back(in);
  }
  for (int s = 0; s < random_splits; s++) {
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

/* One line per rank of the share of the solves of these splits on the
 * windows of a. */
void share_table(const char *what, const Alignment &a, const std::vector<std::vector<int>> &splits,
                 long window) {
  const long sites = (long)a.rows[0].size();
  for (int rank = 2; rank <= 6; rank++) {
    Totals t;
    for (const std::vector<int> &in : splits)
      for (long first = 0; first + window <= sites; first += window) {
        SMat A = flattening(a, in, first, window);
        measure(A, rank, &t);
        svdFreeSMat(A);
      }
    printf(
        "%-36s -r%d %5d solves: exact path before %5.1f%%, after %5.1f%% (%d confirmed, %d"
        " exact)\n",
        what, rank, t.matrices, 100.0 * t.before / t.matrices,
        100.0 * (t.confirmed + t.exact) / t.matrices, t.confirmed, t.exact);
  }
}

void run(const char *what, int taxa, bool cherries, long sites, long window, int random_splits,
         unsigned seed) {
  std::mt19937_64 rng(seed);
  const Alignment a = {taxa, random_tree_rows(taxa, cherries, sites, 0.1, rng)};
  share_table(what, a, splits_of(taxa, cherries, random_splits, rng), window);
}

/* The example alignment (taxa and sites on the first line, then a name and
 * a sequence per taxon) and its splits file (their count, then the size
 * and the taxa of each), whole and in windows. */
void run_example(const std::string &dir) {
  FILE *in = fopen((dir + "/infile").c_str(), "r");
  FILE *sp = fopen((dir + "/splitsfile").c_str(), "r");
  if (!in || !sp) {
    printf("example files not found in %s\n", dir.c_str());
    if (in) fclose(in);
    if (sp) fclose(sp);
    return;
  }
  Alignment a{0, {}};
  long sites = 0;
  if (fscanf(in, "%d %ld", &a.taxa, &sites) != 2) a.taxa = 0;
  std::vector<char> name(256), seq((size_t)sites + 1);
  for (int t = 0; t < a.taxa; t++)
    if (fscanf(in, "%255s %s", name.data(), seq.data()) == 2) a.rows.push_back(seq.data());
  int count = 0;
  std::vector<std::vector<int>> splits;
  if (fscanf(sp, "%d", &count) != 1) count = 0;
  for (int s = 0; s < count; s++) {
    int size = 0, taxon = 0;
    std::vector<int> side(a.taxa, 0);
    if (fscanf(sp, "%d", &size) != 1) break;
    for (int k = 0; k < size && fscanf(sp, "%d", &taxon) == 1; k++)
      if (taxon >= 1 && taxon <= a.taxa) side[taxon - 1] = 1;
    splits.push_back(side);
  }
  fclose(in);
  fclose(sp);
  if ((int)a.rows.size() != a.taxa || a.taxa == 0) {
    printf("example alignment unreadable\n");
    return;
  }
  share_table("example alignment, whole", a, splits, (long)a.rows[0].size());
  share_table("example alignment, windows of 1000", a, splits, 1000);
  share_table("example alignment, windows of 100", a, splits, 100);
}

double seconds_now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

/* The rank leading values of A from the dense eigenvalues of its whole
 * smaller Gram matrix into w; 0 when that fails. */
int dense_values(const SMat A, long rank, double *w) {
  const int wide = A->rows <= A->cols;
  const long n = wide ? A->rows : A->cols;
  DMat G = svdNewDMat((int)n, (int)n);
  for (long c = 0; c < A->cols; c++)
    for (long p = A->pointr[c]; p < A->pointr[c + 1]; p++)
      for (long q = A->pointr[c]; q < A->pointr[c + 1]; q++)
        if (wide) G->value[A->rowind[p]][A->rowind[q]] += A->value[p] * A->value[q];
  if (!wide)
    for (long c = 0; c < A->cols; c++)
      for (long d = 0; d < A->cols; d++) {
        double t = 0.0;
        for (long p = A->pointr[c], q = A->pointr[d]; p < A->pointr[c + 1] && q < A->pointr[d + 1];)
          if (A->rowind[p] == A->rowind[q])
            t += A->value[p++] * A->value[q++];
          else if (A->rowind[p] < A->rowind[q])
            p++;
          else
            q++;
        G->value[c][d] = t;
      }
  const int ok = svdSymEigenvalues(G, rank, w);
  svdFreeDMat(G);
  for (long j = 0; ok && j < rank; j++) w[j] = sqrt(w[j] > 0.0 ? w[j] : 0.0);
  return ok;
}

/* Seconds of the exact path and of the whole dense Gram matrix on the
 * windows of the balanced split, and the largest difference of their
 * values relative to the largest; and of the checked solves themselves,
 * whatever path they took. */
void time_exact_path(int taxa, long sites, long window, int rank, unsigned seed) {
  std::mt19937_64 rng(seed);
  const Alignment a = {taxa, random_tree_rows(taxa, false, sites, 0.1, rng)};
  std::vector<int> in(taxa, 0);
  for (int t = 0; t < taxa / 2; t++) in[t] = 1;
  double solves = 0.0, blocks = 0.0, dense = 0.0, worst = 0.0;
  long largest = 0;
  std::vector<double> w(rank);
  for (long first = 0; first + window <= sites; first += window) {
    SMat A = flattening(a, in, first, window);
    largest = std::max(largest, std::min(A->rows, A->cols));
    double t0 = seconds_now();
    svdFreeSVDRec(svdLAS2A(A, rank));
    solves += seconds_now() - t0;
    t0 = seconds_now();
    SVDRec E = svd_exact_svd(A, rank);
    blocks += seconds_now() - t0;
    t0 = seconds_now();
    const int ok = dense_values(A, rank, w.data());
    dense += seconds_now() - t0;
    for (long j = 0; ok && E && j < E->d; j++)
      worst = std::max(worst, fabs(E->S[j] - w[j]) / w[0]);
    svdFreeSVDRec(E);
    svdFreeSMat(A);
  }
  printf(
      "%d taxa, %ld windows of %ld sites (smaller side up to %ld), -r%d: exact path by blocks"
      " %.3f s, whole dense Gram %.3f s, %.1f times faster; values within %.1e of the largest;"
      " the checked solves %.3f s\n",
      taxa, sites / window, window, largest, rank, blocks, dense, dense / blocks, worst, solves);
}

}  // namespace

int main() {
  SVDVerbosity = 0;
  run_example(FLATRANK_SOURCE_DIR "/example");
  run("whole alignments, 8 taxa x 20000", 8, false, 20000, 20000, 40, 1);
  run("whole alignments, 16 taxa x 5000", 16, false, 5000, 5000, 40, 2);
  run("18 taxa in 9 cherries x 3000", 18, true, 3000, 3000, 10, 5);
  run("windows of 100 sites, 15 taxa", 15, false, 10000, 100, 10, 3);
  run("windows of 30 sites, 8 taxa", 8, false, 6000, 30, 10, 4);
  run("windows of 1000 sites, 36 taxa", 36, false, 20000, 1000, 2, 6);
  time_exact_path(36, 20000, 1000, 4, 6);
  return 0;
}

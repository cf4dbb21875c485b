/* Quartet topologies: one pass over the pattern table per quartet fills a
 * 256-cell table of joint frequencies, from which come all three
 * flattenings, each scored by the dense eigenvalues of its Gram matrix. */
#include "quartets.h"

#include <math.h>

#include "resample.h"
#include "svdlib.h"

/* Random stream of the quartet sample (replicates use streams from 1). */
static const uint64_t QUARTET_STREAM = 0;

void compact_pattern_table(const pattern_view *view, compact_patterns *out) {
  out->taxa = view->taxa;
  out->patterns = view->patterns;
  out->codes.assign((size_t)view->taxa * (size_t)view->patterns, 0);
  for (int t = 0; t < view->taxa; t++)
    for (int p = 0; p < view->patterns; p++)
      out->codes[(size_t)t * view->patterns + p] = (unsigned char)view->codes[t][p];
}

void make_quartet_work(int patterns, quartet_work *w) {
  w->ambiguous.assign(1 << 16, 0);
  w->touched.reserve((size_t)patterns);
}

/* Fills w->freq with the joint base frequencies of a, b, c, d (cell
 * 64 a + 16 b + 4 c + d) and returns the squared norm of all their
 * gap-free four-taxon patterns, ambiguity codes included. */
static double joint_frequencies(const compact_patterns *table, const int *counts, const int q[4],
                                quartet_work *w) {
  const unsigned char *r0 = &table->codes[(size_t)q[0] * table->patterns];
  const unsigned char *r1 = &table->codes[(size_t)q[1] * table->patterns];
  const unsigned char *r2 = &table->codes[(size_t)q[2] * table->patterns];
  const unsigned char *r3 = &table->codes[(size_t)q[3] * table->patterns];
  long pure[256] = {0};
  long total = 0;
  w->touched.clear();
  for (int p = 0; p < table->patterns; p++) {
    const int n = counts[p];
    if (n == 0) continue;
    total += n;
    const unsigned c0 = r0[p], c1 = r1[p], c2 = r2[p], c3 = r3[p];
    if ((c0 | c1 | c2 | c3) < 4) {
      pure[c0 << 6 | c1 << 4 | c2 << 2 | c3] += n;
      continue;
    }
    const unsigned key = c0 << 12 | c1 << 8 | c2 << 4 | c3;
    if (w->ambiguous[key] == 0) w->touched.push_back((int)key);
    w->ambiguous[key] += n;
  }
  if (total == 0) return 0.0;
  double norm2 = 0.0;
  for (int i = 0; i < 256; i++) {
    w->freq[i] = (double)pure[i] / (double)total;
    norm2 += w->freq[i] * w->freq[i];
  }
  for (const int key : w->touched) {
    const double f = (double)w->ambiguous[key] / (double)total;
    norm2 += f * f;
    w->ambiguous[key] = 0;
  }
  return norm2;
}

/* Cell of the joint table at row r, column c of the flattening of split s
 * (0: ab|cd, 1: ac|bd, 2: ad|bc); rows and columns are the two taxa's
 * bases, 4 x + y. */
static int cell_of(int split, int r, int c) {
  const int x0 = r >> 2, x1 = r & 3, y0 = c >> 2, y1 = c & 3;
  switch (split) {
    case 0:
      return x0 << 6 | x1 << 4 | y0 << 2 | y1;
    case 1:
      return x0 << 6 | y0 << 4 | x1 << 2 | y1;
    default:
      return x0 << 6 | y0 << 4 | y1 << 2 | x1;
  }
}

/* Sum of the rank largest squared singular values of flattening split. */
static double leading_squares(int split, int rank, quartet_work *w) {
  int rows = 0;
  for (int r = 0; r < 16; r++) {
    double *row = &w->flat[rows * 16];
    double any = 0.0;
    for (int c = 0; c < 16; c++) {
      row[c] = w->freq[cell_of(split, r, c)];
      any += row[c];
    }
    if (any > 0.0) rows++;
  }
  if (rows == 0) return 0.0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j <= i; j++) {
      double sum = 0.0;
      for (int c = 0; c < 16; c++) sum += w->flat[i * 16 + c] * w->flat[j * 16 + c];
      w->gram[i * rows + j] = sum;
      w->gram[j * rows + i] = sum;
    }
  const int k = rank < rows ? rank : rows;
  svdSymEigenvaluesSmall(rows, w->gram, k, w->values, w->eigen_work);
  double sum = 0.0;
  for (int i = 0; i < k; i++) sum += w->values[i] > 0.0 ? w->values[i] : 0.0;
  return sum;
}

void quartet_split_scores(const compact_patterns *table, const int *counts, int a, int b, int c,
                          int d, int rank, quartet_work *w, double score[3]) {
  const int q[4] = {a, b, c, d};
  const double norm2 = joint_frequencies(table, counts, q, w);
  for (int s = 0; s < 3; s++) {
    if (norm2 <= 0.0) {
      score[s] = 1.0;
      continue;
    }
    const double rest = 1.0 - leading_squares(s, rank, w) / norm2;
    score[s] = rest > 0.0 ? sqrt(rest) : 0.0;
  }
}

quartet resolve_quartet(int a, int b, int c, int d, const double score[3]) {
  int best = 0;
  for (int s = 1; s < 3; s++)
    if (score[s] < score[best]) best = s;
  double next = -1.0;
  for (int s = 0; s < 3; s++)
    if (s != best && (next < 0.0 || score[s] < next)) next = score[s];
  static const int partner[3] = {1, 2, 3};
  const int q[4] = {a, b, c, d};
  const int p = partner[best];
  quartet out;
  out.t[0] = q[0];
  out.t[1] = q[p];
  int k = 2;
  for (int i = 1; i < 4; i++)
    if (i != p) out.t[k++] = q[i];
  out.weight = next - score[best];
  return out;
}

long quartets_of(int taxa) {
  if (taxa < 4) return 0;
  const long n = taxa;
  return n * (n - 1) / 2 * (n - 2) / 3 * (n - 3) / 4;
}

/* Four distinct taxa, uniformly, increasing. */
static void draw_quartet(std::mt19937_64 *gen, int taxa, int q[4]) {
  for (int i = 0; i < 4; i++) {
    int t, again;
    do {
      t = (int)draw_index(gen, (uint64_t)taxa);
      again = 0;
      for (int j = 0; j < i; j++) again |= q[j] == t;
    } while (again);
    int j = i;
    for (; j > 0 && q[j - 1] > t; j--) q[j] = q[j - 1];
    q[j] = t;
  }
}

std::vector<int> quartet_taxa(int taxa, long count, uint64_t seed, int *sampled) {
  std::vector<int> out;
  const long all = quartets_of(taxa);
  *sampled = count > 0 && count < all;
  if (*sampled) {
    std::mt19937_64 gen(resample_stream_seed(seed, QUARTET_STREAM));
    out.resize((size_t)count * 4);
    for (long i = 0; i < count; i++) draw_quartet(&gen, taxa, &out[(size_t)i * 4]);
    return out;
  }
  out.reserve((size_t)all * 4);
  for (int a = 0; a < taxa; a++)
    for (int b = a + 1; b < taxa; b++)
      for (int c = b + 1; c < taxa; c++)
        for (int d = c + 1; d < taxa; d++) out.insert(out.end(), {a, b, c, d});
  return out;
}

void resolve_quartets(const compact_patterns *table, const int *counts, int rank,
                      const std::vector<int> &taxa, std::vector<quartet> *out) {
  quartet_work w;
  make_quartet_work(table->patterns, &w);
  const size_t n = taxa.size() / 4;
  out->resize(n);
  for (size_t i = 0; i < n; i++) {
    const int *q = &taxa[i * 4];
    double score[3];
    quartet_split_scores(table, counts, q[0], q[1], q[2], q[3], rank, &w, score);
    (*out)[i] = resolve_quartet(q[0], q[1], q[2], q[3], score);
  }
}

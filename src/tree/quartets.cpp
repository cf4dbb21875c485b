/* Quartet topologies: one pass over the pattern table maps each usable
 * pattern of a quartet to a cell of its joint table; from the table come
 * all three flattenings, each scored by the dense eigenvalues of its Gram
 * matrix, with the leading vectors that the replicates and the sampling
 * error of the scores start from. */
#include "quartets.h"

#include <math.h>
#include <string.h>

#include <algorithm>

#include "resample.h"
#include "site_codes.h"
#include "svdlib.h"

/* Random stream of the quartet sample (replicates use streams from 1). */
static const uint64_t QUARTET_STREAM = 0;

enum { PLAIN_CELLS = 256 };

/* Subspace steps towards a flattening's leading vectors at most. */
enum { BASIS_STEPS_MAX = 200 };

/* The steps stop where those left would add less than this share of the
 * energy: the data's from scratch, a replicate's from the data's vectors,
 * which are near, with the data's ratio of gains, so that one step or two
 * put its scores within 1e-9 of the exact ones on the benchmark's real
 * data.  A ratio of gains counts as at most RATIO_MAX. */
static const double BASIS_TOLERANCE = 1e-10, REPLICATE_TOLERANCE = 1e-9, RATIO_MAX = 0.99;

/* A score below this counts as this where the sampling error divides by
 * it; a margin whose standard error is below SE_FLOOR varies with no unit
 * of the data, as the rounding between equal scores of identical
 * sequences does, and weighs nothing. */
static const double SCORE_FLOOR_OF_GRADIENT = 1e-6;
static const double SE_FLOOR = 1e-9;

void make_quartet_work(int patterns, quartet_work *w) {
  w->key_cell.assign(1 << 16, -1);
  w->keys.clear();
  w->entry_pattern.reserve((size_t)patterns);
  w->entry_cell.reserve((size_t)patterns);
  w->pattern_sum.assign((size_t)patterns, 0.0);
  w->pattern_entries.assign((size_t)patterns, 0);
  w->cells = PLAIN_CELLS;
  for (int s = 0; s < 3; s++) w->kept[s] = 0;
}

/* The sites a quartet is mapped from: every pattern p with count[p]
 * (pattern null), or the n patterns pattern[i] with count[i] of a unit. */
struct site_source {
  int n;
  const int *pattern;
  const int *count;
};

/* Adds the usable patterns of rows r[0..3] in src to the tally of their
 * cells and, with keep_map, to the quartet's map.  Plain cells are
 * tallied in four lanes by the pattern's place, so that runs of one cell
 * do not wait on each other; whole counts add up exactly. */
template <bool keep_map, bool listed>
static void map_rows(const pattern_view *t, const int r[4], const site_source *src, quartet_work *w) {
  const unsigned char *const r0 = t->codes[r[0]];
  const unsigned char *const r1 = t->codes[r[1]];
  const unsigned char *const r2 = t->codes[r[2]];
  const unsigned char *const r3 = t->codes[r[3]];
  for (int i = 0; i < src->n; i++) {
    const int p = listed ? src->pattern[i] : i;
    const unsigned c0 = r0[p], c1 = r1[p], c2 = r2[p], c3 = r3[p];
    int cell;
    if ((c0 | c1 | c2 | c3) < 4) {
      cell = (int)(c0 << 6 | c1 << 4 | c2 << 2 | c3);
      w->lane[p & 3][cell] += src->count[i];
    } else {
      if (code_drops_site((site_code)c0) || code_drops_site((site_code)c1) ||
          code_drops_site((site_code)c2) || code_drops_site((site_code)c3))
        continue;
      const unsigned key = c0 << 12 | c1 << 8 | c2 << 4 | c3;
      if (w->key_cell[key] < 0) {
        w->key_cell[key] = w->cells++;
        w->keys.push_back((int)key);
        w->ambiguous.push_back(0);
      }
      cell = w->key_cell[key];
      w->ambiguous[(size_t)(cell - PLAIN_CELLS)] += src->count[i];
    }
    if (keep_map) {
      w->entry_pattern.push_back(p);
      w->entry_cell.push_back(cell);
    }
  }
}

/* The usable codes of a group's members at one pattern: how many members
 * have each, and the place in the group of the first of them. */
struct group_codes {
  int n;
  unsigned code[16];
  long long times[16];
  int first[16];
};

static void tally_codes(const pattern_view *t, const taxon_groups *g, int group, int p,
                        group_codes *out) {
  int at[16];
  for (int c = 0; c < 16; c++) at[c] = -1;
  out->n = 0;
  for (int i = g->first[group]; i < g->first[group + 1]; i++) {
    const unsigned c = t->codes[g->member[i]][p];
    if (code_drops_site((site_code)c)) continue;
    if (at[c] < 0) {
      at[c] = out->n++;
      out->code[at[c]] = c;
      out->times[at[c]] = 0;
      out->first[at[c]] = i;
    }
    out->times[at[c]]++;
  }
}

/* Whether the five numbers at a come before those at b. */
static bool seen_before(const int *a, const int *b) {
  for (int i = 0; i < 5; i++)
    if (a[i] != b[i]) return a[i] < b[i];
  return false;
}

/* Numbers the ambiguous keys met by map_pooled as the quartets of
 * individuals, taken one after another, first meet them, as map_rows
 * numbers them quartet by quartet, so that the cells come in the same
 * order either way. */
static void order_pooled_keys(quartet_work *w) {
  const int n = (int)w->keys.size();
  std::vector<int> order((size_t)n), place((size_t)n);
  for (int k = 0; k < n; k++) order[(size_t)k] = k;
  const int *const seen = w->first_seen.data();
  std::sort(order.begin(), order.end(),
            [seen](int a, int b) { return seen_before(seen + 5 * a, seen + 5 * b); });
  std::vector<int> keys((size_t)n);
  std::vector<long long> ambiguous((size_t)n);
  for (int k = 0; k < n; k++) {
    const int old = order[(size_t)k];
    place[(size_t)old] = k;
    keys[(size_t)k] = w->keys[(size_t)old];
    ambiguous[(size_t)k] = w->ambiguous[(size_t)old];
    w->key_cell[(size_t)keys[(size_t)k]] = PLAIN_CELLS + k;
  }
  w->keys.swap(keys);
  w->ambiguous.swap(ambiguous);
  for (int &cell : w->entry_cell)
    if (cell >= PLAIN_CELLS) cell = PLAIN_CELLS + place[(size_t)(cell - PLAIN_CELLS)];
}

/* map_rows for every choice of one individual from each of the groups
 * q[0..3] at once: at each pattern the members of each group are tallied
 * by code, and each choice of four codes counts as the product of their
 * tallies, the quartets of individuals that have them, so that the cost
 * grows with the individuals, not with their quartets.  The counts are
 * map_rows' over every quartet of individuals, cell for cell; a map entry
 * stands for its product of quartets. */
template <bool keep_map, bool listed>
static void map_pooled(const pattern_view *t, const taxon_groups *g, const site_source *src,
                       const int q[4], quartet_work *w) {
  w->first_seen.clear();
  group_codes c[4];
  for (int i = 0; i < src->n; i++) {
    const int p = listed ? src->pattern[i] : i;
    for (int k = 0; k < 4; k++) tally_codes(t, g, q[k], p, &c[k]);
    for (int a = 0; a < c[0].n; a++)
      for (int b = 0; b < c[1].n; b++)
        for (int e = 0; e < c[2].n; e++)
          for (int f = 0; f < c[3].n; f++) {
            const unsigned c0 = c[0].code[a], c1 = c[1].code[b], c2 = c[2].code[e],
                           c3 = c[3].code[f];
            const long long times = c[0].times[a] * c[1].times[b] * c[2].times[e] * c[3].times[f];
            int cell;
            if ((c0 | c1 | c2 | c3) < 4) {
              cell = (int)(c0 << 6 | c1 << 4 | c2 << 2 | c3);
              w->lane[p & 3][cell] += src->count[i] * times;
            } else {
              const unsigned key = c0 << 12 | c1 << 8 | c2 << 4 | c3;
              const int seen[5] = {c[0].first[a], c[1].first[b], c[2].first[e], c[3].first[f], i};
              if (w->key_cell[key] < 0) {
                w->key_cell[key] = PLAIN_CELLS + (int)w->keys.size();
                w->keys.push_back((int)key);
                w->ambiguous.push_back(0);
                w->first_seen.insert(w->first_seen.end(), seen, seen + 5);
              }
              cell = w->key_cell[key];
              int *const first = &w->first_seen[(size_t)(cell - PLAIN_CELLS) * 5];
              if (seen_before(seen, first)) std::copy(seen, seen + 5, first);
              w->ambiguous[(size_t)(cell - PLAIN_CELLS)] += src->count[i] * times;
            }
            if (keep_map) {
              w->entry_pattern.push_back(p);
              w->entry_cell.push_back(cell);
              w->entry_times.push_back(times);
            }
          }
  }
  order_pooled_keys(w);
}

/* The cell counts of the leaves q under the sites of src into w->count,
 * and with keep_map the quartet's map: of the rows themselves, or of
 * every choice of one individual from each of the four groups.  Returns
 * the counts' sum. */
template <bool keep_map, bool listed>
static double map_sites(const pattern_view *t, const taxon_groups *g, const site_source *src,
                        const int q[4], quartet_work *w) {
  for (const int key : w->keys) w->key_cell[(size_t)key] = -1;
  w->keys.clear();
  w->ambiguous.clear();
  w->cells = PLAIN_CELLS;
  w->entry_pattern.clear();
  w->entry_cell.clear();
  w->entry_times.clear();
  memset(w->lane, 0, sizeof w->lane);
  w->pooled = 1;
  if (!g || g->groups == 0) {
    map_rows<keep_map, listed>(t, q, src, w);
  } else {
    for (int i = 0; i < 4; i++) w->pooled *= g->first[q[i] + 1] - g->first[q[i]];
    map_pooled<keep_map, listed>(t, g, src, q, w);
  }
  w->cells = PLAIN_CELLS + (int)w->keys.size();
  w->count.resize((size_t)w->cells);
  long long total = 0;
  for (int i = 0; i < w->cells; i++) {
    const long long n = i < PLAIN_CELLS
                            ? w->lane[0][i] + w->lane[1][i] + w->lane[2][i] + w->lane[3][i]
                            : w->ambiguous[(size_t)(i - PLAIN_CELLS)];
    w->count[(size_t)i] = (double)n;
    total += n;
  }
  return (double)total;
}

/* map_sites over every pattern of the table under counts. */
template <bool keep_map>
static double map_quartet(const pattern_view *t, const taxon_groups *g, const int *counts,
                          const int q[4], quartet_work *w) {
  const site_source all = {t->patterns, nullptr, counts};
  return map_sites<keep_map, false>(t, g, &all, q, w);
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

/* cell_of for every entry of the three flattenings, row after row. */
struct flattening_cells {
  unsigned char cell[3][256];
};

static flattening_cells make_flattening_cells() {
  flattening_cells out;
  for (int s = 0; s < 3; s++)
    for (int i = 0; i < 256; i++) out.cell[s][i] = (unsigned char)cell_of(s, i >> 4, i & 15);
  return out;
}

static const flattening_cells CELLS = make_flattening_cells();

/* Row and column sums of the 16 x 16 matrix f. */
static void marginals(const double *f, double row[16], double col[16]) {
  for (int i = 0; i < 16; i++) row[i] = col[i] = 0.0;
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++) {
      row[r] += f[r * 16 + c];
      col[c] += f[r * 16 + c];
    }
}

/* The frequencies count / total of the cells into freq. */
static void frequencies(const double *count, int cells, double total, double *freq) {
  for (int i = 0; i < cells; i++) freq[i] = count[i] / total;
}

/* Flattening split of the cell frequencies freq into f, each entry
 * divided by the root of its row and column sums when scaled. */
static void flattening(int split, const double *freq, int scaled, double *f) {
  const unsigned char *const cell = CELLS.cell[split];
  for (int i = 0; i < 256; i++) f[i] = freq[cell[i]];
  if (!scaled) return;
  double row[16], col[16];
  marginals(f, row, col);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++)
      if (f[r * 16 + c] != 0.0) f[r * 16 + c] /= sqrt(row[r] * col[c]);
}

/* The squared norm of the flattening f when scaled; plain, that of every
 * usable four-taxon pattern, ambiguity codes included, the same for the
 * three (plain_norm2). */
static double squared_norm(const double *f, double plain_norm2, int scaled) {
  if (!scaled) return plain_norm2;
  double sum = 0.0;
  for (int i = 0; i < 256; i++) sum += f[i] * f[i];
  return sum;
}

static double sum_of_squares(const double *freq, int cells) {
  double sum = 0.0;
  for (int i = 0; i < cells; i++) sum += freq[i] * freq[i];
  return sum;
}

/* The count largest squared singular values of the flattening f into
 * w->values, largest first, from the Gram matrix of its nonzero rows;
 * returns how many there are, at most its nonzero rows. */
static int squared_values(const double *f, int count, quartet_work *w) {
  double rows_of[256];
  int rows = 0;
  for (int r = 0; r < 16; r++) {
    double any = 0.0;
    for (int c = 0; c < 16; c++) any += f[r * 16 + c];
    if (any == 0.0) continue;
    memcpy(&rows_of[rows * 16], &f[r * 16], 16 * sizeof(double));
    rows++;
  }
  if (rows == 0) return 0;
  for (int i = 0; i < rows; i++)
    for (int j = 0; j <= i; j++) {
      double sum = 0.0;
      for (int c = 0; c < 16; c++) sum += rows_of[i * 16 + c] * rows_of[j * 16 + c];
      w->gram[i * rows + j] = sum;
      w->gram[j * rows + i] = sum;
    }
  const int k = count < rows ? count : rows;
  svdSymEigenvaluesSmall(rows, w->gram, k, w->values, w->eigen_work);
  return k;
}

/* Sum of the first k of values, those below zero as zero. */
static double positive_sum(const double *values, int k) {
  double sum = 0.0;
  for (int i = 0; i < k; i++) sum += values[i] > 0.0 ? values[i] : 0.0;
  return sum;
}

/* Sum of the rank largest squared singular values of the flattening f. */
static double leading_squares(const double *f, int rank, quartet_work *w) {
  return positive_sum(w->values, squared_values(f, rank, w));
}

static double dot16(const double *x, const double *y) {
  double sum = 0.0;
  for (int i = 0; i < 16; i++) sum += x[i] * y[i];
  return sum;
}

/* Makes the k columns of v (16 long each, one after another) orthonormal
 * by modified Gram-Schmidt, dropping a column that nearly lies in the span
 * of those before it; returns how many remain. */
static int orthonormalise(double *v, int k) {
  int kept = 0;
  for (int j = 0; j < k; j++) {
    double *const x = v + 16 * j;
    const double before = sqrt(dot16(x, x));
    for (int i = 0; i < kept; i++) {
      const double *const y = v + 16 * i;
      const double d = dot16(x, y);
      for (int r = 0; r < 16; r++) x[r] -= d * y[r];
    }
    const double after = sqrt(dot16(x, x));
    if (!(after > 1e-12 * before) || after == 0.0) continue;
    double *const out = v + 16 * kept;
    for (int r = 0; r < 16; r++) out[r] = x[r] / after;
    kept++;
  }
  return kept;
}

/* y = f^T v for the k columns of v, the columns of y likewise; each sum
 * runs over the rows in order. */
static void transposed_product(const double *f, const double *v, int k, double *y) {
  for (int i = 0; i < 16 * k; i++) y[i] = 0.0;
  for (int r = 0; r < 16; r++)
    for (int j = 0; j < k; j++) {
      const double x = v[16 * j + r];
      double *const out = y + 16 * j;
      const double *const row = f + r * 16;
      for (int c = 0; c < 16; c++) out[c] += row[c] * x;
    }
}

/* v = f y for the k columns of y, ft the transpose of f; each sum runs
 * over the columns of f in order. */
static void product(const double *ft, const double *y, int k, double *v) {
  for (int i = 0; i < 16 * k; i++) v[i] = 0.0;
  for (int j = 0; j < k; j++)
    for (int c = 0; c < 16; c++) {
      const double x = y[16 * j + c];
      double *const out = v + 16 * j;
      const double *const col = ft + c * 16;
      for (int r = 0; r < 16; r++) out[r] += col[r] * x;
    }
}

static void transpose(const double *f, double *ft) {
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++) ft[c * 16 + r] = f[r * 16 + c];
}

/* The squared norm of f^T v, the part of f in the span of the k
 * orthonormal columns of v, with f^T v in y. */
static double energy_in(const double *f, const double *v, int k, double *y) {
  transposed_product(f, v, k, y);
  double sum = 0.0;
  for (int i = 0; i < 16 * k; i++) sum += y[i] * y[i];
  return sum;
}

/* Adds to the kept orthonormal columns of v the unit vectors of f's rows,
 * largest first, until want columns are kept or the rows run out. */
static int complete_basis(const double *f, double *v, int kept, int want) {
  double norm[16];
  for (int r = 0; r < 16; r++) norm[r] = dot16(&f[r * 16], &f[r * 16]);
  while (kept < want) {
    int best = -1;
    for (int r = 0; r < 16; r++)
      if (norm[r] > 0.0 && (best < 0 || norm[r] > norm[best])) best = r;
    if (best < 0) break;
    norm[best] = 0.0;
    double *const x = v + 16 * kept;
    for (int r = 0; r < 16; r++) x[r] = r == best ? 1.0 : 0.0;
    kept += orthonormalise(v, kept + 1) - kept;
  }
  return kept;
}

/* Subspace steps v <- f f^T v on the k orthonormal columns of v towards
 * the leading vectors of f f^T, at least one, until the energy that the
 * steps left would add is less than a share tolerance of the energy they
 * hold, or after BASIS_STEPS_MAX.  The energy converges geometrically:
 * with r the ratio of a step's gain to the one before (*ratio, measured
 * here and kept, negative while unknown), the steps left add about
 * gain r / (1 - r), and the last gain itself while r is unknown.  Returns
 * how many columns remain and puts their energy in *energy. */
static int converge_basis(const double *f, double *v, int k, double tolerance, double *ratio,
                          double *energy) {
  double y[256], ft[256];
  transpose(f, ft);
  double before = energy_in(f, v, k, y), last_gain = -1.0;
  for (int step = 0; step < BASIS_STEPS_MAX; step++) {
    product(ft, y, k, v);
    k = orthonormalise(v, k);
    *energy = energy_in(f, v, k, y);
    const double gain = *energy - before;
    if (last_gain > 0.0 && gain >= 0.0) *ratio = fmin(gain / last_gain, RATIO_MAX);
    const double rest = *ratio >= 0.0 ? gain * *ratio / (1.0 - *ratio) : gain;
    if (rest <= tolerance * *energy) break;
    last_gain = gain;
    before = *energy;
  }
  return k;
}

/* The rank leading vectors of f f^T into v, from the unit vectors of its
 * largest rows, and the ratio of the last gains into *ratio (0 where the
 * first step found them); returns how many. */
static int leading_basis(const double *f, int rank, double *v, double *ratio) {
  double energy = 0.0;
  *ratio = -1.0;
  const int k = converge_basis(f, v, complete_basis(f, v, 0, rank), BASIS_TOLERANCE, ratio, &energy);
  if (*ratio < 0.0) *ratio = 0.0;
  return k;
}

static double score_of(double captured, double norm2) {
  if (norm2 <= 0.0) return 1.0;
  const double rest = 1.0 - captured / norm2;
  return rest > 0.0 ? sqrt(rest) : 0.0;
}

/* The integrated tail of the n squared singular values (largest first) of
 * a flattening of squared norm norm2: the root of the mean of the squared
 * scores at ranks ROBUST_TAIL_FIRST to ROBUST_TAIL_LAST. */
static double tail_score(const double *values, int n, double norm2) {
  if (norm2 <= 0.0) return 1.0;
  double sum = 0.0;
  for (int k = ROBUST_TAIL_FIRST; k <= ROBUST_TAIL_LAST; k++) {
    const double s = score_of(positive_sum(values, k < n ? k : n), norm2);
    sum += s * s;
  }
  return sqrt(sum / (ROBUST_TAIL_LAST - ROBUST_TAIL_FIRST + 1));
}

/* Of the singular vectors of a flattening, largest first, the share that
 * the residual of the statistic (rank 0: the tail; else that rank) holds:
 * the share of the tail's ranks below the vector's place, or 1 past rank. */
static void residual_shares(int rank, double share[16]) {
  const int ranks = ROBUST_TAIL_LAST - ROBUST_TAIL_FIRST + 1;
  for (int i = 0; i < 16; i++) {
    int below = 0;
    for (int k = ROBUST_TAIL_FIRST; k <= ROBUST_TAIL_LAST; k++) below += k <= i;
    share[i] = rank > 0 ? (i >= rank ? 1.0 : 0.0) : (double)below / ranks;
  }
}

/* The lowest of three scores (the first of ties) and the lowest of the others. */
static void lowest_two(const double score[3], int *best, int *next) {
  *best = 0;
  for (int s = 1; s < 3; s++)
    if (score[s] < score[*best]) *best = s;
  *next = -1;
  for (int s = 0; s < 3; s++)
    if (s != *best && (*next < 0 || score[s] < score[*next])) *next = s;
}

/* e = m - V V^T m, the part of the flattening m outside the k orthonormal
 * columns of v, column by column. */
static void residual_outside(const double *m, const double *v, int k, double *e) {
  for (int c = 0; c < 16; c++) {
    double a[16];
    for (int j = 0; j < k; j++) {
      a[j] = 0.0;
      for (int r = 0; r < 16; r++) a[j] += v[16 * j + r] * m[r * 16 + c];
    }
    for (int r = 0; r < 16; r++) {
      double x = m[r * 16 + c];
      for (int j = 0; j < k; j++) x -= a[j] * v[16 * j + r];
      e[r * 16 + c] = x;
    }
  }
}

/* e = sum_i share[i] u_i u_i^T m over the left singular vectors u_i of the
 * flattening m, largest first: the residual whose squared norm is the
 * squared statistic times the squared norm.  0 when the eigenvectors
 * fail. */
static int weighted_residual(const double *m, const double share[16], double *e) {
  const DMat gram = svdNewDMat(16, 16), vectors = svdNewDMat(16, 16);
  double values[16];
  int ok = gram && vectors;
  if (ok) {
    for (int i = 0; i < 16; i++)
      for (int j = 0; j < 16; j++) gram->value[i][j] = dot16(&m[i * 16], &m[j * 16]);
    ok = svdSymEigenvectors(gram, values, vectors);
  }
  if (ok) {
    for (int i = 0; i < 256; i++) e[i] = 0.0;
    for (int j = 0; j < 16; j++) {
      const double weight = share[15 - j]; /* ascending: column j is the (16 - j)th largest */
      if (weight == 0.0) continue;
      double u[16];
      for (int r = 0; r < 16; r++) u[r] = vectors->value[r][j];
      for (int c = 0; c < 16; c++) {
        double a = 0.0;
        for (int r = 0; r < 16; r++) a += u[r] * m[r * 16 + c];
        for (int r = 0; r < 16; r++) e[r * 16 + c] += weight * a * u[r];
      }
    }
  }
  svdFreeDMat(gram);
  svdFreeDMat(vectors);
  return ok;
}

/* Adds sign times the first-order change of split's score with each
 * cell's frequency to w->gradient.  The score is sqrt(R / N) with R the
 * part of the squared norm N in the statistic's residual (outside the
 * leading vectors for the SVD score; the robust statistics' weighted
 * residual with share, else): its change with the flattening m is
 * (E - score^2 m) / (score N), E that residual of m; a scaled flattening
 * passes that change on through its row and column sums. */
static void add_score_gradient(int split, double score, const quartet_scoring *how,
                               const double *share, double sign, quartet_work *w) {
  double m[256], d[256], e[256];
  const double *const freq = w->freq.data();
  flattening(split, freq, how->scaled, m);
  const double norm2 = squared_norm(m, sum_of_squares(freq, w->cells), how->scaled);
  const double s = score > SCORE_FLOOR_OF_GRADIENT ? score : SCORE_FLOOR_OF_GRADIENT;
  if (!share)
    residual_outside(m, w->basis[split], w->kept[split], e);
  else if (!weighted_residual(m, share, e))
    return;
  for (int i = 0; i < 256; i++) d[i] = (e[i] - s * s * m[i]) / (s * norm2);
  if (!how->scaled) {
    for (int r = 0; r < 16; r++)
      for (int c = 0; c < 16; c++) w->gradient[(size_t)cell_of(split, r, c)] += sign * d[r * 16 + c];
    for (int i = PLAIN_CELLS; i < w->cells; i++)
      w->gradient[(size_t)i] += sign * freq[i] * (1.0 - s * s) / (s * norm2);
    return;
  }
  double f[256], row[16], col[16], u[16] = {0.0}, t[16] = {0.0};
  flattening(split, freq, 0, f);
  marginals(f, row, col);
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++) {
      u[r] += d[r * 16 + c] * m[r * 16 + c];
      t[c] += d[r * 16 + c] * m[r * 16 + c];
    }
  for (int r = 0; r < 16; r++)
    for (int c = 0; c < 16; c++) {
      if (row[r] <= 0.0 || col[c] <= 0.0) continue;
      const double g = d[r * 16 + c] / sqrt(row[r] * col[c]) - 0.5 * u[r] / row[r] -
                       0.5 * t[c] / col[c];
      w->gradient[(size_t)cell_of(split, r, c)] += sign * g;
    }
}

/* The standard error of the change in g . p over draws of the units,
 * p the frequencies of the quartet's cells under counts. */
static double gradient_se(const int *counts, const sampling_units *units, double total,
                          quartet_work *w) {
  double mean = 0.0;
  for (int i = 0; i < w->cells; i++) mean += w->gradient[(size_t)i] * w->count[(size_t)i];
  mean /= total;
  const size_t entries = w->entry_pattern.size();
  const bool pooled = !w->entry_times.empty();
  for (size_t e = 0; e < entries; e++) {
    const int p = w->entry_pattern[e];
    const double g = w->gradient[(size_t)w->entry_cell[e]];
    const double times = pooled ? (double)w->entry_times[e] : 1.0;
    w->pattern_sum[(size_t)p] += pooled ? times * g : g;
    w->pattern_entries[(size_t)p] += times;
  }
  double var = 0.0;
  if (units && units->units > 0) {
    for (int u = 0; u < units->units; u++) {
      double d = 0.0;
      for (int i = units->first[u]; i < units->first[u + 1]; i++) {
        const int p = units->pattern[i];
        d += units->count[i] * (w->pattern_sum[(size_t)p] - w->pattern_entries[(size_t)p] * mean);
      }
      var += d * d;
    }
  } else {
    for (size_t e = 0; e < entries; e++) {
      const int p = w->entry_pattern[e];
      if (w->pattern_entries[(size_t)p] == 0) continue; /* a pattern pooled more than once */
      const double d = w->pattern_sum[(size_t)p] - w->pattern_entries[(size_t)p] * mean;
      var += counts[p] * d * d;
      w->pattern_entries[(size_t)p] = 0;
    }
  }
  for (size_t e = 0; e < entries; e++) {
    w->pattern_sum[(size_t)w->entry_pattern[e]] = 0.0;
    w->pattern_entries[(size_t)w->entry_pattern[e]] = 0;
  }
  return sqrt(var) / total;
}

/* The standard error of the margin of split next over split best, both
 * scored by the statistic whose residual shares are share (null: the SVD
 * score's leading vectors in w). */
static double margin_se(int best, int next, const double score[3], const double *share,
                        const int *counts, const sampling_units *units, double total,
                        const quartet_scoring *how, quartet_work *w) {
  w->gradient.assign((size_t)w->cells, 0.0);
  add_score_gradient(next, score[next], how, share, 1.0, w);
  add_score_gradient(best, score[best], how, share, -1.0, w);
  return gradient_se(counts, units, total, w);
}

/* The tail and the rank-10 score of the flattening in w->flat. */
static void robust_scores(double norm2, quartet_work *w, double *tail, double *at_rank) {
  const int n = squared_values(w->flat, 16, w);
  *tail = tail_score(w->values, n, norm2);
  *at_rank = score_of(positive_sum(w->values, n < ROBUST_OVERRIDE_RANK ? n : ROBUST_OVERRIDE_RANK),
                      norm2);
}

/* The robust statistic of the quartet mapped in w, whose frequencies and
 * out->resolution are set: the tail's scores, or rank 10's where they
 * pick another split by ROBUST_OVERRIDE_Z standard errors and by more
 * than one site can move; the standard error of the deciding margin with
 * WEIGHT_Z. */
static void evaluate_robust(const int *counts, const sampling_units *units, double total,
                            const quartet_scoring *how, quartet_work *w, quartet_scores *out) {
  const double plain_norm2 = sum_of_squares(w->freq.data(), w->cells);
  double at_rank[3];
  for (int s = 0; s < 3; s++) {
    flattening(s, w->freq.data(), how->scaled, w->flat);
    robust_scores(squared_norm(w->flat, plain_norm2, how->scaled), w, &out->score[s], &at_rank[s]);
  }
  int best, next, best_at, next_at;
  lowest_two(out->score, &best, &next);
  lowest_two(at_rank, &best_at, &next_at);
  double share[16];
  w->by_rank = 0;
  /* The resolution first: on the benchmark's public alignments it holds
   * back nearly every rank-10 verdict, whose standard error then costs
   * nothing. */
  const double margin_at = at_rank[next_at] - at_rank[best_at];
  if (best_at != best && margin_at > 2.0 * out->resolution) {
    residual_shares(ROBUST_OVERRIDE_RANK, share);
    const double se = margin_se(best_at, next_at, at_rank, share, counts, units, total, how, w);
    if (margin_at >= ROBUST_OVERRIDE_Z * se) {
      w->by_rank = ROBUST_OVERRIDE_RANK;
      for (int s = 0; s < 3; s++) out->score[s] = at_rank[s];
      out->se = se;
      return;
    }
  }
  if (how->weight != WEIGHT_Z) return;
  residual_shares(0, share);
  out->se = margin_se(best, next, out->score, share, counts, units, total, how, w);
}

void evaluate_quartet(const pattern_view *table, const taxon_groups *groups, const int *counts,
                      const sampling_units *units, const int q[4], const quartet_scoring *how,
                      quartet_work *w, quartet_scores *out) {
  const bool robust = how->statistic == STATISTIC_ROBUST;
  const double total = how->weight == WEIGHT_Z || robust
                           ? map_quartet<true>(table, groups, counts, q, w)
                           : map_quartet<false>(table, groups, counts, q, w);
  out->sites = total / w->pooled;
  out->se = 0.0;
  out->resolution = 0.0;
  w->by_rank = 0;
  w->freq.resize((size_t)w->cells);
  for (int s = 0; s < 3; s++) w->kept[s] = 0;
  if (total <= 0.0) {
    for (int s = 0; s < 3; s++) out->score[s] = 1.0;
    return;
  }
  frequencies(w->count.data(), w->cells, total, w->freq.data());
  const double plain_norm2 = sum_of_squares(w->freq.data(), w->cells);
  out->resolution = 1.0 / (out->sites * sqrt(plain_norm2));
  if (robust) {
    evaluate_robust(counts, units, total, how, w, out);
    return;
  }
  for (int s = 0; s < 3; s++) {
    flattening(s, w->freq.data(), how->scaled, w->flat);
    const double norm2 = squared_norm(w->flat, plain_norm2, how->scaled);
    const double captured = leading_squares(w->flat, how->rank, w);
    out->score[s] = score_of(captured, norm2);
    if (how->weight == WEIGHT_Z)
      w->kept[s] = leading_basis(w->flat, how->rank, w->basis[s], &w->ratio[s]);
  }
  if (how->weight != WEIGHT_Z) return;
  int best, next;
  lowest_two(out->score, &best, &next);
  out->se = margin_se(best, next, out->score, nullptr, counts, units, total, how, w);
}

void prepare_replicates(const pattern_view *table, const taxon_groups *groups, const int *counts,
                        const int q[4], const quartet_scoring *how, quartet_work *w) {
  if (how->statistic == STATISTIC_ROBUST) {
    quartet_scores data;
    evaluate_quartet(table, groups, counts, nullptr, q, how, w, &data);
    return;
  }
  const double total = map_quartet<true>(table, groups, counts, q, w);
  w->freq.resize((size_t)w->cells);
  for (int s = 0; s < 3; s++) {
    w->kept[s] = 0;
    if (total <= 0.0) continue;
    frequencies(w->count.data(), w->cells, total, w->freq.data());
    flattening(s, w->freq.data(), how->scaled, w->flat);
    w->kept[s] = leading_basis(w->flat, how->rank, w->basis[s], &w->ratio[s]);
  }
}

unsigned char locus_winners(const pattern_view *table, const taxon_groups *groups,
                            const sampling_units *units, int unit, const int q[4],
                            const quartet_scoring *how, quartet_work *w) {
  const int first = units->first[unit];
  const site_source src = {units->first[unit + 1] - first, units->pattern + first,
                           units->count + first};
  const double total = map_sites<false, true>(table, groups, &src, q, w);
  if (total <= 0.0) return 0;
  w->freq.resize((size_t)w->cells);
  frequencies(w->count.data(), w->cells, total, w->freq.data());
  const double plain_norm2 = sum_of_squares(w->freq.data(), w->cells);
  double score[3];
  for (int s = 0; s < 3; s++) {
    flattening(s, w->freq.data(), how->scaled, w->flat);
    const double norm2 = squared_norm(w->flat, plain_norm2, how->scaled);
    score[s] = score_of(leading_squares(w->flat, how->rank, w), norm2);
  }
  const double low = fmin(score[0], fmin(score[1], score[2]));
  unsigned char winners = 0;
  for (int s = 0; s < 3; s++) winners |= (unsigned char)((score[s] == low) << s);
  return winners == 7 ? 0 : winners;
}

void add_locus_votes(unsigned char winners, double times, double votes[3]) {
  const int n = (winners & 1) + (winners >> 1 & 1) + (winners >> 2 & 1);
  for (int s = 0; s < 3; s++)
    if (winners >> s & 1) votes[s] += times / n;
}

void voted_quartets(const int q[4], const double votes[3], std::vector<quartet> *out) {
  for (int s = 0; s < 3; s++) {
    if (votes[s] <= 0.0) continue;
    quartet one;
    one.t[0] = q[0];
    one.t[1] = q[s + 1];
    int k = 2;
    for (int i = 1; i < 4; i++)
      if (i != s + 1) one.t[k++] = q[i];
    one.weight = votes[s];
    out->push_back(one);
  }
}

/* t[r] += c[r] for the padded replicates, eight at a time. */
static void add_counts(int *__restrict t, const int *__restrict c, size_t padded) {
  for (size_t r = 0; r < padded; r += 8)
    for (size_t j = 0; j < 8; j++) t[r + j] += c[r + j];
}

/* t[r] += times c[r] for the padded replicates. */
static void add_times_counts(int *__restrict t, const int *__restrict c, int times, size_t padded) {
  for (size_t r = 0; r < padded; r++) t[r] += times * c[r];
}

void replicate_quartet_scores(const int *counts, int replicates, const quartet_scoring *how,
                              quartet_work *w, double *score) {
  const size_t B = (size_t)replicates, padded = replicate_stride(replicates);
  w->batch.assign((size_t)w->cells * padded, 0);
  int *const table = w->batch.data();
  for (size_t e = 0; e < w->entry_pattern.size(); e++) {
    int *const t = table + (size_t)w->entry_cell[e] * padded;
    const int *const c = counts + (size_t)w->entry_pattern[e] * padded;
    if (w->entry_times.empty())
      add_counts(t, c, padded);
    else
      add_times_counts(t, c, (int)w->entry_times[e], padded);
  }
  w->count.resize((size_t)w->cells);
  w->freq.resize((size_t)w->cells);
  for (size_t r = 0; r < B; r++) {
    double total = 0.0;
    for (int i = 0; i < w->cells; i++) {
      w->count[(size_t)i] = table[(size_t)i * padded + r];
      total += w->count[(size_t)i];
    }
    if (total <= 0.0) {
      for (int s = 0; s < 3; s++) score[3 * r + s] = 1.0;
      continue;
    }
    frequencies(w->count.data(), w->cells, total, w->freq.data());
    const double plain_norm2 = sum_of_squares(w->freq.data(), w->cells);
    for (int s = 0; s < 3; s++) {
      flattening(s, w->freq.data(), how->scaled, w->flat);
      const double norm2 = squared_norm(w->flat, plain_norm2, how->scaled);
      if (how->statistic == STATISTIC_ROBUST) {
        double tail, at_rank;
        robust_scores(norm2, w, &tail, &at_rank);
        score[3 * r + s] = w->by_rank ? at_rank : tail;
        continue;
      }
      double v[256];
      memcpy(v, w->basis[s], (size_t)w->kept[s] * 16 * sizeof(double));
      double energy = 0.0, ratio = w->ratio[s];
      converge_basis(w->flat, v, complete_basis(w->flat, v, w->kept[s], how->rank),
                     REPLICATE_TOLERANCE, &ratio, &energy);
      score[3 * r + s] = score_of(energy, norm2);
    }
  }
}

size_t replicate_stride(int replicates) { return ((size_t)replicates + 7) / 8 * 8; }

quartet resolve_quartet(const int q[4], const double score[3], double se,
                        const quartet_scoring *how) {
  int best, next;
  lowest_two(score, &best, &next);
  const int p = best + 1; /* the partner of q[0] */
  quartet out;
  out.t[0] = q[0];
  out.t[1] = q[p];
  int k = 2;
  for (int i = 1; i < 4; i++)
    if (i != p) out.t[k++] = q[i];
  const double margin = score[next] - score[best];
  if (how->weight == WEIGHT_Z) {
    out.weight = se > SE_FLOOR ? margin / se : 0.0;
    return out;
  }
  const double noise = score[best] > QUARTET_SCORE_FLOOR ? score[best] : QUARTET_SCORE_FLOOR;
  const double noise2 = noise * noise;
  out.weight = margin / (noise2 * noise2);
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

/* The solver's own check of a finished run: values that can be singular
 * values, orthonormal vectors, no leading value missed and values accurate
 * by their residuals.  What the run could have missed is the largest
 * eigenvalue of A^T A on the complement of its vectors; it is bounded the
 * cheapest way that settles the question: by the squared norm the found
 * values leave; where the smaller side is small, by the Gram matrix of that
 * side, deflated (its Frobenius norm, then its largest eigenvalue); else by
 * the Frobenius norm of the deflated A^T A, from sparse products; and by
 * power steps as the last resort. */
#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "las2.h"
#include "svdutil.h"

/* Largest deviation of the first d rows of M from an orthonormal set that
 * still counts as rounding. */
static const double ORTHO_TOL = 1e-8;
/* Power steps of the estimate of what the found vectors leave, and the
 * most it may take to tell a leftover value from the last found one. */
static const long POWER_STEPS = 30;
static const long MAX_POWER_STEPS = 300;
/* Largest smaller side whose Gram matrix is formed and solved densely. */
static const long GRAM_MAX_SIDE = 512;
/* A leftover at most this share of the squared norm counts as none, where
 * the run found fewer values than were wanted. */
static const double NO_LEFTOVER = 1e-24;

/* Largest deviation of the first d rows of M from an orthonormal set; NaN
 * wins, so that it fails every comparison. */
static double orthonormality_error(const DMat M, long d) {
  double worst = 0.0;
  for (long i = 0; i < d; i++)
    for (long j = 0; j <= i; j++) {
      const double dot = svd_ddot(M->cols, M->value[i], 1, M->value[j], 1);
      const double e = fabs(dot - (i == j ? 1.0 : 0.0));
      if (e > worst || e != e) worst = e;
    }
  return worst;
}

double svd_squared_norm(const SMat A) {
  double sum = 0.0;
  for (long i = 0; i < A->vals; i++) sum += A->value[i] * A->value[i];
  return sum;
}

/* Finite, non-negative, non-increasing to rounding, none above the norm and
 * their squares together not above the squared norm. */
static int values_possible(const SVDRec R, double norm2) {
  const double slack = 1e-12 * norm2;
  double sum = 0.0;
  for (long j = 0; j < R->d; j++) {
    const double s = R->S[j];
    if (!(s >= 0.0 && s * s <= norm2 + slack)) return 0; /* NaN fails too */
    if (j > 0 && s > R->S[j - 1] + 1e-12 * R->S[0]) return 0;
    sum += s * s;
  }
  return sum <= norm2 + slack;
}

/* What the check knows of the run on A (At its transpose, or null) that
 * gave R with wanted triplets.  The bounds keep what they find here rather
 * than in locals whose addresses they hand on: inlined into
 * svd_check_solve_with, such locals would need the C++ runtime's unwinder in
 * the sanitizer builds, and C programs link the library without it. */
typedef struct {
  SMat A, At;
  SVDRec R;
  long d, wanted;
  double norm2, last2;
  double left;      /* the squared norm less the found squares */
  double ortho;     /* orthonormality_error of the rows of Vt */
  double top;       /* the largest leftover eigenvalue at most, as the accuracy test takes it */
  double spread;    /* the residual of the last power step */
  double *residual; /* |A^T A v_j - s_j^2 v_j| / |v_j| */
  double *gv2;      /* |A^T A v_j|^2, or null when not asked for */
  double *vgv;      /* v_i . A^T A v_j, d x d row-major, with gv2 */
} Run;

/* What a bound on the leftover settles.  For a bound that settles nothing
 * the next, dearer one is tried. */
enum { LEFT_UNSETTLED, LEFT_NONE_MISSED, LEFT_MISSED };

/* The line a leftover value must stay below: the last found square, or,
 * with fewer values than wanted, a negligible share of the squared norm. */
static double leftover_line(const Run *run) {
  return run->d < run->wanted ? NO_LEFTOVER * run->norm2 : run->last2;
}

/* What a leftover known to lie in [low, high] settles: none missed where
 * high is below the line (for a short run, not above it), missed where low
 * reaches it; high becomes run->top. */
static int judge_leftover(Run *run, double low, double high) {
  const int short_run = run->d < run->wanted;
  const double line = leftover_line(run);
  run->top = high;
  if (short_run ? low > line : low >= line) return LEFT_MISSED;
  return (short_run ? high <= line : high < line) ? LEFT_NONE_MISSED : LEFT_UNSETTLED;
}

/* Residuals of the triplets into run->residual and, where gv2 is not null,
 * the products of the right vectors with A^T A v_j; y and temp are scratch
 * of cols and rows doubles. */
static void triplet_products(Run *run, double *y, double *temp) {
  const SMat A = run->A;
  const SVDRec R = run->R;
  for (long j = 0; j < run->d; j++) {
    const double *v = R->Vt->value[j];
    const double s2 = R->S[j] * R->S[j];
    svd_opb(A, v, y, temp);
    if (run->gv2) {
      run->gv2[j] = svd_ddot(A->cols, y, 1, y, 1);
      for (long i = 0; i < run->d; i++)
        run->vgv[i * run->d + j] = svd_ddot(A->cols, R->Vt->value[i], 1, y, 1);
    }
    svd_daxpy(A->cols, -s2, v, 1, y, 1);
    run->residual[j] = sqrt(svd_ddot(A->cols, y, 1, y, 1) / svd_ddot(A->cols, v, 1, v, 1));
  }
}

/* Distance of the square of value j from the other found squares and from
 * the largest one left (at most left); 0 for a repeated value. */
static double spectral_gap(const SVDRec R, long j, double left) {
  const double s2 = R->S[j] * R->S[j];
  double gap = s2 - left;
  for (long i = 0; i < R->d; i++)
    if (i != j) gap = svd_dmin(gap, fabs(s2 - R->S[i] * R->S[i]));
  return gap;
}

/* Each squared value is within its residual r of an exact one, and within
 * r^2 / gap where the gap is known: together those errors must stay below
 * 1e-13 of the squared norm. */
static int values_accurate(const Run *run, double left) {
  double error = 0.0;
  for (long j = 0; j < run->d; j++) {
    const double r = run->residual[j];
    const double gap = spectral_gap(run->R, j, left);
    error += gap > 0.0 ? svd_dmin(r, r * r / gap) : r;
  }
  return error <= 1e-13 * run->norm2;
}

/* Sum over the columns of B of the squares of their numbers of values: the
 * products that B B^T takes. */
static double outer_product_cost(const SMat B) {
  double cost = 0.0;
  for (long c = 0; c < B->cols; c++) {
    const double k = (double)(B->pointr[c + 1] - B->pointr[c]);
    cost += k * k;
  }
  return cost;
}

/* Multiply-adds of the power steps at their fewest, which a dense bound
 * must not exceed. */
static double power_cost(const Run *run) {
  const SMat A = run->A;
  return (double)POWER_STEPS * (2.0 * (double)A->vals + (double)(4 * run->d + 4) * (double)A->cols);
}

/* Products the sparse bound may take: each reaches three scattered places
 * (a column, its values, the gathered one) where a product of the power
 * steps reaches one, and those pass over the values twice a step. */
static double sparse_budget(const Run *run) {
  return (double)POWER_STEPS * (double)run->A->vals * 2.0 / 3.0;
}

/* A's transpose made here where the run had none at hand (null when memory
 * runs out, or where the run's is there). */
static SMat transpose_unless_at_hand(const Run *run) {
  return run->At ? NULL : svdTransposeS(run->A);
}

/* G = B B^T, one pass over the values of B, into the zeroed m x m block g. */
static void gram_of_columns(const SMat B, double *g) {
  const long m = B->rows;
  for (long c = 0; c < B->cols; c++)
    for (long p = B->pointr[c]; p < B->pointr[c + 1]; p++) {
      const double x = B->value[p];
      double *const row = g + B->rowind[p] * m;
      for (long q = B->pointr[c]; q < B->pointr[c + 1]; q++) row[B->rowind[q]] += x * B->value[q];
    }
}

/* Each row of g (m x m) loses its parts along the first d rows u_j of M
 * (of m columns), the coefficients taken from the row as it was: g
 * becomes g P for P = I - U^T U.  coef holds d doubles. */
static void deflate_rows(double *g, long m, const DMat M, long d, double *coef) {
  for (long a = 0; a < m; a++) {
    double *const row = g + a * m;
    for (long j = 0; j < d; j++) coef[j] = svd_ddot(m, row, 1, M->value[j], 1);
    for (long j = 0; j < d; j++) svd_daxpy(m, -coef[j], M->value[j], 1, row, 1);
  }
}

static void transpose_square(double *g, long m) {
  for (long a = 0; a < m; a++)
    for (long b = a + 1; b < m; b++) {
      const double t = g[a * m + b];
      g[a * m + b] = g[b * m + a];
      g[b * m + a] = t;
    }
}

/* The symmetric g becomes P g P: its rows deflated give g P, whose
 * transpose is P g, whose rows deflated give P g P. */
static void deflate(double *g, long m, const DMat M, long d, double *coef) {
  deflate_rows(g, m, M, d, coef);
  transpose_square(g, m);
  deflate_rows(g, m, M, d, coef);
}

/* Rounding of the entries of the deflated Gram matrix of side m and of its
 * eigenvalues: long sums over the other side, the deflation, the
 * reduction. */
static double gram_rounding(const Run *run, long m) {
  const long other = svd_imax(run->A->rows, run->A->cols);
  return 4.0 * DBL_EPSILON * run->norm2 * ((double)other + (double)m * (double)(run->d + 4));
}

/* The leftover from the Gram matrix of the smaller side, deflated by the
 * found vectors of that side: its Frobenius norm, and where that settles
 * nothing its largest eigenvalue.  Unsettled where either takes more
 * products than the power steps would, or memory runs out. */
static int gram_leftover(Run *run, int *kind) {
  const SMat A = run->A;
  const int rows_side = A->rows <= A->cols;
  const long m = svd_imin(A->rows, A->cols);
  const double budget = power_cost(run);
  int settled = LEFT_UNSETTLED;
  /* B B^T is the Gram matrix of the smaller side. */
  const SMat made = rows_side ? NULL : transpose_unless_at_hand(run);
  const SMat B = rows_side ? A : run->At ? run->At : made;
  /* Forming and deflating it takes the products of its columns and 4 m^2 d
   * more. */
  const double products =
      B ? outer_product_cost(B) + 4.0 * (double)m * (double)m * (double)run->d : 0.0;
  double *g =
      B && products <= budget ? svd_doubleArray(m * m, 1, "solve check: Gram matrix") : NULL;
  double *work = g ? svd_doubleArray(7 * m + run->d, 0, "solve check: Gram work") : NULL;
  if (work) {
    gram_of_columns(B, g);
    deflate(g, m, rows_side ? run->R->Ut : run->R->Vt, run->d, work);
    const double rounding = gram_rounding(run, m);
    double sum = 0.0;
    for (long i = 0; i < m * m; i++) sum += g[i] * g[i];
    *kind = SVD_CHECK_GRAM_NORM;
    settled = judge_leftover(run, 0.0, sqrt(sum) + rounding);
    if (settled == LEFT_UNSETTLED && (double)m * (double)m * (double)m <= budget) {
      svdSymEigenvaluesSmall(m, g, 1, &run->top, work);
      *kind = SVD_CHECK_GRAM_EIGEN;
      settled = judge_leftover(run, run->top - rounding, run->top + rounding);
    }
  }
  free(g);
  free(work);
  svdFreeSMat(made);
  return settled;
}

/* A sparse vector gathered in a dense one of n places, zero between uses,
 * with the places touched since it was last emptied, each marked by a bit
 * (a map small enough to stay in the cache). */
typedef struct {
  double *value;
  unsigned char *seen;
  int *touched; /* places of a record, which are below 2^31 */
  long count;
} Gather;

static int new_gather(Gather *g, long n) {
  const size_t places = (size_t)(n > 0 ? n : 1);
  g->value = svd_doubleArray(n, 1, "solve check: gathered row");
  g->seen = (unsigned char *)calloc(places / 8 + 1, 1);
  g->touched = (int *)malloc(places * sizeof(int));
  g->count = 0;
  if (!g->seen || !g->touched) perror("solve check: gathered places");
  return g->value && g->seen && g->touched;
}

static void free_gather(Gather *g) {
  free(g->value);
  free(g->seen);
  free(g->touched);
}

static void gather_value(Gather *g, long i, double x) {
  unsigned char *const byte = g->seen + (i >> 3);
  const unsigned char bit = (unsigned char)(1u << (i & 7));
  if (!(*byte & bit)) {
    *byte |= bit;
    g->touched[g->count++] = (int)i;
  }
  g->value[i] += x;
}

/* Adds x times column c of M. */
static void gather_column(Gather *g, const SMat M, long c, double x) {
  for (long p = M->pointr[c]; p < M->pointr[c + 1]; p++)
    gather_value(g, M->rowind[p], x * M->value[p]);
}

/* The ways of the columns of A in |A A^T|_F: a light column c is added
 * into the rows of A A^T once per value it has, nnz(c)^2 products, a heavy
 * one gives its row of A^T A at once, the values of the rows it meets; a
 * column of one value adds its square to one diagonal place, without a
 * look at the column itself. */
enum { COLUMN_SINGLE, COLUMN_LIGHT, COLUMN_HEAVY };

/* The sum of the squares gathered, and into *heavy_part that of the places
 * whose way (when not null) is heavy; empties the vector. */
static double gather_squares(Gather *g, const char *way, double *heavy_part) {
  double sum = 0.0;
  for (long k = 0; k < g->count; k++) {
    const long i = g->touched[k];
    const double t = g->value[i] * g->value[i];
    sum += t;
    if (way && way[i] == COLUMN_HEAVY) *heavy_part += t;
    g->value[i] = 0.0;
    g->seen[i >> 3] = 0;
  }
  g->count = 0;
  return sum;
}

/* The way of each column, the cheaper; returns the products they take. */
static double split_columns(const SMat A, const SMat At, char *way) {
  double products = 0.0;
  for (long c = 0; c < A->cols; c++) {
    const double k = (double)(A->pointr[c + 1] - A->pointr[c]);
    double met = 0.0;
    for (long p = A->pointr[c]; p < A->pointr[c + 1]; p++) {
      const long r = A->rowind[p];
      met += (double)(At->pointr[r + 1] - At->pointr[r]);
    }
    way[c] = k == 1.0 ? COLUMN_SINGLE : met < k * k ? COLUMN_HEAVY : COLUMN_LIGHT;
    products += way[c] == COLUMN_HEAVY ? met : k * k;
  }
  return products;
}

/* |A A^T|_F^2, which is |A^T A|_F^2: with L the light and single columns
 * and H the heavy ones, |A_L A_L^T|_F^2 + 2 sum_h |A^T a_h|^2 -
 * |A_H^T A_H|_F^2, the rows of A A^T and then those of A^T A gathered in g
 * (of max(rows, cols) places). */
static double frobenius2_by_ways(const SMat A, const SMat At, const char *way, Gather *g) {
  double total = 0.0;
  for (long r = 0; r < A->rows; r++) {
    for (long p = At->pointr[r]; p < At->pointr[r + 1]; p++) {
      const long c = At->rowind[p];
      if (way[c] == COLUMN_SINGLE) gather_value(g, r, At->value[p] * At->value[p]);
      if (way[c] == COLUMN_LIGHT) gather_column(g, A, c, At->value[p]);
    }
    total += gather_squares(g, NULL, NULL);
  }
  double both_heavy = 0.0;
  for (long h = 0; h < A->cols; h++) {
    if (way[h] != COLUMN_HEAVY) continue;
    for (long p = A->pointr[h]; p < A->pointr[h + 1]; p++)
      gather_column(g, At, A->rowind[p], A->value[p]);
    total += 2.0 * gather_squares(g, way, &both_heavy);
  }
  return total - both_heavy;
}

double svd_gram_frobenius2(const SMat A, const SMat At, double most_products) {
  char *way = (char *)malloc((size_t)A->cols + 1);
  Gather g = {NULL, NULL, NULL, 0};
  double f = -1.0;
  if (!way) perror("solve check: ways of the columns");
  if (way && split_columns(A, At, way) <= most_products &&
      new_gather(&g, svd_imax(A->rows, A->cols)))
    f = frobenius2_by_ways(A, At, way, &g);
  free(way);
  free_gather(&g);
  return f;
}

/* The leftover from the Frobenius norm of P A^T A P, P = I - V^T V:
 * |A^T A|_F^2 - 2 sum_j |A^T A v_j|^2 + |V A^T A V^T|_F^2, with room for
 * its rounding and for vectors orthonormal only to ortho.  Unsettled
 * where the products are more than the power steps would take, or memory
 * runs out. */
static int sparse_leftover(Run *run, int *kind) {
  const SMat A = run->A;
  int settled = LEFT_UNSETTLED;
  /* P A^T A P has the trace left and a rank below min(rows, cols) - d, so
   * its Frobenius norm is left / sqrt(rank) at least: where that reaches
   * the line, the products cannot settle anything. */
  const double rank = (double)(svd_imin(A->rows, A->cols) - run->d);
  if (!(run->left < leftover_line(run) * sqrt(rank))) return settled;
  const SMat made = transpose_unless_at_hand(run);
  const SMat At = run->At ? run->At : made;
  double f = At ? svd_gram_frobenius2(A, At, sparse_budget(run)) : -1.0;
  if (f >= 0.0) {
    for (long j = 0; j < run->d; j++) f -= 2.0 * run->gv2[j];
    for (long k = 0; k < run->d * run->d; k++) f += run->vgv[k] * run->vgv[k];
    const double terms = (double)(svd_imax(A->rows, A->cols) + run->d);
    const double room =
        (4.0 * (double)run->d * run->ortho + 8.0 * terms * DBL_EPSILON) * run->norm2 * run->norm2;
    *kind = SVD_CHECK_SPARSE_NORM;
    settled = judge_leftover(run, 0.0, sqrt(svd_dmax(f, 0.0) + room));
  }
  svdFreeSMat(made);
  return settled;
}

/* x += c v, skipped for c = 0 as svd_daxpy skips it, in one pass with the
 * dot product of the new x and u, summed in the order of svd_ddot. */
static double add_and_dot(long n, double c, const double *v, double *x, const double *u) {
  if (c == 0.0) return svd_ddot(n, u, 1, x, 1);
  double dot = 0.0;
  for (long i = 0; i < n; i++) {
    x[i] = x[i] + c * v[i];
    dot += u[i] * x[i];
  }
  return dot;
}

/* x += c v as add_and_dot does it, with w . x and x . x of the new x into
 * *wx and *xx. */
static void add_and_dots(long n, double c, const double *v, double *x, const double *w,
                         double *wx, double *xx) {
  double a = 0.0, b = 0.0;
  for (long i = 0; i < n; i++) {
    if (c != 0.0) x[i] = x[i] + c * v[i];
    a += w[i] * x[i];
    b += x[i] * x[i];
  }
  *wx = a;
  *xx = b;
}

/* x loses its parts along the rows of Vt, twice, so that what rounding
 * left of them the first time goes too: row after row, each coefficient
 * taken once the row before is subtracted.  With w, *wx and *xx get w . x
 * and x . x of the result.  Each subtraction shares its pass with the next
 * sums, which come out as those of separate passes, to the bit. */
static void project_out(const SVDRec R, double *x, long n, const double *w, double *wx,
                        double *xx) {
  const long steps = 2 * (long)R->d;
  double dot = svd_ddot(n, R->Vt->value[0], 1, x, 1);
  for (long k = 0; k + 1 < steps; k++)
    dot = add_and_dot(n, -dot, R->Vt->value[k % R->d], x, R->Vt->value[(k + 1) % R->d]);
  if (w)
    add_and_dots(n, -dot, R->Vt->value[R->d - 1], x, w, wx, xx);
  else
    svd_daxpy(n, -dot, R->Vt->value[R->d - 1], 1, x, 1);
}

/* The largest eigenvalue of A^T A on the complement of the found right
 * vectors, estimated from below by power steps from a fixed pseudo-random
 * start: a leading value the run missed lives there.  *spread gets the
 * residual of the last step, how far the steps still were from an
 * eigenvector; the steps go on while that leaves the estimate within
 * reach of last2.  -1 when memory runs out. */
static double leftover_estimate(const SMat A, const SVDRec R, double last2, double *spread) {
  const long n = A->cols;
  double *x = svd_doubleArray(n, 0, "solve check: x");
  double *y = svd_doubleArray(n, 0, "solve check: y");
  double *temp = svd_doubleArray(A->rows, 0, "solve check: temp");
  double estimate = -1.0;
  if (x && y && temp) {
    long seed = 918273645;
    for (long i = 0; i < n; i++) x[i] = svd_random2(&seed);
    project_out(R, x, n, NULL, NULL, NULL);
    double xx = svd_ddot(n, x, 1, x, 1);
    estimate = 0.0;
    for (long step = 0; step < POWER_STEPS ||
                        (step < MAX_POWER_STEPS && estimate < last2 && estimate + *spread >= last2);
         step++) {
      if (xx == 0.0) break;
      svd_dscal(n, 1.0 / sqrt(xx), x, 1);
      svd_opb(A, x, y, temp);
      /* The next step's x . x is this one's y . y. */
      project_out(R, y, n, x, &estimate, &xx);
      /* y - estimate x is orthogonal to the unit x. */
      *spread = sqrt(svd_dmax(0.0, xx - estimate * estimate));
      double *const t = x;
      x = y;
      y = t;
    }
  }
  free(x);
  free(y);
  free(temp);
  return estimate;
}

/* The leftover from the power steps, which settle it either way.  A
 * leftover value the steps had not resolved may lie up to their last
 * residual above the estimate: the bound is taken no lower than that
 * allows, so that a near-tie across the last wanted place (the run
 * returning the next value, or a mixture of the two, in its stead) is not
 * passed on a gap that is not there. */
static int power_leftover(Run *run, int *kind) {
  const double estimate = leftover_estimate(run->A, run->R, run->last2, &run->spread);
  *kind = SVD_CHECK_POWER;
  if (estimate < 0.0) return LEFT_MISSED;
  const int settled = judge_leftover(run, estimate, estimate);
  run->top = estimate + run->spread;
  return settled == LEFT_MISSED ? LEFT_MISSED : LEFT_NONE_MISSED;
}

/* The bound of the leftover that settles whether the run missed a value,
 * the cheapest first, into run->top.  Every value the run missed is at
 * most what the found ones leave of the squared norm; beyond the matrix's
 * true rank that rest is always larger than the last square, so the
 * complement is bounded otherwise. */
static int leftover(Run *run, int cheap_bounds, int *kind) {
  *kind = SVD_CHECK_NORM;
  run->top = run->left;
  if (run->d == run->wanted && run->left <= run->last2) return LEFT_NONE_MISSED;
  int settled = LEFT_UNSETTLED;
  if (cheap_bounds)
    settled = svd_imin(run->A->rows, run->A->cols) <= GRAM_MAX_SIDE ? gram_leftover(run, kind)
                                                                     : sparse_leftover(run, kind);
  return settled == LEFT_UNSETTLED ? power_leftover(run, kind) : settled;
}

long svd_check_solve_with(const SMat A, const SMat At, const SVDRec R, long wanted,
                          int cheap_bounds, int *kind) {
  *kind = SVD_CHECK_NONE;
  if (!R->S || !R->Ut || !R->Vt || R->d < 1) return SOLVE_BROKEN;
  Run run = {A,   At,  R,    R->d, wanted, svd_squared_norm(A), 0.0, 0.0, 0.0,
             0.0, 0.0, NULL, NULL, NULL};
  if (!values_possible(R, run.norm2)) return SOLVE_BROKEN;
  run.ortho = orthonormality_error(R->Vt, R->d);
  if (!(orthonormality_error(R->Ut, R->d) <= ORTHO_TOL) || !(run.ortho <= ORTHO_TOL))
    return SOLVE_BROKEN;
  run.last2 = R->S[R->d - 1] * R->S[R->d - 1];
  double sum = 0.0;
  for (long j = 0; j < R->d; j++) sum += R->S[j] * R->S[j];
  run.left = run.norm2 - sum;
  /* The sparse bound takes products of the vectors, made with the
   * residuals. */
  const int sparse = cheap_bounds && (R->d < wanted || run.left > run.last2) &&
                     svd_imin(A->rows, A->cols) > GRAM_MAX_SIDE;
  run.residual = svd_doubleArray(R->d, 0, "solve check: residuals");
  if (sparse) {
    run.gv2 = svd_doubleArray(R->d, 0, "solve check: products");
    run.vgv = run.gv2 ? svd_doubleArray(R->d * R->d, 0, "solve check: products") : NULL;
    if (!run.vgv) {
      free(run.gv2);
      run.gv2 = NULL;
    }
  }
  double *y = svd_doubleArray(A->cols, 0, "solve check: y");
  double *temp = svd_doubleArray(A->rows, 0, "solve check: temp");
  long verdict = SOLVE_DOUBTFUL;
  if (run.residual && y && temp) {
    triplet_products(&run, y, temp);
    free(y);
    free(temp);
    y = temp = NULL;
    const int settled = leftover(&run, cheap_bounds && (!sparse || run.gv2), kind);
    if (settled == LEFT_NONE_MISSED && values_accurate(&run, run.top)) verdict = SOLVE_CHECKED;
  }
  free(y);
  free(temp);
  free(run.residual);
  free(run.gv2);
  free(run.vgv);
  return verdict;
}

long svd_check_solve(const SMat A, const SMat At, const SVDRec R, long wanted, int *kind) {
  return svd_check_solve_with(A, At, R, wanted, 1, kind);
}

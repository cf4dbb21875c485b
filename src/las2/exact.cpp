/* Exact singular triplets of a sparse matrix, block by block: its rows and
 * columns fall apart into connected blocks whose singular values together
 * are those of the matrix, and each block is solved densely through the
 * eigenvectors of its Gram matrix. */
#include <float.h>
#include <math.h>
#include <stdlib.h>

#include "las2.h"
#include "svdutil.h"

/* A candidate triplet: its value, its block, its unit vector u on the rows
 * of the working matrix W and x = W^T u on its columns, both block-local. */
typedef struct {
  double s;
  long block;
  double *u;
  double *x;
} Candidate;

/* Values below this share of a block's largest are not resolved by the
 * eigenvectors of its Gram matrix alone. */
static const double SMALL_VALUE = 1e-4;

/* The blocks of the working matrix W: rows and columns (those with values)
 * listed block after block, row_order[row_start[b] ...] and
 * col_order[col_start[b] ...]; local[r] is the place of row r in its
 * block. */
typedef struct {
  long count;
  long *block_of; /* per row, -1 for an empty row */
  long *local;
  long *row_order, *row_start;
  long *col_order, *col_start;
} Blocks;

static long find_root(long *parent, long x) {
  while (parent[x] != x) {
    parent[x] = parent[parent[x]];
    x = parent[x];
  }
  return x;
}

/* Rows joined through the columns they share; the smaller index is the
 * root. */
static void join_rows(const SMat W, long *parent) {
  for (long r = 0; r < W->rows; r++) parent[r] = r;
  for (long c = 0; c < W->cols; c++)
    for (long p = W->pointr[c] + 1; p < W->pointr[c + 1]; p++) {
      const long a = find_root(parent, W->rowind[W->pointr[c]]);
      const long b = find_root(parent, W->rowind[p]);
      if (a < b) parent[b] = a;
      if (b < a) parent[a] = b;
    }
}

static void free_blocks(Blocks *B) {
  free(B->block_of);
  free(B->local);
  free(B->row_order);
  free(B->row_start);
  free(B->col_order);
  free(B->col_start);
}

/* Lists the items of each block: block[i] (-1: none) for n items into
 * order and start, counting in fill (count doubles as scratch). */
static void list_by_block(long n, const long *block, long count, long *order, long *start,
                          long *fill) {
  for (long b = 0; b <= count; b++) start[b] = 0;
  for (long i = 0; i < n; i++)
    if (block[i] >= 0) start[block[i] + 1]++;
  for (long b = 0; b < count; b++) start[b + 1] += start[b];
  for (long b = 0; b < count; b++) fill[b] = start[b];
  for (long i = 0; i < n; i++)
    if (block[i] >= 0) order[fill[block[i]]++] = i;
}

static long *new_longs(long n, const char *name) {
  long *a = (long *)calloc((size_t)(n > 0 ? n : 1), sizeof(long));
  if (!a) svd_error("svdLAS2: allocation of %s failed", name);
  return a;
}

static int find_blocks(const SMat W, Blocks *B) {
  const long m = W->rows, n = W->cols;
  long *parent = new_longs(m, "exact path: parent");
  long *col_block = new_longs(n, "exact path: col_block");
  B->count = 0;
  B->block_of = new_longs(m, "exact path: block_of");
  B->local = new_longs(m, "exact path: local");
  B->row_order = new_longs(m, "exact path: row_order");
  B->row_start = new_longs(m + 1, "exact path: row_start");
  B->col_order = new_longs(n, "exact path: col_order");
  B->col_start = new_longs(m + 1, "exact path: col_start");
  const int ok = parent && col_block && B->block_of && B->local && B->row_order && B->row_start &&
                 B->col_order && B->col_start;
  if (ok) {
    join_rows(W, parent);
    for (long r = 0; r < m; r++) B->block_of[r] = -1;
    for (long p = 0; p < W->vals; p++) B->block_of[W->rowind[p]] = 0;
    /* Block numbers in the order of the blocks' first rows. */
    for (long r = 0; r < m; r++) {
      if (B->block_of[r] < 0) continue;
      const long root = find_root(parent, r);
      if (root == r) B->local[r] = B->count++;
      B->block_of[r] = B->local[root];
    }
    for (long c = 0; c < n; c++)
      col_block[c] = W->pointr[c] < W->pointr[c + 1] ? B->block_of[W->rowind[W->pointr[c]]] : -1;
    list_by_block(m, B->block_of, B->count, B->row_order, B->row_start, parent);
    list_by_block(n, col_block, B->count, B->col_order, B->col_start, parent);
    for (long b = 0; b < B->count; b++)
      for (long i = B->row_start[b]; i < B->row_start[b + 1]; i++)
        B->local[B->row_order[i]] = i - B->row_start[b];
  }
  free(parent);
  free(col_block);
  return ok;
}

/* The Gram matrix W_b W_b^T of block b, block-local. */
static void block_gram(const SMat W, const Blocks *B, long b, DMat G) {
  for (long i = B->col_start[b]; i < B->col_start[b + 1]; i++) {
    const long c = B->col_order[i];
    for (long p = W->pointr[c]; p < W->pointr[c + 1]; p++)
      for (long q = W->pointr[c]; q < W->pointr[c + 1]; q++)
        G->value[B->local[W->rowind[p]]][B->local[W->rowind[q]]] += W->value[p] * W->value[q];
  }
}

/* x = W^T u on the columns of block b, both block-local. */
static void column_side(const SMat W, const Blocks *B, long b, const double *u, double *x) {
  for (long i = B->col_start[b]; i < B->col_start[b + 1]; i++) {
    const long c = B->col_order[i];
    double t = 0.0;
    for (long p = W->pointr[c]; p < W->pointr[c + 1]; p++)
      t += W->value[p] * u[B->local[W->rowind[p]]];
    x[i - B->col_start[b]] = t;
  }
}

/* One-sided Jacobi rotations among the candidates c[0 .. n-1] of one block
 * (u of nu, x of nx doubles) until their x are orthogonal: they then hold
 * singular vectors, however close their values. */
static void orthogonalise(Candidate *c, long n, long nu, long nx) {
  for (int sweep = 0; sweep < 60; sweep++) {
    int rotated = 0;
    for (long p = 0; p < n; p++)
      for (long q = p + 1; q < n; q++) {
        const double alpha = svd_ddot(nx, c[p].x, 1, c[p].x, 1);
        const double beta = svd_ddot(nx, c[q].x, 1, c[q].x, 1);
        const double gamma = svd_ddot(nx, c[p].x, 1, c[q].x, 1);
        if (!(fabs(gamma) > DBL_EPSILON * sqrt(alpha * beta))) continue;
        rotated = 1;
        const double zeta = (beta - alpha) / (2.0 * gamma);
        const double t = (zeta >= 0.0 ? 1.0 : -1.0) / (fabs(zeta) + sqrt(1.0 + zeta * zeta));
        const double cs = 1.0 / sqrt(1.0 + t * t), sn = cs * t;
        for (long k = 0; k < nx; k++) {
          const double a = c[p].x[k], b = c[q].x[k];
          c[p].x[k] = cs * a - sn * b;
          c[q].x[k] = sn * a + cs * b;
        }
        for (long k = 0; k < nu; k++) {
          const double a = c[p].u[k], b = c[q].u[k];
          c[p].u[k] = cs * a - sn * b;
          c[q].u[k] = sn * a + cs * b;
        }
      }
    if (!rotated) break;
  }
  for (long j = 0; j < n; j++) c[j].s = sqrt(svd_ddot(nx, c[j].x, 1, c[j].x, 1));
}

/* Candidate j of block b from column j of Z: 0 when memory runs out. */
static int new_candidate(const SMat W, const Blocks *B, long b, const DMat Z, long j,
                         Candidate *c) {
  const long nu = B->row_start[b + 1] - B->row_start[b];
  const long nx = B->col_start[b + 1] - B->col_start[b];
  c->block = b;
  c->u = svd_doubleArray(nu, 0, "exact path: u");
  c->x = svd_doubleArray(nx > 0 ? nx : 1, 0, "exact path: x");
  if (!c->u || !c->x) return 0;
  for (long i = 0; i < nu; i++) c->u[i] = Z->value[i][j];
  column_side(W, B, b, c->u, c->x);
  c->s = sqrt(svd_ddot(nx, c->x, 1, c->x, 1));
  return 1;
}

/* The leading min(wanted, size) triplets of block b as candidates from *nc
 * on: the eigenvectors of its Gram matrix, and where a leading value is
 * small beside the block's largest, all the small ones, made exact by
 * rotations among them.  0 when memory runs out or the eigenvalue
 * iteration fails. */
static int block_candidates(const SMat W, const Blocks *B, long b, long wanted, Candidate *cand,
                            long *nc) {
  const long nb = B->row_start[b + 1] - B->row_start[b];
  const long nx = B->col_start[b + 1] - B->col_start[b];
  const long t = svd_imin(wanted, nb);
  DMat G = svdNewDMat((int)nb, (int)nb);
  DMat Z = svdNewDMat((int)nb, (int)nb);
  double *w = svd_doubleArray(nb, 0, "exact path: w");
  int ok = G && Z && w;
  if (ok) {
    block_gram(W, B, b, G);
    ok = svdSymEigenvectors(G, w, Z);
  }
  /* Eigenvalues ascend: the leading t are the last ones.  Where one of
   * them is small, what rounding mixed into it from its neighbours is not:
   * every eigenpair then takes part, rotated until exact. */
  const int small = ok && w[nb - t] <= SMALL_VALUE * SMALL_VALUE * w[nb - 1];
  const long first = small ? 0 : nb - t;
  Candidate *const c = cand + *nc;
  long n = 0;
  for (long j = nb - 1; ok && j >= first; j--) ok = new_candidate(W, B, b, Z, j, &c[n++]);
  if (ok && small) orthogonalise(c, n, nb, nx);
  *nc += n;
  svdFreeDMat(G);
  svdFreeDMat(Z);
  free(w);
  return ok;
}

/* Triplet i of R from candidate c: the row side from u, the column side
 * x / s made orthogonal to the earlier ones, which rounding leaves it short
 * of where s is small. */
static void set_triplet(const SMat W, const Blocks *B, const Candidate *c, long i, double *row,
                        double *col, const DMat Cols) {
  const long b = c->block;
  for (long r = 0; r < W->rows; r++) row[r] = 0.0;
  for (long k = B->row_start[b]; k < B->row_start[b + 1]; k++)
    row[B->row_order[k]] = c->u[k - B->row_start[b]];
  for (long k = 0; k < W->cols; k++) col[k] = 0.0;
  for (long k = B->col_start[b]; k < B->col_start[b + 1]; k++)
    col[B->col_order[k]] = c->x[k - B->col_start[b]] / c->s;
  for (int pass = 0; pass < 2; pass++)
    for (long j = 0; j < i; j++)
      svd_daxpy(W->cols, -svd_ddot(W->cols, Cols->value[j], 1, col, 1), Cols->value[j], 1, col, 1);
  svd_dscal(W->cols, 1.0 / sqrt(svd_ddot(W->cols, col, 1, col, 1)), col, 1);
}

/* The record of the d leading candidates of W, on A's rows and columns. */
static SVDRec exact_record(const SMat A, const SMat W, const Blocks *B, const Candidate *cand,
                           long d) {
  const int transpose = W != A;
  SVDRec R = svdNewSVDRec();
  if (!R) return NULL;
  /* A zero matrix has no triplet; its record keeps one empty row. */
  const long slots = d > 0 ? d : 1;
  R->d = (int)d;
  R->S = svd_doubleArray(slots, 1, "exact path: S");
  R->Ut = svdNewDMat((int)slots, (int)A->rows);
  R->Vt = svdNewDMat((int)slots, (int)A->cols);
  if (!R->S || !R->Ut || !R->Vt) {
    svdFreeSVDRec(R);
    return NULL;
  }
  const DMat Rows = transpose ? R->Vt : R->Ut, Cols = transpose ? R->Ut : R->Vt;
  for (long i = 0; i < d; i++) {
    R->S[i] = cand[i].s;
    set_triplet(W, B, &cand[i], i, Rows->value[i], Cols->value[i], Cols);
  }
  return R;
}

/* Number of leading candidates (at most wanted) above the rounding level
 * of the largest. */
static long numerical_rank(const SMat W, const Candidate *cand, long nc, long wanted) {
  const double floor = DBL_EPSILON * (double)svd_imax(W->rows, W->cols) * (nc ? cand[0].s : 0.0);
  long d = 0;
  while (d < nc && d < wanted && cand[d].s > floor) d++;
  return d;
}

/* Largest value first, ties in block order; by insertion, since the library
 * allocates with malloc only and a C program links it without the C++
 * runtime (the candidates are few next to the O(m^3) of their solves). */
static void sort_by_value(Candidate *cand, long nc) {
  for (long i = 1; i < nc; i++) {
    const Candidate c = cand[i];
    long j = i;
    for (; j > 0 && cand[j - 1].s < c.s; j--) cand[j] = cand[j - 1];
    cand[j] = c;
  }
}

static SVDRec exact_blocks(const SMat A, const SMat W, const Blocks *B, long wanted) {
  /* At most one candidate per row of W. */
  long nc = 0;
  Candidate *cand = (Candidate *)calloc((size_t)W->rows, sizeof(Candidate));
  if (!cand) svd_error("svdLAS2: allocation of the candidates failed");
  int ok = cand != NULL;
  for (long b = 0; ok && b < B->count; b++) ok = block_candidates(W, B, b, wanted, cand, &nc);
  SVDRec R = NULL;
  if (ok) {
    sort_by_value(cand, nc);
    R = exact_record(A, W, B, cand, numerical_rank(W, cand, nc, wanted));
  }
  for (long i = 0; cand && i < nc; i++) {
    free(cand[i].u);
    free(cand[i].x);
  }
  free(cand);
  return R;
}

SVDRec svd_exact_svd(const SMat A, long wanted) {
  const int transpose = A->rows > A->cols;
  SMat W = transpose ? svdTransposeS(A) : A;
  if (!W) return NULL;
  Blocks B;
  SVDRec R = NULL;
  if (find_blocks(W, &B)) R = exact_blocks(A, W, &B, wanted);
  free_blocks(&B);
  if (transpose) svdFreeSMat(W);
  return R;
}

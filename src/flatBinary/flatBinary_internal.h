/* Steps of the score of one split, reachable from the tests. */
#ifndef FLATBINARY_INTERNAL_H
#define FLATBINARY_INTERNAL_H

#include "flatBinary.h"
#include "svdlib.h"

/* Packed row i of st. */
static inline const unsigned int *packed_row(const struct stretch *st, int i) {
  return st->packed + (size_t)i * (size_t)(st->words + 2);
}

/* A scratch array of bytes: mapped on its own (zero-filled, in huge pages
 * where the system has them), so that freeing it gives its memory back at
 * once, or taken from the heap (zero-filled if zeroed).  Null when memory
 * runs out. */
void *alloc_array(size_t bytes, int mapped, int zeroed);
void free_array(void *p, size_t bytes, int mapped);
/* Gives back the whole pages within bytes from .. to of a mapped array,
 * which read as zeros afterwards. */
void drop_array_pages(void *p, size_t from, size_t to);

/* Row mask = the split mask, column mask = its complement. */
void set_split_masks(struct split_scorer *w, const unsigned int *split);

/* Orders two packed rows by their pattern words (words of them) under
 * mask, word 0 first: -1, 0 or 1. */
int packed_compare(const unsigned int *a, const unsigned int *b, const unsigned int *mask,
                   int words);

/* Into *out the flattening matrix of the split whose masks w holds, on st
 * (at least one packed row).  Its columns follow the column keys and the
 * values of a column the row keys, as two stable sorts of the packed rows
 * (by row key, then by column key) would leave them.  Unless null,
 * entry_pattern (st->packed_patterns slots) receives the number in the
 * pattern table of each entry's pattern.  Returns FLAT_OK or
 * FLAT_NO_MEMORY_MATRIX. */
int build_flattening_matrix(const struct stretch *st, const struct split_scorer *w,
                            int *entry_pattern, SMat *out);
/* The same matrix in w's own (w->matrix, which *out then points to):
 * its arrays are those of the last split's where they have room, and are
 * made anew with room for st->packed_patterns entries and columns where
 * they have not.  The caller does not free it. */
int build_scorer_matrix(const struct stretch *st, struct split_scorer *w, SMat *out);

/* Into *out the solver's leading singular values of A at rank. */
int solve_flattening(SMat A, int rank, SVDRec *out);

/* sqrt(1 - sum / norm2), 0 where rounding makes the radicand negative. */
double score_of_sum(double sum, double norm2);

/* Into *score the checked score of flattening A (kept) of a stretch whose
 * pattern frequencies have the squared norm norm2, ambiguous of it from
 * the patterns that no matrix holds: the solve of split_score, and the
 * small matrices scored from their ambiguous patterns. */
int flattening_score(SMat A, double ambiguous, double norm2, struct split_scorer *w,
                     double *score);

#endif

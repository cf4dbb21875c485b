/* Every nontrivial split of a set of taxa, for an exhaustive scan. */
#include <math.h>
#include <stdlib.h>

#include "io_internal.h"

static int bits_set(unsigned long mask) { return __builtin_popcountl(mask); }

/* Fills split s from mask, a set of taxa 0 to taxa - 2 (the last taxon is
 * never in it), as its side: the side that a classic splits file of every
 * split lists, so that the scores are those of the classic run to the last
 * digit (the other side's flattening is the transpose, whose solve rounds
 * differently). */
static int fill_split(unsigned long mask, struct split *s) {
  s->size = bits_set(mask);
  s->taxa = (int *)malloc((size_t)s->size * sizeof *s->taxa);
  if (!s->taxa) return 0;
  int k = 0;
  for (int t = 0; mask >> t; t++)
    if (mask >> t & 1) s->taxa[k++] = t;
  s->edge = 0;
  s->role = ROLE_LISTED;
  return 1;
}

int all_splits(int taxa, struct split_list *out, struct io_error *err) {
  out->count = 0;
  out->splits = NULL;
  if (taxa < 4)
    return io_fail(err, "%d taxa have no nontrivial split: --all-splits needs at least 4", taxa);
  if (taxa > ALL_SPLITS_MAX_TAXA)
    return io_fail(err,
                   "%d taxa have %.4g nontrivial splits: --all-splits takes at most %d taxa;"
                   " list the splits to score in a splits file instead",
                   taxa, ldexp(1.0, taxa - 1) - taxa - 1, ALL_SPLITS_MAX_TAXA);
  const unsigned long total = (1UL << (taxa - 1)) - (unsigned long)taxa - 1;
  out->splits = (struct split *)malloc(total * sizeof *out->splits);
  if (!out->splits) return io_fail(err, "out of memory for %lu splits", total);
  /* By the size of the smaller side, then in order of the masks. */
  for (int size = 2; size <= taxa / 2; size++)
    for (unsigned long mask = 1; mask < 1UL << (taxa - 1); mask++) {
      const int in = bits_set(mask);
      const int smaller = in < taxa - in ? in : taxa - in;
      if (in < 2 || taxa - in < 2 || smaller != size) continue;
      if (!fill_split(mask, &out->splits[out->count])) {
        free_split_list(out);
        return io_fail(err, "out of memory for %lu splits", total);
      }
      out->count++;
    }
  return 1;
}

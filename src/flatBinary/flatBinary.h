/* Packed pattern table and the flattening matrix of a split. */
#ifndef FLATBINARY_H
#define FLATBINARY_H

#include "flatrank.h"

/* Each thread scores on its own packed table and masks. */
extern thread_local unsigned int *pArr_u_bin;    /* the packed rows, one block */
extern thread_local unsigned int **ppBase_u_bin; /* ppBase_u_bin[i]: row i of the block */
extern thread_local int num_unique_bin;          /* number of packed (pure) patterns */
/* Sum of the squared frequencies of the gap-free patterns that hold an
 * ambiguity code and so are not packed: the part of the norm that no
 * flattening matrix holds. */
extern thread_local double ambiguous_norm2;
extern thread_local unsigned int *split_taxaR;   /* row mask of the split being scored */
extern thread_local unsigned int *split_taxaC;   /* column mask */

int MemAlloc_bin(void);
/* The two masks alone (MemAlloc_bin makes them with the table). */
int alloc_split_masks(void);
void free_split_masks(void);
void Data_Bin(void);
void free_Memory_bin(void);
int bin_compR(const void *a, const void *b);
int bin_compC(const void *a, const void *b);
/* The scoring seam: the SVD score of a split (a split mask of nints
 * words) on the packed table of the current stretch.  getSVDscore writes
 * it as a line of scoresfile behind `fields` (the line's other numbers,
 * each followed by a space), the whole line in one write. */
double split_score(const unsigned int *split);
void getSVDscore(const char *fields, const unsigned int *split);

/* The pattern and packed tables of a compressed and packed stretch, as one
 * thread holds them: another thread that takes them over, with masks of
 * its own, scores splits on them without a copy while neither changes
 * them.  A thread that took them over hands them back with a record of
 * zeros, so that it frees nothing of them. */
struct stretch_tables {
  site_code **unique;
  int *counter;
  int patterns, gap_free, constant;
  double norm2;
  unsigned int *packed;
  unsigned int **packed_rows;
  int packed_patterns;
  double ambiguous_norm2;
};
void get_stretch_tables(struct stretch_tables *t);
void set_stretch_tables(const struct stretch_tables *t);

#endif

/* Packed pattern table and the flattening matrix of a split. */
#ifndef FLATBINARY_H
#define FLATBINARY_H

extern unsigned int *pArr_u_bin;    /* the packed rows, one block */
extern unsigned int **ppBase_u_bin; /* ppBase_u_bin[i]: row i of the block */
extern int num_unique_bin;          /* number of packed (pure) patterns */
/* Sum of the squared frequencies of the gap-free patterns that hold an
 * ambiguity code and so are not packed: the part of the norm that no
 * flattening matrix holds. */
extern double ambiguous_norm2;
extern unsigned int *split_taxaR;   /* row mask of the split being scored */
extern unsigned int *split_taxaC;   /* column mask */

int MemAlloc_bin(void);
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

#endif

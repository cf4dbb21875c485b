/* The distinct columns of an alignment's codes, gaps kept, for the tree. */
#ifndef TREE_COLUMNS_H
#define TREE_COLUMNS_H

#include <vector>

#include "quartets.h"

struct tree_columns {
  int taxa;
  std::vector<std::vector<unsigned char>> rows; /* rows[t][p]: code of taxon t in column p */
  std::vector<const unsigned char *> row_ptr;
  std::vector<int> counts;       /* sites of each column */
  std::vector<int> site_pattern; /* column of each site; empty unless asked for */
  int gap_free;                  /* sites without a gap or N in any row */
};

/* The distinct columns of taxa rows of sites codes each, numbered in
 * order of first occurrence; with site_patterns also each site's column,
 * which only blocks and loci read (4 bytes a site). */
void compress_columns(int taxa, long sites, const unsigned char *const *codes, int site_patterns,
                      tree_columns *out);

/* The columns as the quartets read them. */
pattern_view columns_view(const tree_columns *c);

#endif

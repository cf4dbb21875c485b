/* The codes of an alignment's cells, which the scoring core and the tree
 * read alike. */
#ifndef SITE_CODES_H
#define SITE_CODES_H

/* One cell of an alignment: 0 to 3 the bases A, G, C, T; 4 a gap; 5 to 14
 * the ambiguity codes M, R, W, S, Y, K, B, D, H, V; 15 undetermined. */
typedef unsigned char site_code;

enum { CODE_GAP = 4, CODE_UNDETERMINED = 15 };

/* Whether a cell leaves its site out of every pattern table. */
static inline int code_drops_site(site_code c) { return c == CODE_GAP || c == CODE_UNDETERMINED; }

#endif

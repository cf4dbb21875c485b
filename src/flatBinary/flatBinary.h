/* The records of the scoring core and its one seam: an alignment's base
 * codes, the pattern table and packed table of one stretch of it, the
 * scratch of whoever scores splits on it, and the checked SVD score of a
 * split.  Everything is passed as arguments; failures come back as a
 * status, never as an exit. */
#ifndef FLATBINARY_H
#define FLATBINARY_H

#include <stddef.h>
#include <stdint.h>

#include "site_codes.h"

/* Words of a split mask or a packed pattern of taxa taxa: two bits a
 * taxon, sixteen taxa a word, with room for the marker of the packing. */
static inline int mask_words(int taxa) { return taxa / 16 + 1; }

/* An alignment's codes: row[t] holds the sites of taxon t (file order),
 * each row a block of its own (plus one spare code) where the record owns
 * them. */
struct site_table {
  int taxa;
  int sites;
  site_code **row;
};

/* Taxa rows of sites codes (plus one spare), uninitialised; 0 (nothing to
 * free) when memory runs out or the size does not exist.  free_site_table
 * releases every row, which may also come from malloc elsewhere. */
int alloc_site_table(struct site_table *t, int taxa, int sites);
void free_site_table(struct site_table *t);

/* Outcomes of the core's operations; 0 is success. */
enum flat_status {
  FLAT_OK = 0,
  FLAT_NO_MEMORY_HASH,      /* the hash table of the compression */
  FLAT_NO_MEMORY_PATTERNS,  /* the pattern table */
  FLAT_PACKED_TOO_LARGE,    /* the packed table would pass 2^31 words */
  FLAT_NO_MEMORY_PACKED,    /* the packed table */
  FLAT_NO_MEMORY_MASKS,     /* a scorer's split masks */
  FLAT_NO_MEMORY_MATRIX,    /* a split's flattening matrix */
  FLAT_NO_SOLVER_RESULT,    /* the solver returned nothing */
  FLAT_NO_MEMORY_ENTRIES,   /* the patterns of a kept flattening's entries */
  FLAT_NO_MEMORY_REPLICATE  /* a replicate's flattening matrix */
};

/* What went wrong, as a phrase for a front end's message ("can't allocate
 * memory for ..."). */
const char *flat_status_text(int status);

/* The distinct gap-free site patterns of a stretch of an alignment in the
 * order of their first occurrence, with their counts, and the pure ones
 * (bases only) packed two bits a taxon for the flattenings.  A site is
 * gap-free when no taxon has a gap or an undetermined base there. */
struct stretch {
  int taxa;
  int words;         /* words of a split mask or packed pattern: mask_words(taxa) */
  int patterns;      /* distinct gap-free patterns */
  int gap_free;      /* gap-free sites */
  int constant;      /* gap-free sites whose pattern is constant */
  double norm2;      /* squared norm of the pattern frequencies; 0 without sites */
  int code_words;    /* words of a pattern's codes: (taxa + 15) / 16 */
  uint64_t *codes;   /* pattern p's codes in words p * code_words on (pattern_code) */
  int *counter;      /* sites of each pattern */
  int *site_pattern; /* on request: the pattern of each gap-free site, in order */
  /* The packed table (Data_Bin): packed_patterns rows of words + 2 words:
   * the pattern, its count, its number in the pattern table. */
  unsigned int *packed;
  int packed_patterns;
  /* Also from Data_Bin: the patterns with an ambiguity code, in increasing
   * order, and the squares of their frequencies summed in that order: the
   * part of the norm that no flattening matrix holds. */
  int *ambiguous;
  int ambiguous_patterns;
  double ambiguous_norm2;
};

/* The code of taxon t in pattern p: four bits a taxon, sixteen taxa a
 * word, taxon t % 16 of its word in the bits from 4 (t % 16) up. */
static inline site_code pattern_code(const struct stretch *st, int p, int t) {
  const uint64_t word = st->codes[(size_t)p * (size_t)st->code_words + (size_t)(t / 16)];
  return (site_code)(word >> (4 * (t % 16)) & 15u);
}

/* An empty record, which free_stretch accepts. */
void clear_stretch(struct stretch *st);

/* Compresses sites first .. first + length - 1 of table into st, a new
 * record (whatever st held is not released), its tables sized by the
 * patterns found, with the squared norm;
 * with keep_site_patterns also st->site_pattern.  The table is only read,
 * and no longer needed once this returns.
 * Returns FLAT_OK, or a status with st empty. */
int unique_sites(const struct site_table *table, int first, int length, int keep_site_patterns,
                 struct stretch *st);

/* Whether a packed table of this many rows and words per row stays below
 * 2^31 words. */
int packed_table_fits(long patterns, long words_per_row);

/* Packs the pure patterns of st's pattern codes and lists the others with
 * the share of the norm they hold.  Returns FLAT_OK, or a status with no
 * packed table. */
int Data_Bin(struct stretch *st);

/* Releases the pattern codes, which only the packing reads, and keeps the
 * counts and everything else: enough to score splits and draw replicates. */
void release_pattern_codes(struct stretch *st);
/* Releases the pattern table (codes, counts, site patterns, the ambiguous
 * patterns) and keeps the packed table and the numbers: enough to score
 * splits. */
void release_pattern_table(struct stretch *st);
void free_stretch(struct stretch *st);

/* Squared norm of the frequencies of patterns 0 .. patterns-1 counted
 * counts[p] times of total sites, summed in the order of the patterns. */
double frequencies_norm2(const int *counts, int patterns, long total);

/* Where the values of scores came from. */
struct solve_counts {
  long exact;      /* recomputed exactly after a failed check */
  long unverified; /* on a solve that failed its check on a matrix too large to recompute */
};

/* Everything that scoring one split changes, one per worker: the rank of
 * the score, the masks of the two sides, the counts of the solves and the
 * last split's flattening matrix, whose arrays the next split's takes
 * over, so that they are not released and zeroed again between splits. */
struct split_scorer {
  int rank;
  int words;
  unsigned int *row_mask;    /* the split's side */
  unsigned int *column_mask; /* its complement */
  struct solve_counts counts;
  struct smat *matrix;       /* null before the first split */
  long matrix_room;          /* the entries and columns its arrays hold */
};

/* Returns FLAT_OK or FLAT_NO_MEMORY_MASKS (nothing to free then). */
int make_split_scorer(int words, int rank, struct split_scorer *w);
void free_split_scorer(struct split_scorer *w);

/* The scoring seam: into *score the SVD score of a split (a split mask of
 * st->words words: both bits of a taxon's two-bit slot set for the taxa
 * of its side) on the packed stretch st, which is only read, at w->rank.
 * Returns FLAT_OK or a status. */
int split_score(const struct stretch *st, const unsigned int *split, struct split_scorer *w,
                double *score);

#endif

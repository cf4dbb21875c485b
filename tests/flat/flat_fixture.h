/* A stretch's pattern table set up directly from pattern strings, the
 * scorer that scores on it, and an independent dense computation of the
 * score of a split. */
#ifndef FLAT_FIXTURE_H
#define FLAT_FIXTURE_H

#include <string>
#include <vector>

#include "flatBinary.h"
#include "svdlib.h"

struct Pattern {
  std::string bases; /* one IUPAC letter per taxon */
  int count;
};

/* The rank at which the fixture's scorer scores; 4 unless a test sets it. */
extern int score_rank;

/* Fills the loaded stretch's pattern table (patterns, counts, norm) with
 * these patterns, releasing the one before; it lives until the next call
 * or free_loaded. */
void load_patterns(int taxa, const std::vector<Pattern> &patterns);
struct stretch *loaded(void);
/* Data_Bin on the loaded stretch, which must succeed. */
void pack_loaded(void);
void free_loaded(void);

/* The scorer of the loaded stretch's taxa at score_rank, made anew for
 * each loaded stretch. */
struct split_scorer *fixture_scorer(void);

/* Split mask of the listed taxa (counted from 1), of the loaded stretch's
 * words. */
std::vector<unsigned int> split_mask(const std::vector<int> &taxa);

/* split_score on the packed loaded stretch, which must succeed. */
double fixture_score(const unsigned int *mask);

/* build_flattening_matrix on the packed loaded stretch with the fixture
 * scorer's masks, which must succeed. */
SMat fixture_matrix(int *entry_pattern);

/* Runs getSVDscore on the packed loaded stretch and returns the line it
 * wrote. */
std::string score_line(const std::vector<unsigned int> &mask);

/* The score of a split computed from the pure patterns by building the
 * dense flattening matrix and its reference singular values; fnorm2
 * covers all patterns. */
double dense_score(int taxa, const std::vector<Pattern> &patterns, const std::vector<int> &split,
                   int rank);

/* Distinct random pure patterns of the given taxa with counts 1 to 5. */
std::vector<Pattern> random_patterns(int taxa, int how_many, unsigned int seed);

/* The patterns of an alignment of 2 * cherries taxa simulated on a tree
 * whose cherries are taxa 2i - 1 and 2i (counted from 1), joined one after
 * another: each site drawn from a random root base, changed on each branch
 * with the chance of a Jukes-Cantor branch of length 0.02 to 0.12. */
std::vector<Pattern> cherry_tree_patterns(int cherries, int sites, unsigned int seed);

/* The gap-free patterns of an alignment file, in order of first
 * occurrence, with their counts; taxa receives the number of sequences. */
std::vector<Pattern> alignment_patterns(const std::string &path, int *taxa);

/* The splits of a splitsfile, as lists of taxon numbers. */
std::vector<std::vector<int>> read_splits(const std::string &path);

#endif

/* What the tree's procedure and its replicates share: the workers and
 * one amalgamation of quartets. */
#ifndef TREE_INTERNAL_H
#define TREE_INTERNAL_H

#include <stdint.h>

#include <vector>

#include "assembly.h"
#include "search.h"
#include "tree.h"
#include "workers.h"

/* Leaves of the tree of d: its groups, or its rows. */
int tree_leaves(const struct tree_data *d);

/* The starts of the search that the settings ask for.  By default
 * TREE_STARTS_DEFAULT for the tree of the data, and 1 (single) for a
 * replicate tree, whose search then costs a quarter, and on local
 * quartets, which exist around the grown tree alone and from which other
 * orders only grow it again. */
int search_starts(const struct tree_settings *s, int single);

/* How the search on local quartets was checked: the quartets evaluated
 * around its tree (-1 when it kept the grown tree unmoved), and whether
 * its tree outweighed the grown one on all of them. */
struct local_check {
  long evaluated;
  int kept_search;
};

/* The tree of the leaves of d built from the quartets around it as it
 * grows (placement.cpp), scored under counts (the data's or a
 * replicate's) on threads workers, then searched from starts starts on
 * the quartets it has and checked on those around the tree the search
 * found; every quartet evaluated goes into quartets, with its sites.
 * Once cancel (null: never) is set it stops between two quartets, two taxa
 * placed or two rounds of interchanges by throwing work_cancelled.  Returns the interchanges applied to the grown tree. */
int local_assembly(const struct tree_data *d, const sampling_units *units,
                   const quartet_scoring *how, const int *counts, uint64_t seed, int starts,
                   int threads, const std::atomic<bool> *cancel, search_outcome *out,
                   local_check *check, std::vector<quartet> *quartets, std::vector<double> *sites);

/* The splits of each of s->bootstrap replicate trees, each from the
 * quartets of taxa scored on counts drawn from d (sites, blocks or loci)
 * and weighted with the standard errors se of the data's quartets, in the
 * replicate's slot of splits; a quartet i with steady[i] (steady may be
 * empty) is resolved in every replicate as in the data, data[i]. */
void replicate_tree_splits(const struct tree_data *d, const struct tree_settings *s,
                           const std::vector<int> &taxa, const std::vector<double> &se,
                           const std::vector<quartet> &data, const std::vector<char> &steady,
                           std::vector<std::vector<std::vector<uint64_t>>> *splits);

/* Loci as votes: per quartet of taxa (4 each) the resolved quartets of its
 * splits, each weighed by the votes of the loci that it wins
 * (winners[quartet * loci + locus], locus_winners), each locus counted
 * times[locus] times (null: once). */
void voted_records(const std::vector<int> &taxa, const std::vector<unsigned char> &winners,
                   const int *times, int loci, std::vector<quartet> *out);

/* The splits of each replicate tree of the locus bootstrap, from the
 * votes of the loci it draws. */
void voted_replicate_splits(const struct tree_data *d, const struct tree_settings *s,
                            const std::vector<int> &taxa, const std::vector<unsigned char> &winners,
                            std::vector<std::vector<std::vector<uint64_t>>> *splits);

/* The same for the local assembly: each replicate's tree from the
 * quartets around it, scored on the replicate's counts. */
void local_replicate_splits(const struct tree_data *d, const struct tree_settings *s,
                            const sampling_units *units,
                            std::vector<std::vector<std::vector<uint64_t>>> *splits);

#endif

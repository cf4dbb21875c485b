/* Identical sequences: found before the quartets, one of each kept, and
 * the others restored beside it in the tree as cherries of zero length. */
#ifndef TREE_IDENTICAL_H
#define TREE_IDENTICAL_H

#include <vector>

#include "assembly.h"

/* Per taxon the first taxon whose codes equal its own at every site, gap
 * and N counted as the same (either leaves the site out of every quartet
 * that holds it); a row without a base stays alone.  Rows that differ
 * where one has a base or an ambiguity code and the other a gap or N are
 * not identical: each tells the quartets something the other does not. */
std::vector<int> identical_sequences(int taxa, long sites, const unsigned char *const *codes);

/* The taxa that stay, in order: those that are their own first. */
std::vector<int> kept_taxa(const std::vector<int> &first);

/* The tree of every taxon from the tree of the kept ones (leaf i is taxon
 * kept[i]): each kept taxon with identical ones becomes a caterpillar of
 * them, in taxon order, whose edges are of zero length.  group[v] is, per
 * node of full, the first taxon of the group it belongs to, -1 for the
 * nodes outside every group: an edge is of zero length when its two ends
 * have the same group. */
void restore_identical(const unrooted_tree *kept_tree, const std::vector<int> &kept,
                       const std::vector<int> &first, unrooted_tree *full,
                       std::vector<int> *group);

#endif

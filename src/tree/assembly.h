/* Quartet amalgamation: stepwise taxon addition, then nearest-neighbour
 * interchanges while the weight of agreeing quartets grows. */
#ifndef TREE_ASSEMBLY_H
#define TREE_ASSEMBLY_H

#include <stdint.h>

#include <atomic>
#include <vector>

#include "quartets.h"

/* An unrooted binary tree: leaves 0 .. taxa-1 are the taxa, internal nodes
 * follow; every internal node has three neighbours. */
struct unrooted_tree {
  int taxa;
  int nodes;
  std::vector<int> adj; /* three slots per node; a leaf uses slot 0 */
  std::vector<int> degree;
};

/* The tree of three taxa first[0..2] on one internal node, room for all taxa. */
void start_tree(int taxa, const int first[3], unrooted_tree *out);

/* Splits edge u-v with a new internal node that carries leaf x. */
void insert_leaf(unrooted_tree *t, int u, int v, int x);

/* An internal edge u-v with the subtrees hanging off it: A and B at u,
 * C and D at v (neighbour nodes), in the tree's current arrangement
 * AB|CD. */
struct internal_edge {
  int u, v;
  int hang[4];
};

internal_edge edge_at(const unrooted_tree *t, int u, int v);

/* Exchanges subtree B (at u) with subtree C (pairing 1) or D (pairing 2). */
void interchange(unrooted_tree *t, const internal_edge &e, int pairing);

/* Leaf-to-leaf distances in edges, taxa x taxa. */
void leaf_distances(const unrooted_tree *t, std::vector<int> *dist);

/* Total weight of the quartets that t displays. */
double agreeing_weight(const unrooted_tree *t, const std::vector<quartet> &quartets);

/* The order in which taxa are added: a shuffle of 0 .. taxa-1 drawn with
 * the seed. */
std::vector<int> addition_order(int taxa, uint64_t seed);

/* Stepwise addition in order: the first three taxa form a star; each
 * further taxon goes on the first edge that agrees with the largest weight
 * of the quartets whose other taxa are already placed.  The edges are
 * shared among threads workers; the tree does not depend on them.  Once
 * cancel (unless null) is set, it stops before the next taxon by throwing
 * work_cancelled (parallel.h). */
void stepwise_addition(int taxa, const std::vector<int> &order,
                       const std::vector<quartet> &quartets, int threads, unrooted_tree *out,
                       const std::atomic<bool> *cancel = nullptr);

/* Applies, while one exists, the nearest-neighbour interchange that gains
 * the most agreeing weight (the first of equal gains); returns how many
 * were applied.  Threads and cancel as above, cancel checked before each
 * interchange. */
int improve_by_interchanges(unrooted_tree *t, const std::vector<quartet> &quartets, int threads,
                            const std::atomic<bool> *cancel = nullptr);

/* The nontrivial splits of t, each as a bit set of the side without taxon
 * 0 (words of 64 taxa), sorted. */
std::vector<std::vector<uint64_t>> tree_split_sets(const unrooted_tree *t);

#endif

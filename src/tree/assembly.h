/* Quartet amalgamation: the tree, its primitives, and stepwise taxon
 * addition by the weight of the quartets each place agrees with. */
#ifndef TREE_ASSEMBLY_H
#define TREE_ASSEMBLY_H

#include <stdint.h>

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

/* The tree rooted at one of its leaves, as the placement of a subtree
 * reads it: each placed node's parent, children, depth and interval of
 * preorder positions (tin .. tout holds its subtree), and the lowest
 * common ancestor of any two nodes in constant time. */
struct rooted_view {
  int root;
  std::vector<int> parent, child, depth, tin, tout; /* child: two per node */
  std::vector<int> at;                              /* node at each preorder position */
  std::vector<int> euler_first;                     /* first place of a node in the tour */
  std::vector<std::vector<int>> euler_min;          /* [level][i]: shallowest of 2^level */
  int placed;                                       /* nodes in the tree */
};

void make_rooted_view(const unrooted_tree *t, int root, rooted_view *v);

int lowest_common_ancestor(const rooted_view *v, int a, int b);

/* A quartet seen from the taxon being placed (or from the one of it in a
 * subtree being moved): its partner a and the other pair b, c. */
struct placed_quartet {
  int a, b, c;
  double weight;
};

placed_quartet seen_from(const quartet &q, int x);

/* The node where the paths between leaves a, b and c meet. */
int median_node(const rooted_view *v, int a, int b, int c);

/* A quartet x a | b c whose paths meet at m agrees with x placed on every
 * edge on a's side of m: adds weight to that range of preorder positions
 * in diff (placed + 1 entries), as differences. */
void add_agreement(const rooted_view *v, int m, int a, double weight, double *diff);

/* The sums of diff: value[w] for the edge from node w up to its parent
 * (w placed, not the root). */
void sum_agreement(const rooted_view *v, const std::vector<double> &diff,
                   std::vector<double> *value);

/* The weight that agrees with x placed on each edge of the tree, from the
 * quartets of x (diff is scratch). */
void place_values(const rooted_view *v, const std::vector<placed_quartet> &qs,
                  std::vector<double> *diff, std::vector<double> *value);

/* Stepwise addition in order: the first three taxa form a star; each
 * further taxon goes on the edge that agrees with the largest weight of
 * the quartets whose other taxa are already placed (of equal ones, the
 * edge above the lowest node). */
void stepwise_addition(int taxa, const std::vector<int> &order,
                       const std::vector<quartet> &quartets, unrooted_tree *out);

/* Moves the subtree that hangs off internal node attach through its
 * neighbour keep onto edge v-w: attach's two other neighbours are joined
 * and attach is put in the middle of v-w (an edge that does not touch
 * attach). */
void move_subtree(unrooted_tree *t, int attach, int keep, int v, int w);

/* The nontrivial splits of t, each as a bit set of the side without taxon
 * 0 (words of 64 taxa), sorted. */
std::vector<std::vector<uint64_t>> tree_split_sets(const unrooted_tree *t);

#endif

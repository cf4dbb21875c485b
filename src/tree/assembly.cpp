/* Quartet amalgamation on an unrooted binary tree held as adjacency
 * lists.  A tree displays the quartet ab|cd exactly when the paths a-b and
 * c-d are disjoint, that is when d(a,b) + d(c,d) is smaller than the other
 * two pairings' sums of leaf distances. */
#include "assembly.h"

#include <algorithm>

#include "resample.h"
#include "workers.h"

/* Random stream of the addition order. */
static const uint64_t ORDER_STREAM = 0x6f72646572ull;

static int *neighbours(unrooted_tree *t, int v) { return &t->adj[(size_t)v * 3]; }
static const int *neighbours(const unrooted_tree *t, int v) { return &t->adj[(size_t)v * 3]; }

static void link(unrooted_tree *t, int u, int v) {
  neighbours(t, u)[t->degree[u]++] = v;
  neighbours(t, v)[t->degree[v]++] = u;
}

static void replace_neighbour(unrooted_tree *t, int v, int from, int to) {
  int *n = neighbours(t, v);
  for (int i = 0; i < t->degree[v]; i++)
    if (n[i] == from) n[i] = to;
}

/* Distances in edges from node source to every node, into dist. */
static void node_distances(const unrooted_tree *t, int source, int *dist, std::vector<int> *queue) {
  for (int v = 0; v < t->nodes; v++) dist[v] = -1;
  queue->clear();
  queue->push_back(source);
  dist[source] = 0;
  for (size_t head = 0; head < queue->size(); head++) {
    const int v = (*queue)[head];
    for (int i = 0; i < t->degree[v]; i++) {
      const int u = neighbours(t, v)[i];
      if (dist[u] < 0) {
        dist[u] = dist[v] + 1;
        queue->push_back(u);
      }
    }
  }
}

/* dist[leaf * nodes + v] for every taxon present in the tree. */
static void all_node_distances(const unrooted_tree *t, std::vector<int> *dist) {
  std::vector<int> queue;
  dist->assign((size_t)t->taxa * t->nodes, -1);
  for (int leaf = 0; leaf < t->taxa; leaf++)
    if (t->degree[leaf] > 0) node_distances(t, leaf, &(*dist)[(size_t)leaf * t->nodes], &queue);
}

void leaf_distances(const unrooted_tree *t, std::vector<int> *dist) {
  std::vector<int> nodes;
  all_node_distances(t, &nodes);
  dist->assign((size_t)t->taxa * t->taxa, 0);
  for (int a = 0; a < t->taxa; a++)
    for (int b = 0; b < t->taxa; b++)
      (*dist)[(size_t)a * t->taxa + b] = nodes[(size_t)a * t->nodes + b];
}

static int displays(const std::vector<int> &d, int n, const quartet &q) {
  const int a = q.t[0], b = q.t[1], c = q.t[2], e = q.t[3];
  const int here = d[a * n + b] + d[c * n + e];
  return here < d[a * n + c] + d[b * n + e] && here < d[a * n + e] + d[b * n + c];
}

double agreeing_weight(const unrooted_tree *t, const std::vector<quartet> &quartets) {
  std::vector<int> d;
  leaf_distances(t, &d);
  double sum = 0.0;
  for (const quartet &q : quartets)
    if (displays(d, t->taxa, q)) sum += q.weight;
  return sum;
}

std::vector<int> addition_order(int taxa, uint64_t seed) {
  std::vector<int> order((size_t)taxa);
  for (int i = 0; i < taxa; i++) order[(size_t)i] = i;
  std::mt19937_64 gen(resample_stream_seed(seed, ORDER_STREAM));
  for (int i = taxa - 1; i > 0; i--)
    std::swap(order[(size_t)i], order[draw_index(&gen, (uint64_t)i + 1)]);
  return order;
}

static void empty_tree(int taxa, unrooted_tree *t) {
  t->taxa = taxa;
  t->nodes = taxa;
  t->adj.assign((size_t)(2 * taxa - 2) * 3, -1);
  t->degree.assign((size_t)(2 * taxa - 2), 0);
}

void start_tree(int taxa, const int first[3], unrooted_tree *out) {
  empty_tree(taxa, out);
  const int centre = out->nodes++;
  for (int i = 0; i < 3; i++) link(out, centre, first[i]);
}

void insert_leaf(unrooted_tree *t, int u, int v, int x) {
  const int s = t->nodes++;
  replace_neighbour(t, u, v, s);
  replace_neighbour(t, v, u, s);
  neighbours(t, s)[0] = u;
  neighbours(t, s)[1] = v;
  t->degree[s] = 2;
  link(t, s, x);
}

/* A quartet seen from the taxon being added: its partner a in the quartet
 * and the other pair b, c, with the weight. */
struct placed_quartet {
  int a, b, c;
  double weight;
};

static placed_quartet seen_from(const quartet &q, int x) {
  int at = 0;
  while (q.t[at] != x) at++;
  const int partner = q.t[at ^ 1];
  const int other = at < 2 ? 2 : 0;
  return {partner, q.t[other], q.t[other + 1], q.weight};
}

/* Weight agreeing with x attached in the middle of edge u-v: twice the
 * distances, so that the new node sits at whole units. */
static double edge_agreement(const unrooted_tree *t, const std::vector<int> &dist, int u, int v,
                             const std::vector<placed_quartet> &qs) {
  const int n = t->nodes;
  double sum = 0.0;
  for (const placed_quartet &q : qs) {
    const int sa = 2 * std::min(dist[(size_t)q.a * n + u], dist[(size_t)q.a * n + v]) + 1;
    const int sb = 2 * std::min(dist[(size_t)q.b * n + u], dist[(size_t)q.b * n + v]) + 1;
    if (sa + 2 * dist[(size_t)q.b * n + q.c] < sb + 2 * dist[(size_t)q.a * n + q.c])
      sum += q.weight;
  }
  return sum;
}

/* The quartets grouped by the taxon of theirs that is added last. */
static std::vector<std::vector<placed_quartet>> group_by_last(
    int taxa, const std::vector<int> &order, const std::vector<quartet> &quartets) {
  std::vector<int> position((size_t)taxa);
  for (int i = 0; i < taxa; i++) position[(size_t)order[(size_t)i]] = i;
  std::vector<std::vector<placed_quartet>> groups((size_t)taxa);
  for (const quartet &q : quartets) {
    if (q.weight <= 0.0) continue;
    int last = q.t[0];
    for (int i = 1; i < 4; i++)
      if (position[(size_t)q.t[i]] > position[(size_t)last]) last = q.t[i];
    groups[(size_t)last].push_back(seen_from(q, last));
  }
  return groups;
}

/* The edges of t as (u, v) pairs with u < v, in the order of u and of
 * v's slot at u. */
static std::vector<int> edge_pairs(const unrooted_tree *t) {
  std::vector<int> out;
  for (int u = 0; u < t->nodes; u++)
    for (int i = 0; i < t->degree[u]; i++) {
      const int v = neighbours(t, u)[i];
      if (v > u) out.insert(out.end(), {u, v});
    }
  return out;
}

void stepwise_addition(int taxa, const std::vector<int> &order,
                       const std::vector<quartet> &quartets, int threads, unrooted_tree *out,
                       const std::atomic<bool> *cancel) {
  start_tree(taxa, order.data(), out);
  const std::vector<std::vector<placed_quartet>> groups = group_by_last(taxa, order, quartets);
  std::vector<int> dist;
  std::vector<double> agreement;
  for (int k = 3; k < taxa; k++) {
    stop_if_cancelled(cancel);
    const int x = order[(size_t)k];
    all_node_distances(out, &dist);
    const std::vector<int> edges = edge_pairs(out);
    const long count = (long)edges.size() / 2;
    agreement.resize((size_t)count);
    /* Each edge's sum by one worker, so that it does not depend on them;
     * a taxon with few quartets is not worth the threads. */
    const int workers = groups[(size_t)x].size() * (size_t)count < 100000 ? 1 : threads;
    for_each_index(count, workers, [&](int, long begin, long end) {
      for (long e = begin; e < end; e++)
        agreement[(size_t)e] = edge_agreement(out, dist, edges[(size_t)e * 2],
                                              edges[(size_t)e * 2 + 1], groups[(size_t)x]);
    });
    long best = 0;
    for (long e = 1; e < count; e++)
      if (agreement[(size_t)e] > agreement[(size_t)best]) best = e;
    insert_leaf(out, edges[(size_t)best * 2], edges[(size_t)best * 2 + 1], x);
  }
}

/* Marks with label every node of the side of v away from its neighbour
 * from; leaves get label in side. */
static void label_side(const unrooted_tree *t, int from, int v, int label, std::vector<int> *side,
                       std::vector<int> *stack) {
  stack->clear();
  stack->push_back(from);
  stack->push_back(v);
  while (!stack->empty()) {
    const int node = stack->back();
    stack->pop_back();
    const int parent = stack->back();
    stack->pop_back();
    if (node < t->taxa) (*side)[(size_t)node] = label;
    for (int i = 0; i < t->degree[node]; i++) {
      const int next = neighbours(t, node)[i];
      if (next == parent) continue;
      stack->push_back(node);
      stack->push_back(next);
    }
  }
}

internal_edge edge_at(const unrooted_tree *t, int u, int v) {
  internal_edge e{u, v, {-1, -1, -1, -1}};
  int k = 0;
  for (int i = 0; i < 3; i++)
    if (neighbours(t, u)[i] != v) e.hang[k++] = neighbours(t, u)[i];
  for (int i = 0; i < 3; i++)
    if (neighbours(t, v)[i] != u) e.hang[k++] = neighbours(t, v)[i];
  return e;
}

/* Weight of the quartets with one taxon in each subtree, by pairing:
 * [0] AB|CD, [1] AC|BD, [2] AD|BC. */
static void pairing_weights(const unrooted_tree *t, const internal_edge &e,
                            const std::vector<quartet> &quartets, std::vector<int> *side,
                            std::vector<int> *stack, double w[3]) {
  for (int k = 0; k < 4; k++) label_side(t, k < 2 ? e.u : e.v, e.hang[k], k, side, stack);
  w[0] = w[1] = w[2] = 0.0;
  for (const quartet &q : quartets) {
    const int l0 = (*side)[(size_t)q.t[0]], l1 = (*side)[(size_t)q.t[1]];
    const int l2 = (*side)[(size_t)q.t[2]], l3 = (*side)[(size_t)q.t[3]];
    if (((1 << l0) | (1 << l1) | (1 << l2) | (1 << l3)) != 15) continue;
    /* the subtree paired with A */
    const int with_a = l0 == 0 ? l1 : l1 == 0 ? l0 : l2 == 0 ? l3 : l2;
    w[with_a - 1] += q.weight;
  }
}

void interchange(unrooted_tree *t, const internal_edge &e, int pairing) {
  const int b = e.hang[1], other = e.hang[pairing + 1];
  replace_neighbour(t, e.u, b, other);
  replace_neighbour(t, other, e.v, e.u);
  replace_neighbour(t, e.v, other, b);
  replace_neighbour(t, b, e.u, e.v);
}

/* Where the pairing weights of internal edge u-v are kept: under its
 * lower node and the slot that holds the other. */
static size_t edge_key(const unrooted_tree *t, int u, int v) {
  if (v < u) std::swap(u, v);
  int slot = 0;
  while (neighbours(t, u)[slot] != v) slot++;
  return (size_t)u * 3 + (size_t)slot;
}

/* The pairing weights of the internal edges listed as (u, v) pairs, each
 * by one worker, into kept under their keys. */
static void score_edges(const unrooted_tree *t, const std::vector<int> &edges,
                        const std::vector<quartet> &quartets, int threads,
                        std::vector<double> *kept) {
  for_each_index((long)edges.size() / 2, threads, [&](int, long begin, long end) {
    std::vector<int> side((size_t)t->taxa), stack;
    for (long i = begin; i < end; i++) {
      const int u = edges[(size_t)i * 2], v = edges[(size_t)i * 2 + 1];
      pairing_weights(t, edge_at(t, u, v), quartets, &side, &stack,
                      &(*kept)[edge_key(t, u, v) * 3]);
    }
  });
}

static int internal(const unrooted_tree *t, int v) { return v >= t->taxa; }

/* The internal edges that touch u or v, each once. */
static std::vector<int> edges_around(const unrooted_tree *t, int u, int v) {
  std::vector<int> out{u, v};
  for (const int z : {u, v})
    for (int i = 0; i < 3; i++) {
      const int x = neighbours(t, z)[i];
      if (internal(t, x) && x != u && x != v) out.insert(out.end(), {z, x});
    }
  return out;
}

int improve_by_interchanges(unrooted_tree *t, const std::vector<quartet> &quartets, int threads,
                            const std::atomic<bool> *cancel) {
  double total = 0.0;
  for (const quartet &q : quartets) total += q.weight;
  const double least_gain = 1e-12 * total; /* below it, rounding, not a gain */
  /* An interchange changes the four subtrees of its own edge and of the
   * edges that touch it, and of no other: only those are scored again. */
  std::vector<double> kept((size_t)t->nodes * 9, 0.0);
  std::vector<int> all;
  for (int u = t->taxa; u < t->nodes; u++)
    for (int i = 0; i < 3; i++) {
      const int v = neighbours(t, u)[i];
      if (v > u && internal(t, v)) all.insert(all.end(), {u, v});
    }
  score_edges(t, all, quartets, threads, &kept);
  int applied = 0;
  for (;;) {
    stop_if_cancelled(cancel);
    double best_gain = least_gain;
    internal_edge best_edge{};
    int best_pairing = 0;
    for (int u = t->taxa; u < t->nodes; u++)
      for (int i = 0; i < 3; i++) {
        const int v = neighbours(t, u)[i];
        if (v < u || !internal(t, v)) continue;
        const double *const w = &kept[((size_t)u * 3 + (size_t)i) * 3];
        for (int p = 1; p < 3; p++)
          if (w[p] - w[0] > best_gain) {
            best_gain = w[p] - w[0];
            best_edge = edge_at(t, u, v);
            best_pairing = p;
          }
      }
    if (best_pairing == 0) return applied;
    interchange(t, best_edge, best_pairing);
    applied++;
    score_edges(t, edges_around(t, best_edge.u, best_edge.v), quartets, threads, &kept);
  }
}

std::vector<std::vector<uint64_t>> tree_split_sets(const unrooted_tree *t) {
  const size_t words = (size_t)(t->taxa + 63) / 64;
  std::vector<std::vector<uint64_t>> splits;
  std::vector<int> side((size_t)t->taxa), stack;
  for (int u = t->taxa; u < t->nodes; u++)
    for (int i = 0; i < 3; i++) {
      const int v = neighbours(t, u)[i];
      if (v < u || v < t->taxa) continue;
      std::fill(side.begin(), side.end(), 0);
      label_side(t, u, v, 1, &side, &stack);
      std::vector<uint64_t> set(words, 0);
      const int flip = side[0];
      for (int x = 0; x < t->taxa; x++)
        if (side[(size_t)x] != flip) set[(size_t)x / 64] |= 1ull << (x % 64);
      splits.push_back(set);
    }
  std::sort(splits.begin(), splits.end());
  return splits;
}

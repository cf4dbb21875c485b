/* Trees of many taxa from the quartets around the growing tree: each
 * taxon is placed by the quartets it forms with the taxa nearest each
 * internal node, and interchanges are scored on the quartets of the taxa
 * nearest each internal edge.  The quartets are evaluated in parallel
 * batches, each at most once. */
#include <algorithm>

#include "tree_internal.h"

/* Rounds of interchanges at most; a round applies every gainful
 * interchange whose nodes no other of the round has moved. */
enum { INTERCHANGE_ROUNDS_MAX = 100 };

/* A batch smaller than this is evaluated by one worker. */
enum { BATCH_PER_WORKER = 32 };

/* What the quartets are evaluated on, and every quartet evaluated, found
 * again by its taxa through an open-addressed table. */
struct quartet_source {
  const tree_data *d;
  const sampling_units *units;
  const quartet_scoring *how;
  const int *counts;
  int threads;
  const std::atomic<bool> *cancel; /* null: never */
  std::vector<quartet_work> work;  /* one per worker */
  std::vector<int> taxa;           /* four per quartet, increasing */
  std::vector<quartet> resolved;
  std::vector<double> sites;
  std::vector<int> slot; /* index of a quartet, -1 for none */
};

static uint64_t quartet_hash(const int *q) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 4; i++) h = (h ^ (uint64_t)q[i]) * 0xff51afd7ed558ccdull;
  return h ^ (h >> 29);
}

static void index_quartet(quartet_source *src, int i) {
  const size_t mask = src->slot.size() - 1;
  size_t at = quartet_hash(&src->taxa[(size_t)i * 4]) & mask;
  while (src->slot[at] >= 0) at = (at + 1) & mask;
  src->slot[at] = i;
}

/* The index of the quartet q (increasing taxa), added unevaluated when it
 * is new; the table doubles when half full. */
static int find_or_add(quartet_source *src, const int q[4]) {
  const int count = (int)src->resolved.size();
  if (2 * ((size_t)count + 1) > src->slot.size()) {
    src->slot.assign(std::max<size_t>(1024, src->slot.size() * 2), -1);
    for (int i = 0; i < count; i++) index_quartet(src, i);
  }
  const size_t mask = src->slot.size() - 1;
  size_t at = quartet_hash(q) & mask;
  for (; src->slot[at] >= 0; at = (at + 1) & mask) {
    const int *const t = &src->taxa[(size_t)src->slot[at] * 4];
    if (t[0] == q[0] && t[1] == q[1] && t[2] == q[2] && t[3] == q[3]) return src->slot[at];
  }
  src->slot[at] = count;
  src->taxa.insert(src->taxa.end(), q, q + 4);
  src->resolved.push_back(quartet());
  src->sites.push_back(0.0);
  return count;
}

static void make_source(const tree_data *d, const sampling_units *units, const quartet_scoring *how,
                        const int *counts, int threads, const std::atomic<bool> *cancel,
                        quartet_source *src) {
  src->d = d;
  src->units = units;
  src->how = how;
  src->counts = counts;
  src->threads = threads;
  src->cancel = cancel;
  src->work.resize((size_t)threads);
  for (quartet_work &w : src->work) make_quartet_work(d->table.patterns, &w);
}

/* The quartets of want (four taxa each, in any order) resolved, as
 * indices into src->resolved: those not seen before are evaluated, shared
 * among the workers. */
static void resolve_all(quartet_source *src, const std::vector<int> &want, std::vector<int> *index) {
  const int first_new = (int)src->resolved.size();
  index->resize(want.size() / 4);
  for (size_t i = 0; i < index->size(); i++) {
    int q[4];
    std::copy(&want[i * 4], &want[i * 4] + 4, q);
    std::sort(q, q + 4);
    (*index)[i] = find_or_add(src, q);
  }
  const long fresh = (long)src->resolved.size() - first_new;
  const int workers = fresh < 2 * BATCH_PER_WORKER ? 1 : src->threads;
  for_each_index(fresh, workers, [&](int worker, long begin, long end) {
    quartet_work *const w = &src->work[(size_t)worker];
    for (long i = first_new + begin; i < first_new + end; i++) {
      stop_if_cancelled(src->cancel);
      const int *const q = &src->taxa[(size_t)i * 4];
      quartet_scores qs;
      evaluate_quartet(&src->d->table, &src->d->groups, src->counts, src->units, q, src->how, w,
                       &qs);
      src->resolved[(size_t)i] = resolve_quartet(q, qs.score, qs.se, src->how);
      src->sites[(size_t)i] = qs.sites;
    }
  });
}

/* The taxon paired with x in the resolved quartet q. */
static int partner_of(const quartet &q, int x) {
  int at = 0;
  while (q.t[at] != x) at++;
  return q.t[at ^ 1];
}

/* Per side of each node (node * 3 + slot) up to per leaves of that side,
 * those nearest the node, nearest first, equals by taxon; -1 past a
 * side's leaves. */
struct nearest_leaves {
  int per;
  std::vector<int> leaf, dist;
};

static const int *side_leaves(const nearest_leaves *n, int v, int slot) {
  return &n->leaf[((size_t)v * 3 + (size_t)slot) * (size_t)n->per];
}

static int slot_of(const unrooted_tree *t, int v, int neighbour) {
  int i = 0;
  while (t->adj[(size_t)v * 3 + (size_t)i] != neighbour) i++;
  return i;
}

/* The side of v through its neighbour at slot out of the nearest leaves of
 * the sides of that neighbour away from v, one edge further. */
static void merge_sides(const unrooted_tree *t, int v, int slot, nearest_leaves *n) {
  const int w = t->adj[(size_t)v * 3 + (size_t)slot], per = n->per;
  int *const leaf = &n->leaf[((size_t)v * 3 + (size_t)slot) * (size_t)per];
  int *const dist = &n->dist[((size_t)v * 3 + (size_t)slot) * (size_t)per];
  if (w < t->taxa) {
    leaf[0] = w;
    dist[0] = 1;
    for (int j = 1; j < per; j++) leaf[j] = -1;
    return;
  }
  int kept = 0;
  for (int i = 0; i < 3; i++) {
    const int x = t->adj[(size_t)w * 3 + (size_t)i];
    if (x == v) continue;
    const size_t from = ((size_t)w * 3 + (size_t)i) * (size_t)per;
    for (int j = 0; j < per && n->leaf[from + (size_t)j] >= 0; j++) {
      const int l = n->leaf[from + (size_t)j], d = n->dist[from + (size_t)j] + 1;
      int at = kept;
      while (at > 0 && (dist[at - 1] > d || (dist[at - 1] == d && leaf[at - 1] > l))) at--;
      if (at >= per) continue;
      for (int k = std::min(kept, per - 1); k > at; k--) {
        leaf[k] = leaf[k - 1];
        dist[k] = dist[k - 1];
      }
      leaf[at] = l;
      dist[at] = d;
      kept = std::min(kept + 1, per);
    }
  }
  for (int j = kept; j < per; j++) leaf[j] = -1;
}

/* The placed part of t in depth-first order from its first internal node,
 * with each node's parent (-1 at that root). */
static void walk(const unrooted_tree *t, std::vector<int> *order, std::vector<int> *parent) {
  order->clear();
  parent->assign((size_t)t->nodes, -1);
  std::vector<int> stack{t->taxa};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    order->push_back(v);
    for (int i = t->degree[v] - 1; i >= 0; i--) {
      const int w = t->adj[(size_t)v * 3 + (size_t)i];
      if (w == (*parent)[(size_t)v]) continue;
      (*parent)[(size_t)w] = v;
      stack.push_back(w);
    }
  }
}

/* Every side of every internal node: those away from the root first,
 * leaves up, then those towards it, root down. */
static void find_nearest(const unrooted_tree *t, const std::vector<int> &order,
                         const std::vector<int> &parent, int per, nearest_leaves *n) {
  n->per = per;
  n->leaf.assign((size_t)t->nodes * 3 * (size_t)per, -1);
  n->dist.assign((size_t)t->nodes * 3 * (size_t)per, 0);
  for (size_t k = order.size(); k-- > 1;) {
    const int v = order[k], p = parent[(size_t)v];
    merge_sides(t, p, slot_of(t, p, v), n);
  }
  for (const int v : order)
    if (v >= t->taxa && parent[(size_t)v] >= 0) merge_sides(t, v, slot_of(t, v, parent[(size_t)v]), n);
}

/* Adds taxon x to t on the edge that agrees with the most weight of the
 * quartets x forms with the nearest leaves of the three sides of every
 * internal node: such a quartet, x with the leaf of side i, counts for
 * every edge of side i.  Edge p-c gets the weight of the sides towards it
 * of the nodes below c (down) and of the others (above). */
static void place_taxon(quartet_source *src, unrooted_tree *t, int x) {
  std::vector<int> order, parent;
  walk(t, &order, &parent);
  nearest_leaves n;
  find_nearest(t, order, parent, TREE_NEAREST_AT_NODE, &n);
  std::vector<int> want, node_of;
  for (const int v : order) {
    if (v < t->taxa) continue;
    const int *const a = side_leaves(&n, v, 0), *const b = side_leaves(&n, v, 1),
                     *const c = side_leaves(&n, v, 2);
    for (int i = 0; i < n.per && a[i] >= 0; i++)
      for (int j = 0; j < n.per && b[j] >= 0; j++)
        for (int k = 0; k < n.per && c[k] >= 0; k++) {
          want.insert(want.end(), {x, a[i], b[j], c[k]});
          node_of.push_back(v);
        }
  }
  std::vector<int> index;
  resolve_all(src, want, &index);
  std::vector<double> side_weight((size_t)t->nodes * 3, 0.0);
  for (size_t i = 0; i < index.size(); i++) {
    const quartet &q = src->resolved[(size_t)index[i]];
    const int partner = partner_of(q, x);
    const int v = node_of[i];
    for (int s = 0; s < 3; s++)
      if (want[i * 4 + 1 + (size_t)s] == partner) side_weight[(size_t)v * 3 + (size_t)s] += q.weight;
  }
  std::vector<double> down((size_t)t->nodes, 0.0), above((size_t)t->nodes, 0.0);
  for (size_t k = order.size(); k-- > 1;) {
    const int v = order[k], p = parent[(size_t)v];
    if (v >= t->taxa) down[(size_t)v] += side_weight[(size_t)v * 3 + (size_t)slot_of(t, v, p)];
    down[(size_t)p] += down[(size_t)v];
  }
  int best_p = -1, best_c = -1;
  double best = -1.0;
  for (const int c : order) {
    const int p = parent[(size_t)c];
    if (p < 0) continue;
    double sum = above[(size_t)p] + side_weight[(size_t)p * 3 + (size_t)slot_of(t, p, c)];
    for (int i = 0; i < 3; i++) {
      const int s = t->adj[(size_t)p * 3 + (size_t)i];
      if (s != c && s != parent[(size_t)p]) sum += down[(size_t)s];
    }
    above[(size_t)c] = sum;
    if (down[(size_t)c] + sum > best) {
      best = down[(size_t)c] + sum;
      best_p = p;
      best_c = c;
    }
  }
  insert_leaf(t, best_p, best_c, x);
}

/* One round of interchanges: every internal edge scored on the quartets
 * of the nearest leaves of its four sides, then the gainful ones applied,
 * the largest gain first, each where no interchange of the round has
 * moved its nodes.  Returns how many were applied. */
static int interchange_round(quartet_source *src, unrooted_tree *t) {
  std::vector<int> order, parent;
  walk(t, &order, &parent);
  nearest_leaves n;
  find_nearest(t, order, parent, TREE_NEAREST_AT_EDGE, &n);
  std::vector<internal_edge> edges;
  std::vector<int> want, first;
  for (int u = t->taxa; u < t->nodes; u++)
    for (int i = 0; i < 3; i++) {
      const int v = t->adj[(size_t)u * 3 + (size_t)i];
      if (v < u || v < t->taxa) continue;
      const internal_edge e = edge_at(t, u, v);
      const int *side[4];
      for (int k = 0; k < 4; k++) {
        const int at = k < 2 ? u : v;
        side[k] = side_leaves(&n, at, slot_of(t, at, e.hang[k]));
      }
      first.push_back((int)want.size() / 4);
      for (int a = 0; a < n.per && side[0][a] >= 0; a++)
        for (int b = 0; b < n.per && side[1][b] >= 0; b++)
          for (int c = 0; c < n.per && side[2][c] >= 0; c++)
            for (int d = 0; d < n.per && side[3][d] >= 0; d++)
              want.insert(want.end(), {side[0][a], side[1][b], side[2][c], side[3][d]});
      edges.push_back(e);
    }
  first.push_back((int)want.size() / 4);
  std::vector<int> index;
  resolve_all(src, want, &index);
  struct gain {
    double by;
    int edge, pairing;
  };
  std::vector<gain> gains;
  for (size_t e = 0; e < edges.size(); e++) {
    double w[3] = {0.0, 0.0, 0.0};
    for (int i = first[e]; i < first[e + 1]; i++) {
      const quartet &q = src->resolved[(size_t)index[(size_t)i]];
      const int partner = partner_of(q, want[(size_t)i * 4]);
      for (int s = 0; s < 3; s++)
        if (want[(size_t)i * 4 + 1 + (size_t)s] == partner) w[s] += q.weight;
    }
    const double least = 1e-12 * (w[0] + w[1] + w[2]); /* below it, rounding */
    const int p = w[2] > w[1] ? 2 : 1;
    if (w[p] - w[0] > least) gains.push_back({w[p] - w[0], (int)e, p});
  }
  std::stable_sort(gains.begin(), gains.end(),
                   [](const gain &a, const gain &b) { return a.by > b.by; });
  std::vector<char> moved((size_t)t->nodes, 0);
  int applied = 0;
  for (const gain &g : gains) {
    const internal_edge &e = edges[(size_t)g.edge];
    if (moved[(size_t)e.u] || moved[(size_t)e.v]) continue;
    interchange(t, e, g.pairing);
    for (const int v : {e.u, e.v, e.hang[1], e.hang[g.pairing + 1]}) moved[(size_t)v] = 1;
    applied++;
  }
  return applied;
}

/* Interchange rounds while one applies any, up to the most. */
static int interchange_rounds(quartet_source *src, unrooted_tree *t) {
  int applied = 0;
  for (int round = 0; round < INTERCHANGE_ROUNDS_MAX; round++) {
    stop_if_cancelled(src->cancel);
    const int now = interchange_round(src, t);
    if (now == 0) break;
    applied += now;
  }
  return applied;
}

/* The search's tree was moved where the quartets were evaluated around
 * the grown tree: its own neighbourhood is evaluated (and its
 * interchanges applied) before the two trees are weighed on every
 * quartet, and the heavier kept. */
static void check_search(quartet_source *src, const unrooted_tree *grown, search_outcome *out,
                         local_check *check) {
  const long before = (long)src->resolved.size();
  unrooted_tree searched = out->tree;
  interchange_rounds(src, &searched);
  check->evaluated = (long)src->resolved.size() - before;
  const double w_grown = agreeing_weight(grown, src->resolved);
  const double w_searched = agreeing_weight(&searched, src->resolved);
  check->kept_search = w_searched > w_grown;
  const std::vector<std::vector<uint64_t>> a = tree_split_sets(grown), b = tree_split_sets(&searched);
  std::vector<std::vector<uint64_t>> common;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
  out->tree = check->kept_search ? searched : *grown;
  out->objective = std::max(w_grown, w_searched);
  out->alternative = std::min(w_grown, w_searched);
  out->alternative_start = check->kept_search ? -3 : -4;
  out->alternative_distance = (int)(a.size() + b.size() - 2 * common.size());
  if (out->alternative_distance == 0) out->alternative_start = -2;
}

int local_assembly(const tree_data *d, const sampling_units *units, const quartet_scoring *how,
                   const int *counts, uint64_t seed, int starts, int threads,
                   const std::atomic<bool> *cancel, search_outcome *out, local_check *check,
                   std::vector<quartet> *quartets, std::vector<double> *sites) {
  const int leaves = tree_leaves(d);
  const std::vector<int> order = addition_order(leaves, seed);
  quartet_source src;
  make_source(d, units, how, counts, threads, cancel, &src);
  unrooted_tree grown;
  start_tree(leaves, order.data(), &grown);
  for (int k = 3; k < leaves; k++) {
    stop_if_cancelled(cancel);
    place_taxon(&src, &grown, order[(size_t)k]);
  }
  const int applied = interchange_rounds(&src, &grown);
  search_tree(leaves, seed, starts, src.resolved, &grown, threads, out);
  check->evaluated = -1;
  check->kept_search = 0;
  if (tree_split_sets(&out->tree) != tree_split_sets(&grown)) check_search(&src, &grown, out, check);
  *quartets = std::move(src.resolved);
  *sites = std::move(src.sites);
  return applied;
}

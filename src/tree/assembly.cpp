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

// Each end takes its next unused slot, so neither may already have its three neighbours.
static void link(unrooted_tree *t, int u, int v) {
  neighbours(t, u)[t->degree[u]++] = v;
  neighbours(t, v)[t->degree[v]++] = u;
}

// The new neighbour takes the old one's slot and the degree stays as it was. Only v's side of the
// edge changes; the caller must change the other end to match.
static void replace_neighbour(unrooted_tree *t, int v, int from, int to) {
  int *n = neighbours(t, v);
  for (int i = 0; i < t->degree[v]; i++)
    if (n[i] == from) n[i] = to;
}

/* Distances in edges from node source to every node, into dist. */
static void node_distances(const unrooted_tree *t, int source, int *dist, std::vector<int> *queue) {
  // A distance of -1 marks a node not yet reached, which keeps the breadth-first walk from going
  // back.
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
  // The rows of taxa not yet in the tree stay at -1 throughout, and so do their columns.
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

// With one internal edge between the pairs, d(a,b) + d(c,e) is 2 + 2 = 4 and both other sums are 3
// + 3 = 6. A quartet of the wrong pairing ties with one of the others or exceeds it, so the
// comparisons must be strict.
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
  // Swapping places from the last one down keeps the array a permutation at every step.
  for (int i = taxa - 1; i > 0; i--)
    std::swap(order[(size_t)i], order[draw_index(&gen, (uint64_t)i + 1)]);
  return order;
}

static void empty_tree(int taxa, unrooted_tree *t) {
  t->taxa = taxa;
  t->nodes = taxa;
  // A binary tree of n leaves has n - 2 internal nodes, so 2n - 2 in all: 8 for 5 taxa. Internal
  // nodes are numbered from taxa upwards as they are made, and the arrays never need to grow.
  t->adj.assign((size_t)(2 * taxa - 2) * 3, -1);
  t->degree.assign((size_t)(2 * taxa - 2), 0);
}

void start_tree(int taxa, const int first[3], unrooted_tree *out) {
  empty_tree(taxa, out);
  const int centre = out->nodes++;
  for (int i = 0; i < 3; i++) link(out, centre, first[i]);
}

// u and v must be neighbours and x not yet in the tree. Both ends are redirected to s in their old
// slots, so their degrees hold; s gets u and v directly, and link then fills its third slot and
// the leaf's only one.
void insert_leaf(unrooted_tree *t, int u, int v, int x) {
  const int s = t->nodes++;
  replace_neighbour(t, u, v, s);
  replace_neighbour(t, v, u, s);
  neighbours(t, s)[0] = u;
  neighbours(t, s)[1] = v;
  t->degree[s] = 2;
  link(t, s, x);
}

placed_quartet seen_from(const quartet &q, int x) {
  int at = 0;
  while (q.t[at] != x) at++;
  // Flipping the low bit pairs place 0 with 1 and 2 with 3. For x at place 2 the partner is t[3]
  // and the other pair starts at 0. x must be one of the four taxa, as nothing else ends the
  // search above.
  const int partner = q.t[at ^ 1];
  const int other = at < 2 ? 2 : 0;
  return {partner, q.t[other], q.t[other + 1], q.weight};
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
    // When this taxon's turn comes the other three are already in the tree, so each quartet counts
    // in exactly one step of the addition.
    groups[(size_t)last].push_back(seen_from(q, last));
  }
  return groups;
}

void make_rooted_view(const unrooted_tree *t, int root, rooted_view *v) {
  const size_t n = (size_t)t->nodes;
  v->root = root;
  v->parent.assign(n, -1);
  v->child.assign(2 * n, -1);
  v->depth.assign(n, 0);
  v->tin.assign(n, -1);
  v->tout.assign(n, -1);
  v->euler_first.assign(n, -1);
  v->at.clear();
  std::vector<int> tour{root};
  v->tin[(size_t)root] = 0;
  v->euler_first[(size_t)root] = 0;
  v->at.push_back(root);
  /* (node, next slot of it to follow) */
  std::vector<std::pair<int, int>> stack{{root, 0}};
  // The depth-first walk keeps its own stack, so a long chain of nodes cannot exhaust the call
  // stack. The tour records a node on entry and again after each child, which gives 2 * placed - 1
  // entries.
  while (!stack.empty()) {
    const int u = stack.back().first, slot = stack.back().second;
    if (slot < t->degree[u]) {
      stack.back().second++;
      const int w = neighbours(t, u)[slot];
      if (w == v->parent[(size_t)u]) continue;
      v->parent[(size_t)w] = u;
      v->depth[(size_t)w] = v->depth[(size_t)u] + 1;
      // The first child found goes to the even slot, the second to the odd one. The root, being a
      // leaf, has one child.
      v->child[(size_t)u * 2 + (v->child[(size_t)u * 2] < 0 ? 0 : 1)] = w;
      v->tin[(size_t)w] = (int)v->at.size();
      v->at.push_back(w);
      v->euler_first[(size_t)w] = (int)tour.size();
      tour.push_back(w);
      stack.push_back({w, 0});
      continue;
    }
    // The last position handed out so far belongs to this subtree, so tout is inclusive.
    v->tout[(size_t)u] = (int)v->at.size() - 1;
    stack.pop_back();
    if (!stack.empty()) tour.push_back(stack.back().first);
  }
  v->placed = (int)v->at.size();
  /* The shallowest node of every run of 2^level places of the tour. */
  size_t levels = 1;
  while (((size_t)2 << (levels - 1)) <= tour.size()) levels++;
  v->euler_min.resize(levels);
  v->euler_min[0] = tour;
  for (size_t level = 1; level < levels; level++) {
    // A run is made of two halves from the level below. A tour of 7 places has 7 - 4 + 1 = 4 runs
    // of length 4.
    const size_t half = (size_t)1 << (level - 1), runs = tour.size() - 2 * half + 1;
    const std::vector<int> &below = v->euler_min[level - 1];
    std::vector<int> &here = v->euler_min[level];
    here.resize(runs);
    for (size_t i = 0; i < runs; i++) {
      const int x = below[i], y = below[i + half];
      here[i] = v->depth[(size_t)x] <= v->depth[(size_t)y] ? x : y;
    }
  }
}

// Both nodes must be in the tree. The shallowest node of the tour between their first places is
// the ancestor, and two overlapping runs cover that stretch: for places 1 to 5 the level is 2, and
// the runs are 1 to 4 and 2 to 5. Overlap does no harm to a minimum.
int lowest_common_ancestor(const rooted_view *v, int a, int b) {
  int l = v->euler_first[(size_t)a], r = v->euler_first[(size_t)b];
  if (l > r) std::swap(l, r);
  int level = 0;
  while ((2 << level) <= r - l + 1) level++;
  const int x = v->euler_min[(size_t)level][(size_t)l];
  const int y = v->euler_min[(size_t)level][(size_t)(r - (1 << level) + 1)];
  return v->depth[(size_t)x] <= v->depth[(size_t)y] ? x : y;
}

int median_node(const rooted_view *v, int a, int b, int c) {
  const int ab = lowest_common_ancestor(v, a, b), ac = lowest_common_ancestor(v, a, c);
  const int bc = lowest_common_ancestor(v, b, c);
  const int *const depth = v->depth.data();
  /* Two of the three are the same node, the third is the median below it
   * (or the same). */
  const int deeper = depth[ab] >= depth[ac] ? ab : ac;
  // Where ab and ac differ, bc is the shallower of them; where they agree, bc may lie deeper. The
  // deepest of the three is the answer in both cases.
  return depth[bc] > depth[deeper] ? bc : deeper;
}

// Each quartet costs two or three updates however many edges it covers. The entry past the last
// position is needed because tout + 1 can equal placed.
void add_agreement(const rooted_view *v, int m, int a, double weight, double *diff) {
  const int *const tin = v->tin.data(), *const tout = v->tout.data();
  if (tin[a] < tin[m] || tin[a] > tout[m]) {
    /* a is above m: every edge but those under m. */
    diff[0] += weight;
    // The edge from m up to its parent leads towards a, so the gap starts one after tin[m]. With
    // tin 3, tout 6 and 8 nodes, positions 0 to 3 and 7 get the weight.
    diff[tin[m] + 1] -= weight;
    diff[tout[m] + 1] += weight;
    return;
  }
  /* The edges under m's child towards a. */
  const int first = v->child[(size_t)m * 2];
  // a lies below m here, so if it is not in the first child's interval it must be in the second's.
  const int towards =
      tin[first] <= tin[a] && tin[a] <= tout[first] ? first : v->child[(size_t)m * 2 + 1];
  diff[tin[towards]] += weight;
  diff[tout[towards] + 1] -= weight;
}

void sum_agreement(const rooted_view *v, const std::vector<double> &diff,
                   std::vector<double> *value) {
  // Nodes outside the tree keep 0. The root gets a sum too, but it has no edge above it.
  value->assign(v->parent.size(), 0.0);
  double running = 0.0;
  for (int pos = 0; pos < v->placed; pos++) {
    running += diff[(size_t)pos];
    (*value)[(size_t)v->at[(size_t)pos]] = running;
  }
}

void place_values(const rooted_view *v, const std::vector<placed_quartet> &qs,
                  std::vector<double> *diff, std::vector<double> *value) {
  diff->assign((size_t)v->placed + 1, 0.0);
  for (const placed_quartet &q : qs)
    add_agreement(v, median_node(v, q.a, q.b, q.c), q.a, q.weight, diff->data());
  sum_agreement(v, *diff, value);
}

// Needs at least three taxa, and order must hold each taxon once, since the groups are built from
// its positions.
void stepwise_addition(int taxa, const std::vector<int> &order,
                       const std::vector<quartet> &quartets, unrooted_tree *out) {
  start_tree(taxa, order.data(), out);
  const std::vector<std::vector<placed_quartet>> groups = group_by_last(taxa, order, quartets);
  rooted_view v;
  std::vector<double> diff, value;
  for (int k = 3; k < taxa; k++) {
    const int x = order[(size_t)k];
    // Every insertion changes positions and depths, so the view is rebuilt at each step. The first
    // taxon of the order is in the starting star and stays a leaf, which makes it a valid root
    // throughout.
    make_rooted_view(out, order[0], &v);
    place_values(&v, groups[(size_t)x], &diff, &value);
    int best = -1;
    // Position 0 is the root, which has no edge above it to split.
    for (int pos = 1; pos < v.placed; pos++) {
      const int w = v.at[(size_t)pos];
      if (best < 0 || value[(size_t)w] > value[(size_t)best] ||
          (value[(size_t)w] == value[(size_t)best] && w < best))
        best = w;
    }
    insert_leaf(out, best, v.parent[(size_t)best], x);
  }
}

// The edge v-w must lie outside the moved subtree, or the tree would fall into two pieces. The
// slot of keep is never touched, so the subtree travels whole.
void move_subtree(unrooted_tree *t, int attach, int keep, int v, int w) {
  int *const n = neighbours(t, attach);
  int slot[2], k = 0;
  for (int i = 0; i < 3; i++)
    if (n[i] != keep) slot[k++] = i;
  // The old neighbours are joined before v-w is opened, while attach's slots still name them;
  // those slots are overwritten last.
  replace_neighbour(t, n[slot[0]], attach, n[slot[1]]);
  replace_neighbour(t, n[slot[1]], attach, n[slot[0]]);
  replace_neighbour(t, v, w, attach);
  replace_neighbour(t, w, v, attach);
  n[slot[0]] = v;
  n[slot[1]] = w;
}

/* Marks with label every node of the side of v away from its neighbour
 * from; leaves get label in side. */
static void label_side(const unrooted_tree *t, int from, int v, int label, std::vector<int> *side,
                       std::vector<int> *stack) {
  stack->clear();
  // Entries go on in pairs, parent first, so that the node comes off before its parent.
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

// Both ends must be internal nodes. The hanging subtrees come in slot order, so A and B, or C and
// D, may trade names after the tree is edited.
internal_edge edge_at(const unrooted_tree *t, int u, int v) {
  internal_edge e{u, v, {-1, -1, -1, -1}};
  int k = 0;
  for (int i = 0; i < 3; i++)
    if (neighbours(t, u)[i] != v) e.hang[k++] = neighbours(t, u)[i];
  for (int i = 0; i < 3; i++)
    if (neighbours(t, v)[i] != u) e.hang[k++] = neighbours(t, v)[i];
  return e;
}

// Pairing 1 turns AB|CD into AC|BD, and pairing 2 into AD|CB. Each moved subtree takes the slot
// the other left. Afterwards e still describes the old arrangement, so call edge_at again before
// another exchange on this edge.
void interchange(unrooted_tree *t, const internal_edge &e, int pairing) {
  const int b = e.hang[1], other = e.hang[pairing + 1];
  replace_neighbour(t, e.u, b, other);
  replace_neighbour(t, other, e.v, e.u);
  replace_neighbour(t, e.v, other, b);
  replace_neighbour(t, b, e.u, e.v);
}

std::vector<std::vector<uint64_t>> tree_split_sets(const unrooted_tree *t) {
  const size_t words = (size_t)(t->taxa + 63) / 64;
  std::vector<std::vector<uint64_t>> splits;
  std::vector<int> side((size_t)t->taxa), stack;
  for (int u = t->taxa; u < t->nodes; u++)
    for (int i = 0; i < 3; i++) {
      const int v = neighbours(t, u)[i];
      // Each internal edge is taken once, from its lower-numbered end; edges to leaves give only
      // trivial splits.
      if (v < u || v < t->taxa) continue;
      std::fill(side.begin(), side.end(), 0);
      label_side(t, u, v, 1, &side, &stack);
      std::vector<uint64_t> set(words, 0);
      // Comparing with taxon 0's label gives the same set whichever end was labelled. Of 5 taxa
      // with 0 and 1 on the labelled side, bits 2, 3 and 4 are set.
      const int flip = side[0];
      for (int x = 0; x < t->taxa; x++)
        if (side[(size_t)x] != flip) set[(size_t)x / 64] |= 1ull << (x % 64);
      splits.push_back(set);
    }
  // Sorting removes the effect of node numbering, so trees over the same taxa with equal splits
  // give equal lists.
  std::sort(splits.begin(), splits.end());
  return splits;
}

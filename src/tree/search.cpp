/* The search for the heaviest tree: every start adds the taxa in its own
 * order and then moves subtrees while a move gains.  Moving subtree S
 * changes only the quartets with one taxon in S: those with none or with
 * two or more keep their topology wherever S goes.  So a move's gain is
 * the placement of S's taxon in each such quartet, as in the addition. */
#include "search.h"

#include <algorithm>

#include "resample.h"
#include "workers.h"

/* Random streams of the starts after the first. */
static const uint64_t START_STREAM = 0x7374617274ull;

/* Passes over every subtree at most; a pass that moves nothing ends the
 * search sooner. */
enum { MOVE_PASSES_MAX = 100 };

std::vector<int> start_order(int taxa, uint64_t seed, int start) {
  return addition_order(
      taxa, start == 0 ? seed : resample_stream_seed(seed, START_STREAM + (uint64_t)start));
}

/* The quartets of positive weight that hold each taxon, as indices. */
struct move_index {
  const std::vector<quartet> *quartets;
  std::vector<int> first, member;
};

static void make_move_index(int taxa, const std::vector<quartet> &quartets, move_index *ix) {
  ix->quartets = &quartets;
  ix->first.assign((size_t)taxa + 1, 0);
  for (const quartet &q : quartets)
    if (q.weight > 0.0)
      for (int k = 0; k < 4; k++) ix->first[(size_t)q.t[k] + 1]++;
  for (int x = 0; x < taxa; x++) ix->first[(size_t)x + 1] += ix->first[(size_t)x];
  std::vector<int> next(ix->first.begin(), ix->first.end() - 1);
  ix->member.assign((size_t)ix->first[(size_t)taxa], 0);
  for (size_t i = 0; i < quartets.size(); i++)
    if (quartets[i].weight > 0.0)
      for (int k = 0; k < 4; k++) ix->member[(size_t)next[(size_t)quartets[i].t[k]]++] = (int)i;
}

/* The subtree off attach through its neighbour keep, onto the edge from
 * node v up to its parent w, and what that gains. */
struct subtree_move {
  int attach, keep, v, w;
  double gain;
};

/* A quartet whose taxon at position at is the one in the moved subtree. */
struct moved_quartet {
  int quartet, at;
};

/* The tree as the moves read it, rooted at taxon 0, and, per quartet, the
 * node where the paths of each three of its taxa meet (median[4 q + k]
 * for those without q.t[k]), computed for the tree's version stamp[q]. */
struct move_scratch {
  rooted_view view;
  int version;
  std::vector<int> moved_leaves, other_leaves; /* of the moved subtree and of the rest */
  std::vector<char> is_few;                    /* per taxon, 1 on the side of fewer */
  std::vector<moved_quartet> seen;
  std::vector<double> diff, value;
  std::vector<int> median, stamp;
};

static void refresh(const unrooted_tree *t, move_scratch *m) {
  make_rooted_view(t, 0, &m->view);
  m->version++;
}

/* The medians of quartet q's four triples on the current tree. */
static const int *medians_of(const quartet &q, int index, move_scratch *m) {
  int *const out = &m->median[(size_t)index * 4];
  if (m->stamp[(size_t)index] == m->version) return out;
  const rooted_view *const v = &m->view;
  const int *const depth = v->depth.data();
  int l[4][4];
  for (int i = 0; i < 4; i++)
    for (int j = i + 1; j < 4; j++) l[i][j] = l[j][i] = lowest_common_ancestor(v, q.t[i], q.t[j]);
  for (int k = 0; k < 4; k++) {
    int trio[3], n = 0;
    for (int i = 0; i < 4; i++)
      if (i != k) trio[n++] = i;
    const int x = l[trio[0]][trio[1]], y = l[trio[0]][trio[2]], z = l[trio[1]][trio[2]];
    const int deeper = depth[x] >= depth[y] ? x : y;
    out[k] = depth[z] > depth[deeper] ? z : deeper;
  }
  m->stamp[(size_t)index] = m->version;
  return out;
}

/* The quartets of the taxa xs that hold exactly count of them, each once
 * (from its first taxon among them), with the position of the one that
 * is in the moved subtree: the one of xs when count is 1, the one not of
 * xs when it is 3. */
static void visit_quartets(const move_index *ix, const std::vector<int> &xs, int count,
                           const std::vector<char> &is_x, move_scratch *m) {
  for (const int x : xs)
    for (int i = ix->first[(size_t)x]; i < ix->first[(size_t)x + 1]; i++) {
      const int index = ix->member[(size_t)i];
      const quartet &q = (*ix->quartets)[(size_t)index];
      int in = 0, first = -1, at_in = 0, at_out = 0;
      for (int k = 0; k < 4; k++)
        if (is_x[(size_t)q.t[k]]) {
          in++;
          at_in = k;
          if (first < 0) first = q.t[k];
        } else {
          at_out = k;
        }
      if (in == count && first == x) m->seen.push_back({index, count == 1 ? at_in : at_out});
    }
}

/* The quartets with exactly one taxon in the subtree S, which is the
 * preorder positions lo .. hi when inside, the others when not, found
 * from the side of fewer taxa: when that is S, its taxa's quartets with
 * no other of S; when it is the rest, its taxa's quartets with one of S.
 * (Looking the quartets up by their taxa took longer on every size
 * measured, the table being far larger than the caches.) */
static void quartets_with_one_in(const unrooted_tree *t, const move_index *ix, int lo, int hi,
                                 bool inside, move_scratch *m) {
  const rooted_view *const v = &m->view;
  std::vector<int> &s = m->moved_leaves, &rest = m->other_leaves;
  s.clear();
  rest.clear();
  for (int pos = 0; pos < v->placed; pos++) {
    const int x = v->at[(size_t)pos];
    if (x < t->taxa) ((pos >= lo && pos <= hi) == inside ? s : rest).push_back(x);
  }
  const bool from_s = s.size() <= rest.size();
  const std::vector<int> &few = from_s ? s : rest;
  m->is_few.assign((size_t)t->taxa, 0);
  for (const int x : few) m->is_few[(size_t)x] = 1;
  m->seen.clear();
  visit_quartets(ix, few, from_s ? 1 : 3, m->is_few, m);
}

/* The weight that agrees with the moved subtree on each edge, from the
 * quartets seen. */
static void move_values(const move_index *ix, move_scratch *m) {
  const rooted_view *const v = &m->view;
  m->diff.assign((size_t)v->placed + 1, 0.0);
  for (const moved_quartet &s : m->seen) {
    const quartet &q = (*ix->quartets)[(size_t)s.quartet];
    const int median = medians_of(q, s.quartet, m)[s.at];
    add_agreement(v, median, q.t[s.at ^ 1], q.weight, m->diff.data());
  }
  sum_agreement(v, m->diff, &m->value);
}

/* The best place for the subtree below node c (below) or for the rest of
 * the tree seen from c, which then stays with c's subtree (!below); false
 * when that side cannot move. */
static bool best_move(const unrooted_tree *t, const move_index *ix, int c, bool below,
                      move_scratch *m, subtree_move *out) {
  const rooted_view *const v = &m->view;
  const int p = v->parent[(size_t)c];
  if (p < 0) return false;
  int attach, keep, now;
  if (below) {
    if (p == v->root) return false;
    attach = p;
    keep = c;
    now = p;
  } else {
    const int c0 = v->child[(size_t)c * 2], c1 = v->child[(size_t)c * 2 + 1];
    if (c < t->taxa || (c0 < t->taxa && c1 < t->taxa)) return false;
    attach = c;
    keep = p;
    now = c0;
  }
  const int lo = v->tin[(size_t)c], hi = v->tout[(size_t)c];
  quartets_with_one_in(t, ix, lo, hi, below, m);
  move_values(ix, m);
  const std::vector<double> &value = m->value;
  int best = -1;
  /* The rest of the tree's edges, less the two that meet at attach. */
  for (int pos = below ? 1 : lo + 1; pos <= (below ? v->placed - 1 : hi); pos++) {
    if (below && pos == lo) {
      pos = hi;
      continue;
    }
    const int w = v->at[(size_t)pos];
    if (w == attach || v->parent[(size_t)w] == attach) continue;
    if (best < 0 || value[(size_t)w] > value[(size_t)best] ||
        (value[(size_t)w] == value[(size_t)best] && w < best))
      best = w;
  }
  if (best < 0) return false;
  *out = {attach, keep, best, v->parent[(size_t)best], value[(size_t)best] - value[(size_t)now]};
  return true;
}

/* Moves subtrees (both sides of every edge in turn) to the edge of the
 * rest that agrees with the most quartet weight, while one gains more than
 * least; returns the moves applied.  alternative gets the best move of
 * the last pass when that pass moved nothing (attach -1 otherwise). */
static int improve(unrooted_tree *t, const move_index *ix, double least,
                   subtree_move *alternative) {
  move_scratch m;
  m.version = 0;
  m.median.assign(ix->quartets->size() * 4, 0);
  m.stamp.assign(ix->quartets->size(), 0);
  int moves = 0;
  alternative->attach = -1;
  for (int pass = 0; pass < MOVE_PASSES_MAX; pass++) {
    subtree_move best_left{-1, -1, -1, -1, 0.0};
    int moved = 0;
    refresh(t, &m);
    for (int c = 0; c < t->nodes; c++)
      for (const bool below : {true, false}) {
        subtree_move mv;
        if (!best_move(t, ix, c, below, &m, &mv)) continue;
        if (mv.gain > least) {
          move_subtree(t, mv.attach, mv.keep, mv.v, mv.w);
          refresh(t, &m);
          moved++;
        } else if (best_left.attach < 0 || mv.gain > best_left.gain) {
          best_left = mv;
        }
      }
    moves += moved;
    if (moved == 0) {
      *alternative = best_left;
      break;
    }
  }
  return moves;
}

/* Below it a gain is rounding. */
static double least_gain(const std::vector<quartet> &quartets) {
  double total = 0.0;
  for (const quartet &q : quartets)
    if (q.weight > 0.0) total += q.weight;
  return 1e-12 * total;
}

static double alternative_weight(const unrooted_tree *t, const subtree_move &mv,
                                 const std::vector<quartet> &quartets, unrooted_tree *moved) {
  *moved = *t;
  move_subtree(moved, mv.attach, mv.keep, mv.v, mv.w);
  return agreeing_weight(moved, quartets);
}

/* Splits in one tree and not the other, of both. */
static int split_distance(const std::vector<std::vector<uint64_t>> &a,
                          const std::vector<std::vector<uint64_t>> &b) {
  std::vector<std::vector<uint64_t>> common;
  std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(common));
  return (int)(a.size() + b.size() - 2 * common.size());
}

/* The heaviest tree of the starts other than out->start whose splits
 * differ, or the best one move away from the tree, whichever is heavier. */
static void find_alternative(const std::vector<unrooted_tree> &trees,
                             const subtree_move &one_move, const std::vector<quartet> &quartets,
                             search_outcome *out) {
  const std::vector<std::vector<uint64_t>> splits = tree_split_sets(&out->tree);
  out->alternative = -1.0;
  out->alternative_start = -2;
  out->alternative_distance = 0;
  for (size_t k = 0; k < trees.size(); k++) {
    if ((int)k == out->start || out->starts[k].improved <= out->alternative) continue;
    const int d = split_distance(splits, tree_split_sets(&trees[k]));
    if (d == 0) continue;
    out->alternative = out->starts[k].improved;
    out->alternative_start = (int)k;
    out->alternative_distance = d;
  }
  if (one_move.attach < 0) return;
  unrooted_tree moved;
  const double w = alternative_weight(&out->tree, one_move, quartets, &moved);
  if (w > out->alternative) {
    out->alternative = w;
    out->alternative_start = -1;
    out->alternative_distance = split_distance(splits, tree_split_sets(&moved));
  }
}

void search_tree(int taxa, uint64_t seed, int starts, const std::vector<quartet> &quartets,
                 const unrooted_tree *given, int threads, search_outcome *out) {
  move_index ix;
  make_move_index(taxa, quartets, &ix);
  const double least = least_gain(quartets);
  std::vector<unrooted_tree> trees((size_t)starts);
  std::vector<subtree_move> left((size_t)starts);
  out->starts.assign((size_t)starts, start_outcome());
  for_each_index(starts, threads, [&](int, long begin, long end) {
    for (long k = begin; k < end; k++) {
      unrooted_tree *const t = &trees[(size_t)k];
      if (k == 0 && given)
        *t = *given;
      else
        stepwise_addition(taxa, start_order(taxa, seed, (int)k), quartets, t);
      start_outcome *const o = &out->starts[(size_t)k];
      o->added = agreeing_weight(t, quartets);
      o->moves = improve(t, &ix, least, &left[(size_t)k]);
      o->improved = agreeing_weight(t, quartets);
    }
  });
  out->start = 0;
  for (int k = 1; k < starts; k++)
    if (out->starts[(size_t)k].improved > out->starts[(size_t)out->start].improved) out->start = k;
  out->tree = trees[(size_t)out->start];
  out->objective = out->starts[(size_t)out->start].improved;
  find_alternative(trees, left[(size_t)out->start], quartets, out);
}

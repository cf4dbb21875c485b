// Sets of splits with their places in a tree: every split of a few taxa,
// each tree edge against its interchanges (margins, winners, supports),
// and the scores of a set as flatrank score gives them.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include "api_internal.h"
#include "io.h"

namespace flatrank {

// Gives every split edge 0 and the listed role. edge_splits starts only from splits in the tree
// role, so such a set yields no edges, and its splits keep the outcome NA and get no support.
SplitSet listed_splits(const std::vector<Split> &splits) {
  SplitSet set;
  set.splits = splits;
  set.edge.assign(splits.size(), 0);
  set.role.assign(splits.size(), SplitRole::listed);
  return set;
}

SplitSet all_splits(int taxa) {
  struct split_list list;
  struct io_error err;
  // The leading :: names the global function of the same name, which fills a C list that has to be
  // freed here.
  if (!::all_splits(taxa, &list, &err)) throw Error(err.text);
  std::vector<Split> splits;
  for (int i = 0; i < list.count; i++)
    splits.emplace_back(list.splits[i].taxa, list.splits[i].taxa + list.splits[i].size);
  // The taxa are copied into vectors by now, so the list is freed before the check for an empty
  // set can throw.
  free_split_list(&list);
  const SplitSet set = listed_splits(splits);
  if (set.splits.empty()) throw Error(std::to_string(taxa) + " taxa have no nontrivial split");
  return set;
}

// Parts count from 1, and each ends at the bound where the next begins, so together they cover 0
// to count without gap or overlap, their sizes differing by at most one. With count 10 and parts 3
// the bounds are 0, 3, 6 and 10, so part 3 is {6, 10}. parts must not be 0.
SplitRange part_splits(long index, long parts, long count) {
  /* In 128 bits: a part of a count of splits as large as the parts' number
   * would overflow 64. */
  const auto bound = [&](long k) { return (long)((__int128)k * count / parts); };
  return {bound(index - 1), bound(index)};
}

// Gives one entry per tree split, in the order of the set, holding indexes into set.splits rather
// than copies. Callers use these indexes to reach scores, outcomes and kept replicates, so those
// must be laid out in the set's order.
std::vector<EdgePlaces> edge_splits(const SplitSet &set) {
  std::vector<EdgePlaces> out;
  const int count = (int)set.splits.size();
  for (int i = 0; i < count; i++) {
    if (set.role[(size_t)i] != SplitRole::tree) continue;
    // Unused places stay -1, so alternatives has to be checked before alt is used as an index.
    EdgePlaces e = {i, {-1, -1}, 0};
    // The whole set is searched, so an alternative may stand before or after its tree split; the
    // first one found becomes alt1, the second alt2.
    for (int j = 0; j < count && e.alternatives < 2; j++)
      if (set.role[(size_t)j] == SplitRole::alternative && set.edge[(size_t)j] == set.edge[(size_t)i])
        e.alt[e.alternatives++] = j;
    out.push_back(e);
  }
  return out;
}

// Rounds by printing and reading back, so that wins and ties are decided on the same digits a
// reader sees.
double printed_value(double value) {
  char text[64];
  snprintf(text, sizeof text, SCORE_FORMAT, value);
  const double rounded = strtod(text, NULL);
  // A small negative value can round to -0.0, which equals 0.0 but prints with a minus sign; this
  // returns plain zero instead.
  return rounded == 0.0 ? 0.0 : rounded;
}

EdgeOutcome compare_edge(const EdgePlaces &e, const double *scores) {
  EdgeOutcome o = {Winner::na, 0.0};
  if (!scores || e.alternatives == 0) return o;
  int best = 0;
  // The strict comparison leaves alt1 as the best when both alternatives score the same.
  if (e.alternatives == 2 && scores[e.alt[1]] < scores[e.alt[0]]) best = 1;
  // The difference is rounded, not the two scores, so a lead too small to print counts as a tie.
  o.margin = printed_value(scores[e.alt[best]] - scores[e.tree]);
  if (o.margin > 0.0)
    o.winner = Winner::tree;
  else if (o.margin == 0.0)
    o.winner = Winner::tie;
  else
    o.winner = best == 0 ? Winner::alt1 : Winner::alt2;
  return o;
}

// The names are looked up by the enumerator's value, so their order here must follow that of
// Winner.
const char *winner_name(Winner w) {
  static const char *const names[] = {"NA", "tree", "alt1", "alt2", "tie"};
  return names[(int)w];
}

std::vector<EdgeSplits> edges_with_interchanges(const SplitSet &set) {
  std::vector<EdgeSplits> out;
  for (const EdgePlaces &e : edge_splits(set))
    if (e.alternatives == 2)
      out.push_back({set.splits[(size_t)e.tree], set.splits[(size_t)e.alt[0]],
                     set.splits[(size_t)e.alt[1]]});
  return out;
}

// Here the largest share wins, the reverse of compare_edge, where the lowest score does. Shares
// are rounded before they are compared.
Winner quartet_winner(const EdgeQuartets &q) {
  double share[3];
  for (int s = 0; s < 3; s++) {
    // Written as a negation so that NaN, which fails every comparison, is caught along with
    // negative shares.
    if (!(q.share[s] >= 0.0)) return Winner::na;
    share[s] = printed_value(q.share[s]);
  }
  int best = 0;
  for (int s = 1; s < 3; s++)
    if (share[s] > share[best]) best = s;
  // Only a tie for the first place counts: 0.4, 0.4, 0.2 is a tie, while 0.5, 0.25, 0.25 goes to
  // the tree.
  for (int s = 0; s < 3; s++)
    if (s != best && share[s] == share[best]) return Winner::tie;
  return best == 0 ? Winner::tree : best == 1 ? Winner::alt1 : Winner::alt2;
}

// Flags the tree splits and their alternatives, the ones whose replicate scores edge_supports
// reads from kept.
std::vector<bool> support_splits(const SplitSet &set) {
  std::vector<bool> keep(set.splits.size());
  for (size_t i = 0; i < keep.size(); i++) keep[i] = set.role[i] != SplitRole::listed;
  return keep;
}

// Supports are stored at the tree split's own index; alternatives, listed splits and edges without
// an alternative stay NaN.
std::vector<double> edge_supports(const SplitSet &set, const SplitBootstrap &b) {
  std::vector<double> support(set.splits.size(), NAN);
  for (const EdgePlaces &e : edge_splits(set)) {
    if (e.alternatives == 0) continue;
    std::vector<const std::vector<double> *> alternatives;
    for (int k = 0; k < e.alternatives; k++) alternatives.push_back(&b.kept[(size_t)e.alt[k]]);
    support[(size_t)e.tree] = edge_support(b.kept[(size_t)e.tree], alternatives);
  }
  return support;
}

// Each split's outcome given a row of scores of set (null: none).
std::vector<EdgeOutcome> edge_outcomes(const SplitSet &set, const double *scores) {
  std::vector<EdgeOutcome> out(set.splits.size(), EdgeOutcome{Winner::na, 0.0});
  for (const EdgePlaces &e : edge_splits(set)) out[(size_t)e.tree] = compare_edge(e, scores);
  return out;
}

SplitScores score_split_set(const Stretch &stretch, const SplitSet &set,
                            const BootstrapOptions &bootstrap, const ScoreOptions &options) {
  SplitScores out;
  out.score = score_splits(stretch, set.splits, options, &out.counts);
  out.outcome = edge_outcomes(set, out.score.data());
  if (bootstrap.replicates == 0) return out;
  ScoreOptions resampled = options;
  const long scored = (long)set.splits.size();
  // The replicates' progress continues from the first pass instead of starting again: with 50
  // splits, 3 done in the bootstrap is reported as 53.
  if (options.progress) resampled.progress = [&options, scored](long done) { options.progress(scored + done); };
  SplitBootstrap b =
      bootstrap_splits(stretch, set.splits, bootstrap, support_splits(set), resampled, &out.counts);
  out.support = edge_supports(set, b);
  out.summary = std::move(b.summary);
  return out;
}

}  // namespace flatrank

// The verdict: the edges that the data contradict, over windows, on the
// whole alignment and in a built tree.
#include <math.h>
#include <stdio.h>

#include <algorithm>

#include "api_internal.h"
#include "io.h"

namespace flatrank {

// The quartets' winner of a window into their tally, beside the SVD's.
static void tally_quartets(QuartetTally *t, const EdgeOutcome &o) {
  if (o.quartets == Winner::na) return;
  t->scored++;
  t->wins += o.quartets == Winner::tree;
  t->ties += o.quartets == Winner::tie;
  t->losses[0] += o.quartets == Winner::alt1;
  t->losses[1] += o.quartets == Winner::alt2;
  t->disagree += o.winner != Winner::na && o.winner != o.quartets;
}

void tally_outcome(EdgeTally *t, const EdgeOutcome &o) {
  tally_quartets(&t->quartets, o);
  if (o.winner == Winner::na) return;
  t->wins += o.winner == Winner::tree;
  t->ties += o.winner == Winner::tie;
  t->losses[0] += o.winner == Winner::alt1;
  t->losses[1] += o.winner == Winner::alt2;
  t->margins.push_back(o.margin);
}

std::vector<EdgeTally> window_tallies(const SplitSet &set, const std::vector<std::string> &names,
                                      const WindowTable &table,
                                      const std::vector<EdgeQuartets> &quartets) {
  std::vector<EdgePlaces> edges = edge_splits(set);
  edges.erase(std::remove_if(edges.begin(), edges.end(),
                             [](const EdgePlaces &e) { return e.alternatives == 0; }),
              edges.end());
  std::vector<EdgeTally> out(edges.size());
  for (size_t i = 0; i < edges.size(); i++) {
    out[i].edge = set.edge[(size_t)edges[i].tree];
    out[i].taxa = split_text(set.splits[(size_t)edges[i].tree], names);
  }
  const size_t count = set.splits.size();
  for (size_t k = 0; k < table.windows.size(); k++)
    for (size_t i = 0; i < edges.size(); i++) {
      EdgeOutcome o = table.outcome[k * count + (size_t)edges[i].tree];
      if (!quartets.empty() && table.windows[k].scored)
        o.quartets = quartet_winner(quartets[k * edges.size() + i]);
      tally_outcome(&out[i], o);
    }
  return out;
}

// Whether wins of scored windows fall below VERDICT_SUPPORT_MIN.
static bool too_few_wins(long wins, long scored) {
  return scored > 0 && (double)wins < VERDICT_SUPPORT_MIN * (double)scored;
}

std::vector<ContradictedEdge> contradicted_in_windows(const std::vector<EdgeTally> &edges) {
  std::vector<ContradictedEdge> out;
  for (const EdgeTally &t : edges) {
    const long scored = (long)t.margins.size();
    const QuartetTally &q = t.quartets;
    const bool by_svd = too_few_wins(t.wins, scored), by_quartets = too_few_wins(q.wins, q.scored);
    if (!by_svd && !by_quartets) continue;
    char why[256];
    int n = snprintf(why, sizeof why, "the tree split wins %ld of %ld windows", t.wins, scored);
    if (q.scored > 0)
      snprintf(why + n, sizeof why - (size_t)n, "%s, %ld of %ld by the quartets around it",
               by_svd == by_quartets ? "" : " by the SVD score", q.wins, q.scored);
    out.push_back({t.edge, t.taxa, why});
  }
  return out;
}

std::string quartet_shares_text(const EdgeQuartets &q) {
  char text[160];
  snprintf(text, sizeof text, "q1 %.3f, q2 %.3f, q3 %.3f of %ld quartets", q.share[0],
           q.share[1], q.share[2], q.quartets);
  return text;
}

std::vector<ContradictedEdge> contradicted_in_scores(
    const SplitSet &set, const std::vector<std::string> &names, const SplitScores &scores,
    const std::vector<const EdgeQuartets *> &quartets, int *edges) {
  std::vector<ContradictedEdge> out;
  *edges = 0;
  for (const EdgePlaces &e : edge_splits(set)) {
    const EdgeOutcome &o = scores.outcome[(size_t)e.tree];
    if (o.winner == Winner::na) continue;
    ++*edges;
    const EdgeQuartets *const q = quartets.empty() ? nullptr : quartets[(size_t)e.tree];
    const bool quartets_differ = q && o.quartets != o.winner;
    if (o.winner == Winner::tree && !quartets_differ) continue;
    char why[256];
    snprintf(why, sizeof why, "margin " SCORE_FORMAT ", %s wins", o.margin, winner_name(o.winner));
    std::string text = why;
    if (quartets_differ)
      text += std::string("; by the quartets around it ") + winner_name(o.quartets) + " wins (" +
              quartet_shares_text(*q) + ")";
    out.push_back({set.edge[(size_t)e.tree], split_text(set.splits[(size_t)e.tree], names), text});
  }
  return out;
}

std::string verdict_text(const std::vector<ContradictedEdge> &edges, int all) {
  std::string text = "verdict: " + std::to_string(edges.size()) + " of " + std::to_string(all) +
                     " edges contradicted by the data\n";
  for (const ContradictedEdge &e : edges)
    text += "  edge " + std::to_string(e.edge) + " (" + e.taxa + "): " + e.why + "\n";
  return text;
}

std::string short_alignment_note(double median_sites) {
  if (median_sites >= VERDICT_SHORT_SITES) return "";
  char text[512];
  snprintf(text, sizeof text,
           "verdict: the median quartet used %.0f sites; on alignments this short the quartet "
           "tree is a fast first estimate: on six short public alignments (886 to 4,533 sites) "
           "it was at a summed Robinson-Foulds distance of 108 from IQ-TREE's GTR+G trees, "
           "FastTree at 61; check it with a maximum-likelihood program\n",
           median_sites);
  return text;
}

// ---- a built tree's edges ------------------------------------------------

// The rank of score's own default, at which the tree's edges are checked.
static const int CHECK_RANK = 4;

// A tree of the local quartets has its edges checked where the smaller
// side of the split and of both its interchanges holds at most this many
// taxa: at hundreds of taxa the larger sides have nearly a pattern of
// their own at every site, whose flattenings cost the solver minutes and
// a gigabyte or more each and score near 1 whatever the split.
static const int LOCAL_CHECK_SIDE_MAX = 8;

// The built tree's splits with their interchanges, each leaf replaced by
// its individuals when the leaves are species (species_of not empty).
static SplitSet taxa_splits(const TreeResult &r, const std::vector<int> &species_of) {
  TreeRecord record;
  view_tree(r.as_tree(), &record);
  struct split_list list;
  if (!::tree_splits(&record.t, r.leaves, 1, &list))
    throw Error("can't allocate memory for the splits");
  SplitSet set;
  for (int i = 0; i < list.count; i++) {
    const struct split *const sp = &list.splits[i];
    Split side;
    for (int k = 0; k < sp->size; k++)
      if (species_of.empty())
        side.push_back(sp->taxa[k]);
      else
        for (size_t t = 0; t < species_of.size(); t++)
          if (species_of[t] == sp->taxa[k]) side.push_back((int)t);
    set.splits.push_back(side);
    set.edge.push_back(sp->edge);
    set.role.push_back(sp->role == ROLE_TREE ? SplitRole::tree : SplitRole::alternative);
  }
  free_split_list(&list);
  return set;
}

// Per edge of set, 1 where its splits are not to be scored: those among
// identical sequences, whose interchanges only exchange them, and on a
// tree of local quartets those with large sides.
static std::vector<char> edges_left_out(const SplitSet &set, const TreeResult &r, int taxa) {
  int edges = 0;
  for (const int e : set.edge) edges = std::max(edges, e);
  std::vector<char> out((size_t)edges + 1, 0);
  for (const TreeNode &n : r.nodes)
    if (n.edge > 0 && n.zero_length) out[(size_t)n.edge] = 1;
  for (size_t i = 0; r.local && i < set.splits.size(); i++) {
    const int side = (int)set.splits[i].size();
    if (set.edge[i] > 0 && std::min(side, taxa - side) > LOCAL_CHECK_SIDE_MAX)
      out[(size_t)set.edge[i]] = 1;
  }
  return out;
}

// The edges whose split scores above one of its two interchanges on the
// whole alignment, as score --nni gives the margin: the log's lines, and
// those edges into contradicted.
static std::string negative_margins(const Alignment &alignment, const Stretch &whole,
                                    const TreeResult &r, const SplitSet &set, int threads,
                                    const std::atomic<bool> *cancel,
                                    std::vector<ContradictedEdge> *contradicted) {
  if (whole.gap_free_sites() == 0)
    return "edges with a negative margin in score --nni: not scored, no site is free of gaps in "
           "every taxon\n";
  const std::vector<char> left_out = edges_left_out(set, r, alignment.taxa());
  std::vector<Split> scored;
  std::vector<int> score_of(set.splits.size(), -1);
  for (size_t i = 0; i < set.splits.size(); i++)
    if (!left_out[(size_t)set.edge[i]]) {
      score_of[i] = (int)scored.size();
      scored.push_back(set.splits[i]);
    }
  ScoreOptions o;
  o.rank = CHECK_RANK;
  o.threads = threads;
  o.cancel = cancel;
  const std::vector<double> scores = score_splits(whole, scored, o);
  std::string lines;
  int edges = 0, unscored = 0, negative = 0;
  for (size_t i = 0; i < set.splits.size(); i++) {
    if (set.role[i] != SplitRole::tree) continue;
    if (score_of[i] < 0) {
      unscored++;
      continue;
    }
    edges++;
    double margin = 0.0;
    bool has = false;
    for (size_t j = 0; j < set.splits.size(); j++) {
      if (set.role[j] != SplitRole::alternative || set.edge[j] != set.edge[i]) continue;
      const double m = scores[(size_t)score_of[j]] - scores[(size_t)score_of[i]];
      if (!has || m < margin) margin = m;
      has = true;
    }
    if (!has || margin >= 0.0) continue;
    char text[64];
    snprintf(text, sizeof text, SCORE_FORMAT, margin);
    const std::string taxa = split_text(set.splits[i], alignment.names());
    lines += "negative margin: edge " + std::to_string(set.edge[i]) + " (" + taxa + "): " + text +
             "\n";
    negative++;
    contradicted->push_back({set.edge[i], taxa, std::string("margin ") + text +
                                                    " in score --nni (rank 4)"});
  }
  std::string head = "edges with a negative margin in score --nni (rank " +
                     std::to_string(CHECK_RANK) + "): " + std::to_string(negative) + " of " +
                     std::to_string(edges) + "\n";
  int among_identical = 0;
  for (const TreeNode &n : r.nodes) among_identical += n.edge > 0 && n.zero_length;
  if (among_identical > 0)
    head += "edges among identical sequences, not scored by score --nni: " +
            std::to_string(among_identical) + "\n";
  if (unscored > among_identical)
    head += "edges not scored by score --nni: " + std::to_string(unscored - among_identical) +
            ", each side of them or of an interchange of them holding more than " +
            std::to_string(LOCAL_CHECK_SIDE_MAX) + " taxa\n";
  return head + lines;
}

// The edges whose support is below VERDICT_SUPPORT_MIN into contradicted.
static void weak_supports(const TreeResult &r, const SplitSet &set,
                          const std::vector<std::string> &names,
                          std::vector<ContradictedEdge> *contradicted) {
  if (r.support.empty()) return;
  for (size_t i = 0; i < set.splits.size(); i++) {
    const int e = set.edge[i];
    // NaN: an edge among identical sequences, which no replicate parts.
    if (set.role[i] != SplitRole::tree || e < 1 || r.support[(size_t)e] >= VERDICT_SUPPORT_MIN ||
        isnan(r.support[(size_t)e]))
      continue;
    char why[64];
    snprintf(why, sizeof why, "support %.2f", r.support[(size_t)e]);
    contradicted->push_back({e, split_text(set.splits[i], names), why});
  }
}

TreeCheck check_tree(const Alignment &alignment, const TreeResult &r,
                     const std::vector<int> &species_of, int threads,
                     const std::atomic<bool> *cancel) {
  return check_tree(alignment, Stretch(alignment), r, species_of, threads, cancel);
}

TreeCheck check_tree(const Alignment &alignment, const Stretch &whole, const TreeResult &r,
                     const std::vector<int> &species_of, int threads,
                     const std::atomic<bool> *cancel) {
  const SplitSet set = taxa_splits(r, species_of);
  TreeCheck out;
  out.log = negative_margins(alignment, whole, r, set, threads, cancel, &out.contradicted);
  weak_supports(r, set, alignment.names(), &out.contradicted);
  return out;
}

}  // namespace flatrank

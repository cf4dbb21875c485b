/* The whole procedure: quartets, amalgamation, the tree record and the
 * bootstrap support of its edges. */
#include "tree.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "base_codes.h"
#include "columns.h"
#include "identical.h"
#include "tree_internal.h"

// Turns aligned base codes into a tree of the taxa or species, with optional bootstrap support,
// and reports the run as log text. The public builders wrap their input in a tree_data and end in
// build_with_identical, which checks it, picks and scores quartets, searches for the tree and has
// record_tree turn the result into a rooted record. Identical rows are collapsed by build_tree
// before scoring and put back in record_tree, so leaf numbers during scoring can differ from taxon
// numbers in the result. The tree_result is zeroed, then filled stage by stage; the log writer and
// support_labels read it afterwards, and free_tree_result releases its arrays.
int tree_leaves(const tree_data *d) {
  return d->groups.groups > 0 ? d->groups.groups : d->table.taxa;
}

/* Whether the quartet of scores s, whose margin has the standard error
 * s->se, is steady in the replicates (TREE_STEADY_Z). */
static char steady_quartet(const quartet_scores *s) {
  // The margin runs from the lowest score to the middle one, and the middle one is what remains of
  // the sum once the extremes are taken off. Scores 1, 5 and 2 give low 1, high 5 and next 8 - 1 -
  // 5 = 2, a margin of 1, which is steady up to a standard error of 0.25.
  const double low = fmin(s->score[0], fmin(s->score[1], s->score[2]));
  const double high = fmax(s->score[0], fmax(s->score[1], s->score[2]));
  const double next = s->score[0] + s->score[1] + s->score[2] - low - high;
  // Without the test for a positive error, an error of 0 would make a quartet steady at a margin
  // of 0 too.
  return s->se > 0.0 && next - low >= TREE_STEADY_Z * s->se;
}

/* Every quartet of taxa evaluated on the data and resolved, with the
 * sites each used and, for the replicates when steady is not null,
 * whether it is steady. */
static void resolve_in_parallel(const tree_data *d, const sampling_units *units,
                                const quartet_scoring *how, const std::vector<int> &taxa,
                                const tree_settings *s, std::vector<quartet> *out,
                                std::vector<double> *sites, std::vector<double> *se,
                                std::vector<char> *steady) {
  // taxa is flat, four entries per quartet. The outputs get their full size before the workers
  // start, so that each worker writes only the slots of its own indices and needs no lock.
  out->resize(taxa.size() / 4);
  sites->resize(taxa.size() / 4);
  se->resize(taxa.size() / 4);
  // The flags are char rather than bool because std::vector<bool> packs neighbours into shared
  // words, which concurrent writers would corrupt.
  if (steady) steady->assign(taxa.size() / 4, 0);
  /* The z weight's evaluation gives the same scores with the standard
   * error of their margin, which steadiness needs whatever the weight. */
  quartet_scoring measured = *how;
  // Only the evaluation takes this copy. resolve_quartet below still gets how, so the weights are
  // the ones the settings asked for.
  if (steady) measured.weight = WEIGHT_Z;
  for_each_index((long)out->size(), s->threads, [&](int, long begin, long end) {
    // The scratch space belongs to one call of the worker function and is reused from quartet to
    // quartet; sharing it between workers would mix their scores.
    quartet_work w;
    make_quartet_work(d->table.patterns, &w);
    for (long i = begin; i < end; i++) {
      stop_if_cancelled(s->cancel);
      const int *q = &taxa[(size_t)i * 4];
      quartet_scores qs;
      evaluate_quartet(&d->table, &d->groups, d->counts, units, q, &measured, &w, &qs);
      (*out)[(size_t)i] = resolve_quartet(q, qs.score, qs.se, how);
      (*sites)[(size_t)i] = qs.sites;
      (*se)[(size_t)i] = qs.se;
      if (steady) (*steady)[(size_t)i] = steady_quartet(&qs);
    }
  });
}

/* Loci as units of evidence: the winners of every quartet on each locus
 * alone, quartet after quartet, loci within. */
static void vote_in_parallel(const tree_data *d, const sampling_units *units,
                             const quartet_scoring *how, const std::vector<int> &taxa,
                             const tree_settings *s, std::vector<unsigned char> *winners) {
  // Quartet i on locus l is stored at i * loci + l: with 3 loci, quartet 2 on locus 1 is entry 7.
  // voted_records reads the same layout, so a change here must be made there too.
  const size_t loci = (size_t)units->units;
  winners->assign(taxa.size() / 4 * loci, 0);
  for_each_index((long)(taxa.size() / 4), s->threads, [&](int, long begin, long end) {
    quartet_work w;
    make_quartet_work(d->table.patterns, &w);
    for (long i = begin; i < end; i++) {
      stop_if_cancelled(s->cancel);
      for (size_t l = 0; l < loci; l++)
        (*winners)[(size_t)i * loci + l] =
            locus_winners(&d->table, &d->groups, units, (int)l, &taxa[(size_t)i * 4], how, &w);
    }
  });
}

// Turns the stored winners into quartet records without scoring anything again. times says how
// often each locus counts, and null counts each once, which is how the tree of the data is made.
// Records are appended, hence the clear first.
void voted_records(const std::vector<int> &taxa, const std::vector<unsigned char> &winners,
                   const int *times, int loci, std::vector<quartet> *out) {
  out->clear();
  for (size_t i = 0; i < taxa.size() / 4; i++) {
    double votes[3] = {0.0, 0.0, 0.0};
    for (int l = 0; l < loci; l++)
      add_locus_votes(winners[i * (size_t)loci + (size_t)l], times ? times[l] : 1.0, votes);
    voted_quartets(&taxa[i * 4], votes, out);
  }
}

// A count in the settings wins over both defaults. With starts 0, single gives 1 start and
// otherwise TREE_STARTS_DEFAULT applies.
int search_starts(const tree_settings *s, int single) {
  return s->starts > 0 ? s->starts : single ? 1 : TREE_STARTS_DEFAULT;
}

/* Rooted at the internal node next to taxon 0, children in adjacency
 * order; internal edges numbered in preorder.  node_of_edge[e] receives
 * the node of u below edge e.  A node whose edge joins two nodes of the
 * same group (group, per node of u; empty for none) has length 0. */
static int to_record(const unrooted_tree *u, const std::vector<int> &group, struct tree *t,
                     std::vector<int> *node_of_edge) {
  t->nodes = u->nodes;
  t->node = (struct tree_node *)malloc((size_t)u->nodes * sizeof *t->node);
  if (!t->node) return 0;
  // adj holds three slots per node, so entry 0 is the first neighbour of taxon 0. Rooting there
  // makes taxon 0 a direct child of the root, which keeps it out of the set below every other
  // internal node.
  const int root_u = u->adj[0];
  // The stack holds pairs, the node pushed first and its parent on top, so the parent is popped
  // first. The pair at the start marks the root by parent -1.
  std::vector<int> index((size_t)u->nodes, -1), stack{root_u, -1};
  int next = 0, edge = 0;
  // Entry 0 is a filler, since edges count from 1; each later push_back then lands at the index of
  // its edge.
  node_of_edge->assign(1, -1);
  while (!stack.empty()) {
    const int parent = stack.back();
    stack.pop_back();
    const int v = stack.back();
    stack.pop_back();
    // Numbers are given as nodes are popped, so a parent has its number, and its entry in index,
    // before its children look it up.
    const int me = next++;
    index[(size_t)v] = me;
    struct tree_node *n = &t->node[me];
    n->parent = parent < 0 ? -1 : index[(size_t)parent];
    n->first_child = -1;
    n->next_sibling = -1;
    n->taxon = v < u->taxa ? v : -1;
    n->length = 0.0;
    n->has_length = parent >= 0 && !group.empty() && group[(size_t)v] >= 0 &&
                    group[(size_t)v] == group[(size_t)parent];
    n->edge = 0;
    // The edge above a node carries its number on that node. Leaves and the root keep 0, which
    // readers take as no internal edge.
    if (parent >= 0 && v >= u->taxa) {
      n->edge = ++edge;
      node_of_edge->push_back(v);
    }
    if (parent >= 0) { /* append to the parent's children */
      struct tree_node *p = &t->node[n->parent];
      if (p->first_child < 0) {
        p->first_child = me;
      } else {
        // Walking the sibling chain keeps the children in the order of their visit. A node has at
        // most three neighbours, so the chain stays short.
        int c = p->first_child;
        while (t->node[c].next_sibling >= 0) c = t->node[c].next_sibling;
        t->node[c].next_sibling = me;
      }
    }
    // Neighbours are pushed last to first so that they are popped, numbered and appended first to
    // last.
    for (int i = u->degree[v] - 1; i >= 0; i--) {
      const int w = u->adj[(size_t)v * 3 + i];
      if (w == parent) continue;
      stack.push_back(w);
      stack.push_back(v);
    }
  }
  t->root = 0;
  return edge;
}

/* The split below internal node v (seen from parent) as a set without
 * taxon 0; v's side never holds taxon 0 in the record above. */
static std::vector<uint64_t> split_below(const struct tree *t, int node, int taxa) {
  // One bit per taxon in words of 64, rounded up: 64 taxa take one word and 65 take two. Taxon 70
  // is bit 6 of word 1.
  std::vector<uint64_t> set((size_t)(taxa + 63) / 64, 0);
  std::vector<int> stack{node};
  while (!stack.empty()) {
    const int v = stack.back();
    stack.pop_back();
    if (t->node[v].taxon >= 0)
      set[(size_t)t->node[v].taxon / 64] |= 1ull << (t->node[v].taxon % 64);
    for (int c = t->node[v].first_child; c >= 0; c = t->node[c].next_sibling) stack.push_back(c);
  }
  return set;
}

/* Every quartet is evaluated up to this many unless the settings draw
 * some or take the local ones. */
static long all_quartets_max(const tree_settings *s) {
  // These limits apply only when no count of quartets was asked for; build_with_identical tests
  // that first.
  return s->all ? TREE_ALL_QUARTETS_MAX : TREE_DEFAULT_QUARTETS_MAX;
}

/* taxa: of the tree, which may have more than d's leaves where identical
 * ones were collapsed. */
static int check_input(const tree_data *d, const tree_settings *s, int taxa, char *message,
                       size_t size) {
  const int leaves = taxa;
  if (leaves < 4) {
    snprintf(message, size, "a tree needs at least 4 %s; the alignment has %d",
             d->groups.groups > 0 ? "species" : "taxa", leaves);
    return 0;
  }
  // Summing the counts, not the patterns, also catches a table whose patterns all have count 0.
  long sites = 0;
  for (int p = 0; p < d->table.patterns; p++) sites += d->counts[p];
  if (sites == 0) {
    snprintf(message, size, "no site is free of gaps and undetermined bases");
    return 0;
  }
  // Any 16 x 16 matrix has rank 16 or less, so a rank of 16 would fit every split exactly and tell
  // none apart.
  if (s->scoring.rank < 1 || s->scoring.rank > 15) {
    snprintf(message, size,
             "the rank must be from 1 to 15 for the 16 x 16 quartet flattenings; got %d",
             s->scoring.rank);
    return 0;
  }
  if (s->quartets < 0 || s->bootstrap < 0 || s->starts < 0 || s->threads < 1 || s->block < 1) {
    snprintf(message, size,
             "quartets, replicates and starts must not be negative, threads and blocks at least 1");
    return 0;
  }
  // Patterns have lost the order of the sites, which blocks and loci are cut from.
  // make_locus_units reads site_pattern without a test of its own and depends on this one having
  // passed.
  if ((s->block > 1 || d->loci > 0) && !d->site_pattern) {
    snprintf(message, size, "blocks and loci need the sites of the alignment, not its patterns");
    return 0;
  }
  return 1;
}

/* Share of the replicate trees that hold each internal edge's split;
 * record_of_edge[e] is the record's node below edge e.  The replicates'
 * leaves are the kept taxa (leaf_of, per taxon its leaf there, -1 for
 * none): an edge within identical sequences gets NaN, since no replicate
 * can part them, and one that parts them from the rest 1, since every
 * replicate does. */
static void support_of_edges(const std::vector<std::vector<std::vector<uint64_t>>> &replicates,
                             const struct tree *t, int taxa, int leaves,
                             const std::vector<int> &leaf_of,
                             const std::vector<int> &record_of_edge, double *support) {
  // Edges start at 1; entry 0 only keeps the array indexed by edge number.
  support[0] = 0.0;
  for (size_t e = 1; e < record_of_edge.size(); e++) {
    const int v = record_of_edge[e];
    if (t->node[v].has_length) {
      support[e] = NAN;
      continue;
    }
    // The record's split is in taxon numbers and the replicates' in leaf numbers, so it is
    // translated through the kept taxa. If taxa 2 and 4 repeat 1 and 3 among six, leaf_of is 0, 1,
    // -1, 2, -1, 3, and the split {1, 2, 3, 4} becomes leaves {1, 2}, the word 6.
    const std::vector<uint64_t> below = split_below(t, v, taxa);
    std::vector<uint64_t> split((size_t)(leaves + 63) / 64, 0);
    int size = 0;
    for (int x = 0; x < taxa; x++)
      if ((below[(size_t)x / 64] >> (x % 64) & 1) && leaf_of[(size_t)x] >= 0) {
        split[(size_t)leaf_of[(size_t)x] / 64] |= 1ull << (leaf_of[(size_t)x] % 64);
        size++;
      }
    // One leaf on either side means that the edge only parts a group of identical sequences from
    // the others. The set never holds leaf 0, so with 2 or 3 leaves its size is 1 or leaves - 1
    // and this branch takes it; the division by the number of replicates below is therefore not
    // reached when there are none.
    if (size == 1 || size == leaves - 1) {
      support[e] = 1.0;
      continue;
    }
    int hits = 0;
    // The binary search needs the splits of each replicate sorted by the vector's own order, and
    // each as the side without leaf 0; otherwise equal splits would be missed.
    for (const auto &splits : replicates)
      hits += std::binary_search(splits.begin(), splits.end(), split);
    support[e] = (double)hits / (double)replicates.size();
  }
}

/* The quartets of individuals that the quartet of groups q pools. */
static double pooled_of(const taxon_groups *g, const int q[4]) {
  // first holds the offsets of the groups, so neighbouring entries differ by a group's size: sizes
  // 2, 3, 1 and 2 pool 12 quartets. The product is a double because large groups could overflow an
  // integer.
  double product = 1.0;
  for (int k = 0; k < 4; k++) product *= g->first[q[k] + 1] - g->first[q[k]];
  return product;
}

/* The median of the sites the quartets used, and how many used none. */
static double median_of(std::vector<double> values) {
  // values is taken by copy because nth_element reorders it, while the caller still holds its
  // sites quartet by quartet.
  if (values.empty()) return 0.0;
  const size_t mid = values.size() / 2;
  std::nth_element(values.begin(), values.begin() + (ptrdiff_t)mid, values.end());
  double m = values[mid];
  // nth_element leaves nothing larger before mid, so for an even count the other middle value is
  // the largest of that part. For 4, 1, 3, 2 the value at mid is 3, the largest before it is 2,
  // and the median 2.5.
  if (values.size() % 2 == 0) m = 0.5 * (m + *std::max_element(values.begin(), values.begin() + (ptrdiff_t)mid));
  return m;
}

/* The units of the sampling error: each locus's patterns with their counts. */
struct locus_units {
  // Locus l owns the entries first[l] up to, but not including, first[l + 1] of pattern and count.
  std::vector<int> first, pattern, count;
  // The view points into the vectors above. A copy of the struct would still point into the one it
  // was copied from, so it is passed by pointer.
  sampling_units view;
};

static void make_locus_units(const tree_data *d, locus_units *u) {
  u->view.units = 0;
  // Zero units is how the builder knows that no loci vote.
  if (d->loci == 0) return;
  std::vector<std::pair<int, int>> sites((size_t)d->sites);
  for (long s = 0; s < d->sites; s++) sites[(size_t)s] = {d->site_locus[s], d->site_pattern[s]};
  // Sorting by locus and then pattern brings equal pairs together, so one pass can count them. The
  // sites (0,5), (1,2), (0,5), (0,7) give patterns 5, 7, 2 with counts 2, 1, 1 and first 0, 2, 3.
  std::sort(sites.begin(), sites.end());
  u->first.assign((size_t)d->loci + 1, 0);
  for (size_t i = 0; i < sites.size(); i++) {
    if (i > 0 && sites[i] == sites[i - 1]) {
      u->count.back()++;
      continue;
    }
    u->pattern.push_back(sites[i].second);
    u->count.push_back(1);
    u->first[(size_t)sites[i].first + 1] = (int)u->pattern.size();
  }
  // A locus without sites never had its end set and still has 0 there. Carrying the largest end
  // forward makes it an empty range: 0, 2, 0, 3 becomes 0, 2, 2, 3.
  for (int l = 0; l < d->loci; l++) u->first[(size_t)l + 1] = std::max(u->first[(size_t)l + 1], u->first[(size_t)l]);
  // Set last, because push_back can move the storage that these pointers refer to.
  u->view = {d->loci, u->first.data(), u->pattern.data(), u->count.data()};
}

/* Which taxa the tree was built on, when identical sequences were
 * collapsed: per leaf of the built tree its taxon, and per taxon the first
 * of its identical ones.  Empty when none were. */
struct identical_taxa {
  // Both are filled or both are empty, and the builders test kept to tell which. If taxon 2
  // repeats taxon 1 among four, first is 0, 1, 1, 3 and kept is 0, 1, 3.
  std::vector<int> kept, first;
};

/* The share of the quartets that t displays, and of their weight. */
static void agreement_of(const unrooted_tree *t, const std::vector<quartet> &quartets,
                         double objective, tree_result *out) {
  double total = 0.0;
  long shown = 0;
  std::vector<int> dist;
  leaf_distances(t, &dist);
  for (const quartet &q : quartets) total += q.weight;
  // The search already summed the displayed weight as its objective, so only the total is needed
  // here. Quartets without any weight count as full agreement instead of dividing by 0.
  out->agreeing_weight = total > 0.0 ? objective / total : 1.0;
  for (const quartet &q : quartets) {
    const int n = t->taxa, a = q.t[0], b = q.t[1], c = q.t[2], e = q.t[3];
    // The four-point condition: the tree shows ab|ce when the paths within the two pairs are
    // together strictly shorter than in both other pairings. With path lengths in edges, a tree of
    // just these four has 2 + 2 against 3 + 3. A tie means that the tree does not resolve the
    // quartet this way.
    const int here = dist[a * n + b] + dist[c * n + e];
    shown += here < dist[a * n + c] + dist[b * n + e] && here < dist[a * n + e] + dist[b * n + c];
  }
  out->agreeing_share = quartets.empty() ? 1.0 : (double)shown / (double)quartets.size();
}

/* The only tree of two or three leaves, as a search's outcome. */
static void few_leaves_tree(int leaves, search_outcome *out) {
  const int first[3] = {0, 1, 2};
  if (leaves == 3) {
    start_tree(3, first, &out->tree);
  } else {
    out->tree.taxa = out->tree.nodes = 2;
    // Three slots per node, with -1 for the unused ones: each of the two leaves has the other as
    // its only neighbour.
    out->tree.adj = {1, -1, -1, 0, -1, -1};
    out->tree.degree = {1, 1};
  }
  out->objective = 0.0;
  out->start = 0;
  out->starts.clear();
  out->alternative = -1.0;
  // -2 stands for no alternative, since -1 already means a tree one subtree move away.
  out->alternative_start = -2;
  out->alternative_distance = 0;
}

/* The search's figures in the result. */
static int keep_search(const search_outcome &found, tree_result *out) {
  out->starts = (int)found.starts.size();
  // The extra element keeps the request above zero bytes when there were no starts. malloc may
  // answer a request of zero with null, which the test below would take for a lack of memory.
  out->start_weight = (double *)malloc((found.starts.size() * 2 + 1) * sizeof *out->start_weight);
  out->start_moves = (int *)malloc((found.starts.size() + 1) * sizeof *out->start_moves);
  if (!out->start_weight || !out->start_moves) return 0;
  for (size_t k = 0; k < found.starts.size(); k++) {
    out->start_weight[k * 2] = found.starts[k].added;
    out->start_weight[k * 2 + 1] = found.starts[k].improved;
    out->start_moves[k] = found.starts[k].moves;
  }
  out->best_start = found.start;
  out->objective = found.objective;
  out->alternative = found.alternative;
  out->alternative_start = found.alternative_start;
  out->alternative_distance = found.alternative_distance;
  return 1;
}

/* The tree of every taxon (identical ones restored) as the result's
 * record, with the support of its edges from the replicates of d. */
static int record_tree(const tree_data *d, const tree_settings *s, const unrooted_tree *built,
                       const identical_taxa *same, const std::vector<int> &taxa,
                       const std::vector<double> &se, const std::vector<quartet> &data_quartets,
                       const std::vector<char> &steady, const std::vector<unsigned char> &winners,
                       const locus_units *units, tree_result *out, char *message, size_t size) {
  const int leaves = tree_leaves(d);
  unrooted_tree full = *built;
  std::vector<int> group, leaf_of((size_t)leaves);
  // Without collapsed sequences each leaf is its own taxon, and support_of_edges can use the same
  // translation in both cases.
  for (int x = 0; x < leaves; x++) leaf_of[(size_t)x] = x;
  if (!same->kept.empty()) {
    // full gets the taxa numbering of the input again, and group marks the nodes within one set of
    // identical sequences, which to_record turns into edges of length 0.
    restore_identical(built, same->kept, same->first, &full, &group);
    leaf_of.assign(same->first.size(), -1);
    for (size_t i = 0; i < same->kept.size(); i++) leaf_of[(size_t)same->kept[i]] = (int)i;
    out->same_as = (int *)malloc(same->first.size() * sizeof *out->same_as);
    if (!out->same_as) {
      snprintf(message, size, "out of memory for the tree");
      return 0;
    }
    std::copy(same->first.begin(), same->first.end(), out->same_as);
  }
  out->taxa = full.taxa;
  std::vector<int> node_of_edge;
  out->edges = to_record(&full, group, &out->tree, &node_of_edge);
  // The node array is tested and not the returned count, because 0 edges is also a valid answer
  // for a tree of three leaves.
  if (!out->tree.node) {
    snprintf(message, size, "out of memory for the tree");
    return 0;
  }
  // Leaving support null is what tells support_labels that there was no bootstrap.
  if (s->bootstrap == 0) return 1;
  out->support = (double *)malloc((size_t)(out->edges + 1) * sizeof *out->support);
  if (!out->support) {
    snprintf(message, size, "out of memory for the support");
    return 0;
  }
  // node_of_edge names nodes of the unrooted tree, while the support is computed on the record, so
  // the map is built afresh from the edge numbers stored there.
  std::vector<int> record_of_edge((size_t)out->edges + 1, -1);
  for (int v = 0; v < out->tree.nodes; v++)
    if (out->tree.node[v].edge > 0) record_of_edge[(size_t)out->tree.node[v].edge] = v;
  /* Below 4 leaves every edge parts identical sequences from the rest. */
  std::vector<std::vector<std::vector<uint64_t>>> replicates;
  // The replicates are built the way the data's tree was: around a growing tree, from locus votes,
  // or from the scored list of quartets. Below 4 leaves the list stays empty.
  if (leaves < 4)
    ;
  else if (out->local)
    local_replicate_splits(d, s, &units->view, &replicates);
  else if (out->voting_loci > 0)
    voted_replicate_splits(d, s, taxa, winners, &replicates);
  else
    replicate_tree_splits(d, s, taxa, se, data_quartets, steady, &replicates);
  support_of_edges(replicates, &out->tree, full.taxa, leaves, leaf_of, record_of_edge,
                   out->support);
  return 1;
}

/* Builds the tree of the leaves of d, the identical taxa of same restored
 * in it. */
static int build_with_identical(const tree_data *d, const tree_settings *s,
                                const identical_taxa *same, tree_result *out, char *message,
                                size_t size) {
  const auto start = std::chrono::steady_clock::now();
  // Zeroed before any check can fail, so that the pointers are null on each early return and
  // free_tree_result can be called on the result.
  memset(out, 0, sizeof *out);
  // 0 would be a valid count of rechecked quartets, so -1 marks a search that was not checked.
  out->rechecked = -1;
  message[0] = '\0';
  const int leaves = tree_leaves(d);
  // The minimum of 4 applies to the taxa before collapsing: six sequences of which three are
  // distinct pass and get the tree of three leaves with the others restored.
  if (!check_input(d, s, same->kept.empty() ? leaves : (int)same->first.size(), message, size))
    return 0;
  out->taxa = leaves;
  out->all_sites = d->sites;
  for (int p = 0; p < d->table.patterns; p++) {
    // A pattern counts only if no row drops it, over all rows and not just one per species. This
    // is a figure for the result; the quartets select their own sites.
    int usable = 1;
    for (int t = 0; t < d->table.taxa; t++)
      usable &= !code_drops_site(d->table.codes[t][p]);
    out->sites += usable * d->counts[p];
  }
  out->quartets_possible = quartets_of(leaves);
  // 48 leaves have 194580 quartets and are all evaluated by default, while 49 have 211876 and go
  // local. With all set, 106 leaves (4967690) still fit and 107 do not. A requested count lifts
  // both limits, but local overrides it.
  out->local = s->local || (s->quartets == 0 && out->quartets_possible > all_quartets_max(s));

  locus_units units;
  make_locus_units(d, &units);
  std::vector<int> taxa;
  std::vector<quartet> quartets;
  std::vector<double> sites, se;
  std::vector<unsigned char> winners;
  std::vector<quartet> data_quartets; /* resolved on the data, for the steady replicates */
  std::vector<char> steady;
  search_outcome found;
  if (leaves < 4) {
    /* Two or three distinct sequences: no quartet, and one tree. */
    few_leaves_tree(leaves, &found);
  } else {
    if (out->local) {
      local_check check;
      // This does the whole job for local quartets, search included, and fills found itself;
      // search_tree further down is skipped for that reason.
      out->interchanges =
          local_assembly(d, &units.view, &s->scoring, d->counts, s->seed, search_starts(s, 1),
                         s->threads, s->cancel, &found, &check, &quartets, &sites);
      out->rechecked = check.evaluated;
      out->searched_kept = check.kept_search;
    } else {
      taxa = quartet_taxa(leaves, s->quartets, s->seed, &out->sampled);
      // Steadiness is measured only if replicates will use it: not without a bootstrap, not when
      // every replicate must score everything, and not with loci, whose replicates go by votes.
      resolve_in_parallel(d, &units.view, &s->scoring, taxa, s, &quartets, &sites, &se,
                          s->bootstrap > 0 && !s->every_replicate && units.view.units == 0
                              ? &steady
                              : nullptr);
      data_quartets = quartets;
      for (const char k : steady) out->quartets_steady += k;
    }
    // Taken before the votes refill quartets, so that it counts evaluated quartets and not vote
    // records.
    out->quartets_used = (long)quartets.size();
    const size_t evaluated = out->local ? quartets.size() : taxa.size() / 4;
    for (size_t i = 0; d->groups.groups > 0 && i < evaluated; i++)
      out->quartets_pooled += pooled_of(&d->groups, out->local ? quartets[i].t : &taxa[i * 4]);
    if (!out->local && units.view.units > 0) {
      vote_in_parallel(d, &units.view, &s->scoring, taxa, s, &winners);
      // From here on the search and the agreement figures work on the votes; sites and se still
      // come from the evaluation on the pooled data.
      voted_records(taxa, winners, nullptr, units.view.units, &quartets);
      out->voting_loci = units.view.units;
    }
    for (const double n : sites) out->quartets_empty += n == 0.0;
    out->median_sites = median_of(sites);
    // Also true when there are no quartets at all. Nothing in the result has been allocated yet,
    // so the return has nothing to free.
    if (out->quartets_empty == out->quartets_used) {
      snprintf(message, size, "no quartet of %s shares a site free of gaps and undetermined bases",
               d->groups.groups > 0 ? "species" : "taxa");
      return 0;
    }
    if (!out->local)
      search_tree(leaves, s->seed, search_starts(s, 0), quartets, nullptr, s->threads, &found);
  }
  // Reported before the support is computed, so that progress shows the tree ahead of its
  // replicates.
  if (s->tree_done) s->tree_done(s->tree_done_arg);
  stop_if_cancelled(s->cancel);
  agreement_of(&found.tree, quartets, found.objective, out);
  // With votes both shares are by weight; the count over vote records from agreement_of is
  // replaced.
  if (out->voting_loci > 0) out->agreeing_share = out->agreeing_weight;
  if (!keep_search(found, out) ||
      !record_tree(d, s, &found.tree, same, taxa, se, data_quartets, steady, winners, &units, out,
                   message, size)) {
    // record_tree writes its own message but keep_search does not, and the message was emptied at
    // the start, so an empty one means that keep_search failed.
    if (!*message) snprintf(message, size, "out of memory for the tree");
    free_tree_result(out);
    return 0;
  }
  out->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return 1;
}

int build_tree_from_data(const tree_data *d, const tree_settings *s, tree_result *out,
                         char *message, size_t size) {
  // Empty lists mean that nothing was collapsed, so the leaves go into the record as they are.
  const identical_taxa none;
  return build_with_identical(d, s, &none, out, message, size);
}

int build_quartet_tree(const pattern_view *view, const int *counts, const tree_settings *s,
                       tree_result *out, char *message, size_t size) {
  long sites = 0;
  for (int p = 0; p < view->patterns; p++) sites += counts[p];
  // No site patterns, loci or groups: check_input therefore refuses a block above 1 on this path.
  const tree_data d = {*view, counts, sites, NULL, 0, NULL, {0, NULL, NULL}};
  return build_tree_from_data(&d, s, out, message, size);
}

/* The members of each species, species after species. */
struct species_groups {
  std::vector<int> first, member;
};

// A counting sort: sizes are counted one place to the right, summed into offsets, then each taxon
// is placed. Species 1, 0, 1 give first 0, 1, 3 and member 1, 0, 2.
static void make_species_groups(const tree_input *in, species_groups *g) {
  g->first.assign((size_t)in->species + 1, 0);
  for (int t = 0; t < in->taxa; t++) g->first[(size_t)in->species_of[t] + 1]++;
  for (int k = 0; k < in->species; k++) g->first[(size_t)k + 1] += g->first[(size_t)k];
  // A separate cursor per species, so that first keeps its offsets while the members are filled
  // in.
  std::vector<int> next(g->first.begin(), g->first.end() - 1);
  g->member.assign((size_t)in->taxa, 0);
  for (int t = 0; t < in->taxa; t++) g->member[(size_t)next[(size_t)in->species_of[t]]++] = t;
}

int build_tree(const tree_input *in, const tree_settings *s, tree_result *out, char *message,
               size_t size) {
  /* Identical sequences are collapsed where the leaves are the rows. */
  identical_taxa same;
  std::vector<const unsigned char *> rows(in->codes, in->codes + in->taxa);
  // With species the leaves are groups of rows, and equal rows are separate individuals in them,
  // so none are collapsed.
  if (in->species == 0) {
    same.first = identical_sequences(in->taxa, in->sites, in->codes);
    same.kept = kept_taxa(same.first);
    if ((int)same.kept.size() == in->taxa) {
      // Emptied again, so that record_tree leaves same_as null and skips the restoring.
      same = identical_taxa();
    } else if (same.kept.size() < 2 && in->taxa >= 4) {
      // This return comes before build_with_identical could zero the result. Fewer than 4 taxa
      // fall through instead, to be refused by check_input for their number.
      memset(out, 0, sizeof *out);
      snprintf(message, size, "all %d sequences are identical: no tree parts them", in->taxa);
      return 0;
    } else {
      rows.clear();
      for (const int t : same.kept) rows.push_back(in->codes[t]);
    }
  }
  /* Each site's column only for what draws or weighs whole blocks or loci. */
  const int by_sites = s->block > 1 || in->loci > 0;
  tree_columns columns;
  compress_columns((int)rows.size(), in->sites, rows.data(), by_sites, &columns);
  species_groups g;
  // d only points into columns and g, so both must outlive the build; they are declared in this
  // function for that.
  tree_data d = {columns_view(&columns), columns.counts.data(), in->sites,
                 by_sites ? columns.site_pattern.data() : NULL, in->loci, in->site_locus,
                 {0, NULL, NULL}};
  if (in->species > 0) {
    make_species_groups(in, &g);
    d.groups = {in->species, g.first.data(), g.member.data()};
  }
  return build_with_identical(&d, s, &same, out, message, size);
}

int build_tree_from_alignment(const struct alignment *aln, const tree_settings *settings,
                              tree_result *out, char *message, size_t size) {
  // All rows are allocated at once, so the pointers collected in row_ptr stay valid while later
  // rows are coded.
  std::vector<std::vector<unsigned char>> rows((size_t)aln->taxa,
                                               std::vector<unsigned char>((size_t)aln->sites));
  std::vector<const unsigned char *> row_ptr;
  for (int t = 0; t < aln->taxa; t++) {
    // Row 0 has to be coded first, since its codes are handed to the coding of each later row.
    code_row(aln->rows[t], aln->sites, t > 0 ? rows[0].data() : NULL, rows[(size_t)t].data());
    row_ptr.push_back(rows[(size_t)t].data());
  }
  const tree_input in = {aln->taxa, aln->sites, row_ptr.data(), 0, NULL, 0, NULL};
  return build_tree(&in, settings, out, message, size);
}

char **support_labels(const tree_result *r) {
  if (!r->support) return NULL;
  // calloc sets every entry to null, which gives label 0 its value and lets a half-filled array be
  // freed in the normal way.
  char **labels = (char **)calloc((size_t)r->edges + 1, sizeof *labels);
  if (!labels) return NULL;
  for (int e = 1; e <= r->edges; e++) {
    labels[e] = (char *)malloc(16);
    if (!labels[e]) {
      free_support_labels(labels, r->edges);
      return NULL;
    }
    // NaN marks an edge among identical sequences; it gets no label, so its buffer is given back
    // at once.
    if (isnan(r->support[e])) {
      free(labels[e]);
      labels[e] = NULL;
      continue;
    }
    snprintf(labels[e], 16, "%.2f", r->support[e]);
  }
  return labels;
}

void free_support_labels(char **labels, int edges) {
  if (!labels) return;
  // The bound is inclusive because the array has edges + 1 entries. Null entries are fine, as free
  // ignores them.
  for (int e = 0; e <= edges; e++) free(labels[e]);
  free(labels);
}

const char *weighting_name(enum quartet_weighting w) { return w == WEIGHT_Z ? "z" : "power"; }

/* The groups of identical sequences, "a = b = c; d = e", and how many
 * taxa they hold beyond their first. */
static std::string identical_groups_text(const tree_result *r, const char *const *names,
                                         int *collapsed) {
  std::string text;
  *collapsed = 0;
  // Each group is written when its first member comes up, and the others are found after it. For a
  // to e with same_as 0, 1, 1, 3, 3 the text is "b = c; d = e" and collapsed is 2.
  for (int f = 0; f < r->taxa; f++) {
    if (r->same_as[f] != f) {
      (*collapsed)++;
      continue;
    }
    std::string group = names[f];
    for (int t = f + 1; t < r->taxa; t++)
      if (r->same_as[t] == f) group += std::string(" = ") + names[t];
    // Nothing was appended, so the taxon has no identical partner and is not a group.
    if (group.size() == strlen(names[f])) continue;
    text += (text.empty() ? "" : "; ") + group;
  }
  return text;
}

static void write_search_log(FILE *out, const tree_result *r) {
  // Zero starts occur when few_leaves_tree supplied the tree; there are no weights per start to
  // print then.
  if (r->starts == 0) {
    fprintf(out, "search: none, the distinct sequences are too few for a quartet and have one "
                 "tree\n");
    return;
  }
  fprintf(out, "search: %d starts, each a stepwise addition in its own order%s, then subtree "
               "moves while one gains\n",
          r->starts, r->local ? " on the quartets evaluated (the first the tree grown)"
                              : " (the first the seed's)");
  for (int k = 0; k < r->starts; k++)
    fprintf(out, "start %d: quartet weight after addition %.10g, after %d subtree moves %.10g\n",
            k + 1, r->start_weight[k * 2], r->start_moves[k], r->start_weight[k * 2 + 1]);
  if (r->rechecked >= 0)
    fprintf(out, "search checked on the quartets around its tree: %ld more evaluated and its "
                 "interchanges applied, then the %s kept as %s on all of them\n",
            r->rechecked, r->searched_kept ? "searched tree" : "grown tree",
            r->searched_kept ? "the heavier" : "at least as heavy");
  fprintf(out, "quartet weight of the tree: %.10g, from start %d\n", r->objective,
          r->best_start + 1);
  // Negative values are codes and the rest are start numbers from 0, printed from 1. A new code
  // needs its own branch here, or the last one would print it as a start.
  if (r->alternative_start == -2)
    fprintf(out, "quartet weight of the best alternative: none found\n");
  else if (r->alternative_start <= -3)
    fprintf(out, "quartet weight of the best alternative: %.10g, the %s tree (Robinson-Foulds "
                 "distance %d)\n",
            r->alternative, r->alternative_start == -3 ? "grown" : "searched",
            r->alternative_distance);
  else if (r->alternative_start == -1)
    fprintf(out, "quartet weight of the best alternative: %.10g, one subtree move from the tree "
                 "(Robinson-Foulds distance %d)\n",
            r->alternative, r->alternative_distance);
  else
    fprintf(out, "quartet weight of the best alternative: %.10g, from start %d (Robinson-Foulds "
                 "distance %d)\n",
            r->alternative, r->alternative_start + 1, r->alternative_distance);
}

void write_tree_log(FILE *out, const tree_settings *s, const tree_result *r,
                    const char *const *names) {
  fprintf(out, "quartet flattenings: %s\nquartet weight: %s\n", s->scoring.scaled ? "scaled" : "plain",
          weighting_name(s->scoring.weight));
  // same_as is null unless sequences were collapsed, and identical_groups_text reads it without a
  // test.
  if (r->same_as) {
    int collapsed = 0;
    const std::string groups = identical_groups_text(r, names, &collapsed);
    fprintf(out, "identical sequences: %d of %d taxa left out of the quartets and restored beside "
                 "their first as cherries of zero length: %s\n",
            collapsed, r->taxa, groups.c_str());
  }
  fprintf(out, "quartets possible: %ld\nquartets evaluated: %ld\n", r->quartets_possible,
          r->quartets_used);
  if (r->voting_loci > 0)
    fprintf(out, "quartet evidence: the votes of %d loci, each scored on its own sites\n",
            r->voting_loci);
  const bool by_default = !s->local && !s->all && s->quartets == 0;
  if (r->local)
    fprintf(out, "quartets chosen: around the growing tree, the %d taxa nearest each side of its "
                 "nodes and the %d nearest each side of its edges, %s\n", TREE_NEAREST_AT_NODE,
            TREE_NEAREST_AT_EDGE,
            s->local ? "as --quartets local asked"
            : by_default
                ? "since all of them exceed the 200000 evaluated by default: from 30 taxa up "
                  "they were as accurate as all quartets on the benchmark of the choice, and from "
                  "50 took a fifth of the time or less"
                : "since all of them exceed the limit of 5000000");
  else if (by_default)
    fprintf(out, "quartets chosen: all, since they are no more than the %ld evaluated by default "
                 "(about 48 taxa; the quartets around the growing tree above)\n",
            TREE_DEFAULT_QUARTETS_MAX);
  else if (r->sampled)
    fprintf(out, "quartets drawn: %ld of %ld with seed %llu, as --quartets asked\n",
            r->quartets_used, r->quartets_possible, (unsigned long long)s->seed);
  // The counts are per replicate quartet, so both are multiplied by the replicates: 1000 steady of
  // 5000 with 100 replicates print as 100000 of 500000.
  if (r->quartets_steady > 0)
    fprintf(out,
            "replicate quartets kept steady: %ld quartets, whose margin is at least %.0f standard "
            "errors, resolved as in the data in every replicate (%ld of %ld replicate quartets "
            "not recomputed)\n",
            r->quartets_steady, TREE_STEADY_Z, r->quartets_steady * (long)s->bootstrap,
            r->quartets_used * (long)s->bootstrap);
  if (r->quartets_pooled > 0.0)
    fprintf(out, "quartets of individuals pooled: %.0f\n", r->quartets_pooled);
  fprintf(out, "sites used by the median quartet: %.0f of %ld\n", r->median_sites, r->all_sites);
  if (r->quartets_empty > 0)
    fprintf(out, "quartets without a shared site: %ld\n", r->quartets_empty);
  write_search_log(out, r);
  fprintf(out,
          "quartets agreeing with the tree: %.4f\nquartet weight agreeing with the tree: %.4f\n",
          r->agreeing_share, r->agreeing_weight);
  if (r->local) fprintf(out, "interchanges after addition: %d\n", r->interchanges);
  fprintf(out, "time for quartets, tree and support: %.3f s\n", r->seconds);
}

void free_tree_result(tree_result *r) {
  free(r->tree.node);
  free(r->support);
  free(r->start_weight);
  free(r->start_moves);
  free(r->same_as);
  // Nulling the pointers makes a second call harmless. The struct itself belongs to the caller,
  // and its plain figures stay readable.
  r->tree.node = NULL;
  r->support = NULL;
  r->start_weight = NULL;
  r->start_moves = NULL;
  r->same_as = NULL;
}

// The quartet tree of an alignment's taxa, with bootstrap support.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "api_internal.h"
#include "io.h"
#include "parallel.h"
#include "tree.h"

namespace flatrank {

// Lets C-style code call a std::function: arg is the address of the function that settings_of
// stored in tree_done_arg.
static void tree_done(void *arg) { (*(const std::function<void()> *)arg)(); }

// The settings keep a pointer to o.tree_done, not a copy, so the options must outlive them.
static struct tree_settings settings_of(const TreeOptions &o) {
  // s starts uninitialised, so a field added to tree_settings needs its own assignment here.
  struct tree_settings s;
  s.scoring.rank = o.rank;
  s.scoring.scaled = o.scaled ? 1 : 0;
  s.scoring.weight = o.weight == QuartetWeight::z ? WEIGHT_Z : WEIGHT_POWER;
  s.scoring.statistic = o.statistic == Statistic::robust ? STATISTIC_ROBUST : STATISTIC_SVD;
  s.quartets = o.quartets;
  s.local = o.local ? 1 : 0;
  s.all = o.all ? 1 : 0;
  s.every_replicate = o.every_replicate ? 1 : 0;
  s.seed = o.seed;
  s.starts = o.starts;
  s.bootstrap = o.bootstrap;
  s.block = o.block;
  s.threads = o.threads;
  // Calling an empty std::function throws, so without one both the callback and its argument are
  // null.
  s.tree_done = o.tree_done ? tree_done : nullptr;
  s.tree_done_arg = o.tree_done ? (void *)&o.tree_done : nullptr;
  s.cancel = o.cancel;
  return s;
}

// A build's result, released however the conversion ends.
struct BuiltTree {
  // Zeroed at once, so the destructor finds defined values even when the build throws before
  // filling the result.
  struct tree_result r = {};
  ~BuiltTree() { free_tree_result(&r); }
};

// The name pointers borrow from leaves, which must stay unchanged until the text is written.
static std::string newick_of(const struct tree_result *r, const std::vector<std::string> &leaves) {
  std::vector<char *> names;
  for (const std::string &n : leaves) names.push_back(const_cast<char *>(n.c_str()));
  char **const labels = support_labels(r);
  // Null labels are normal for a tree without support; they mean failure only when there is
  // support to write.
  if (r->support && !labels) throw Error("can't allocate memory for the support labels");
  char *const text = tree_newick(&r->tree, names.data(), labels);
  // Freed before the text is checked, so the labels are released on failure too.
  free_support_labels(labels, r->edges);
  if (!text) throw Error("can't allocate memory for the tree");
  std::string out(text);
  free(text);
  return out;
}

static std::string log_of(const struct tree_settings *s, const struct tree_result *r,
                          const std::vector<std::string> &leaves) {
  std::vector<const char *> names;
  for (const std::string &n : leaves) names.push_back(n.c_str());
  char *text = nullptr;
  size_t size = 0;
  FILE *const out = open_memstream(&text, &size);
  if (!out) throw Error("can't allocate memory for the tree's log");
  write_tree_log(out, s, r, names.data());
  // A memory stream's text and size are dependable only after a flush or close, so the stream is
  // closed before they are read.
  fclose(out);
  std::string log(text, size);
  free(text);
  return log;
}

// The alignment's codes with the loci and species of the options, checked.
static struct tree_input input_of(const AlignmentData &aln, const TreeOptions &o) {
  const struct site_table *const t = &alignment_codes(aln);
  if (!o.site_locus.empty() && (long)o.site_locus.size() != t->sites)
    throw Error("the loci give " + std::to_string(o.site_locus.size()) + " sites, the alignment " +
                std::to_string(t->sites));
  if (!o.species_of.empty() && (long)o.species_of.size() != t->taxa)
    throw Error("the species give " + std::to_string(o.species_of.size()) + " taxa, the alignment " +
                std::to_string(t->taxa));
  // The number of loci is the highest index plus one, so sites in loci 0, 0 and 2 give 3 loci,
  // with locus 1 holding no site.
  int loci = 0;
  for (const int l : o.site_locus) {
    if (l < 0) throw Error("a site has a negative locus");
    loci = std::max(loci, l + 1);
  }
  for (const int sp : o.species_of)
    if (sp < 0 || sp >= (int)o.species_names.size())
      throw Error("a taxon's species has no name among the species' names");
  // The input borrows its rows, loci and species from aln and o, which must outlive the build.
  // Empty vectors become null pointers, meaning that no loci or species were given.
  return {t->taxa, t->sites, t->row, loci, o.site_locus.empty() ? nullptr : o.site_locus.data(),
          (int)o.species_names.size(), o.species_of.empty() ? nullptr : o.species_of.data()};
}

// Settings, input and replicates are checked first, so bad options throw before any building
// starts. The C result is then copied field by field into the returned value, which owns all its
// data.
TreeResult tree(const Alignment &alignment, const TreeOptions &options) {
  const AlignmentData &aln = alignment.data();
  const struct tree_settings s = settings_of(options);
  const struct tree_input in = input_of(aln, options);
  const std::string refused = tree_replicates_refused("bootstrap", options.bootstrap, aln.table.taxa);
  if (!refused.empty()) throw Error(refused);
  BuiltTree built;
  char message[512];
  bool built_ok;
  // Turns the internal cancellation into the API's own exception; other exceptions pass through
  // unchanged, and built is still released.
  try {
    built_ok = build_tree(&in, &s, &built.r, message, sizeof message);
  } catch (const work_cancelled &) {
    throw Cancelled();
  }
  if (!built_ok) throw Error(message);
  const struct tree_result *const r = &built.r;
  TreeResult out;
  out.leaves = r->taxa;
  // With species given, the leaves of the tree are the species, so their names label it instead of
  // the taxa's.
  const std::vector<std::string> &leaves =
      options.species_of.empty() ? aln.names : options.species_names;
  out.newick = newick_of(r, leaves);
  // Nodes are copied in order, because the parent, child and sibling links are indexes into this
  // same array.
  for (int i = 0; i < r->tree.nodes; i++) {
    const struct tree_node *const n = &r->tree.node[i];
    // In a built tree a node's has_length is carried over as zero_length, the mark check_tree
    // later uses to leave out edges among identical sequences.
    out.nodes.push_back(
        {n->parent, n->first_child, n->next_sibling, n->taxon, n->edge, n->has_length != 0});
  }
  out.edges = r->edges;
  // Supports are indexed by edge number, which starts at 1, hence the one extra entry.
  if (r->support) out.support.assign(r->support, r->support + r->edges + 1);
  out.sites = r->sites;
  out.median_sites = r->median_sites;
  out.quartets_possible = r->quartets_possible;
  out.quartets_used = r->quartets_used;
  out.sampled = r->sampled != 0;
  out.local = r->local != 0;
  out.agreeing_weight = r->agreeing_weight;
  out.agreeing_share = r->agreeing_share;
  out.interchanges = r->interchanges;
  out.objective = r->objective;
  out.alternative = r->alternative;
  out.alternative_distance = r->alternative_distance;
  // A taxon whose same_as is itself leads a group, and later taxa point to it. With same_as 0, 1,
  // 0, 1, 4 the groups are {0, 2} and {1, 3}; taxon 4 stands alone and is dropped. A null same_as
  // gives no groups.
  for (int t = 0; r->same_as && t < r->taxa; t++) {
    if (r->same_as[t] != t) continue;
    std::vector<int> group{t};
    for (int u = t + 1; u < r->taxa; u++)
      if (r->same_as[u] == t) group.push_back(u);
    if (group.size() > 1) out.identical.push_back(group);
  }
  out.seconds = r->seconds;
  out.log = log_of(&s, r, leaves);
  return out;
}

Tree TreeResult::as_tree() const {
  Tree t;
  t.nodes = nodes;
  // A built tree has its root at node 0, so the nodes can be used as they stand.
  t.root = 0;
  return t;
}

}  // namespace flatrank

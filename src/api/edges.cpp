// The quartets around the edges of a tree: for each edge and stretch of
// sites, the shares of the quartets' weight that pick its split and each of
// its interchanges, on worker threads.
#include <math.h>

#include <array>

#include "api_internal.h"
#include "columns.h"
#include "edge_quartets.h"
#include "parallel.h"

namespace flatrank {

// The four subtrees of an edge, as rows: the tree split's side less the
// first interchange's, their common part, and so on (edge_subtrees' order).
struct Subtrees {
  std::array<std::vector<int>, 4> taxa;
};

static std::vector<char> side_of(const Split &split, int taxa, const char *what) {
  std::vector<char> in((size_t)taxa, 0);
  for (const int t : split) {
    if (t < 0 || t >= taxa)
      throw Error(std::string("an edge's ") + what + " names taxon " + std::to_string(t) +
                  " of an alignment of " + std::to_string(taxa));
    in[(size_t)t] = 1;
  }
  return in;
}

// Subtree 0: in both the tree split and the first interchange; 1: in the
// tree split only; 2: in the interchange only; 3: in neither.  The second
// interchange must then be 0 + 3 | 1 + 2.
static Subtrees subtrees_of(const EdgeSplits &e, int taxa) {
  const std::vector<char> tree = side_of(e.tree, taxa, "split"),
                          alt1 = side_of(e.alt1, taxa, "first interchange"),
                          alt2 = side_of(e.alt2, taxa, "second interchange");
  Subtrees s;
  for (int t = 0; t < taxa; t++)
    s.taxa[tree[(size_t)t] ? (alt1[(size_t)t] ? 0 : 1) : (alt1[(size_t)t] ? 2 : 3)].push_back(t);
  for (const auto &side : s.taxa)
    if (side.empty()) throw Error("an edge's interchange is not one of the split's neighbours");
  for (int k = 0; k < 4; k++)
    for (const int t : s.taxa[(size_t)k])
      if ((alt2[(size_t)t] == alt2[(size_t)s.taxa[0][0]]) != (k == 0 || k == 3))
        throw Error("an edge's two interchanges are not the split's two neighbours");
  return s;
}

static struct quartet_scoring scoring_of(const EdgeQuartetOptions &o) {
  struct quartet_scoring how;
  how.rank = o.rank;
  how.scaled = 0;
  how.weight = o.weight == QuartetWeight::z ? WEIGHT_Z : WEIGHT_POWER;
  how.statistic = o.statistic == Statistic::robust ? STATISTIC_ROBUST : STATISTIC_SVD;
  return how;
}

static EdgeQuartets shares_of(const struct edge_weights *w) {
  EdgeQuartets out;
  const double total = w->weight[0] + w->weight[1] + w->weight[2];
  for (int s = 0; s < 3; s++) out.share[s] = total > 0.0 ? w->weight[s] / total : NAN;
  out.quartets = w->quartets - w->empty;
  out.possible = w->possible;
  return out;
}

// One stretch's columns and the work on its edges.
struct EdgeJob {
  const AlignmentData *aln;
  const std::vector<Subtrees> *edges;
  struct quartet_scoring how;
  const EdgeQuartetOptions *options;
  std::vector<SiteRange> ranges;
  std::vector<tree_columns> columns; // per range, made before the edges when there is one range
  std::vector<EdgeQuartets> *out;    // ranges x edges, row by row
};

static void columns_of(const AlignmentData &aln, const SiteRange &r, tree_columns *c) {
  std::vector<const unsigned char *> rows((size_t)aln.table.taxa);
  for (int t = 0; t < aln.table.taxa; t++) rows[(size_t)t] = aln.table.row[t] + r.first;
  compress_columns(aln.table.taxa, r.length, rows.data(), 0, c);
}

static void edge_item(EdgeJob *job, const tree_columns *c, size_t range, size_t edge,
                      quartet_work *w) {
  const Subtrees &s = (*job->edges)[edge];
  struct edge_subtrees e;
  for (int k = 0; k < 4; k++) {
    e.taxa[k] = s.taxa[(size_t)k].data();
    e.count[k] = (int)s.taxa[(size_t)k].size();
  }
  const pattern_view view = columns_view(c);
  struct edge_weights got;
  edge_quartet_weights(&view, c->counts.data(), &e, &job->how, job->options->quartets,
                       job->options->seed, (uint64_t)edge, w, &got);
  (*job->out)[range * job->edges->size() + edge] = shares_of(&got);
}

// Each worker's quartet scratch, made at its first item.
struct EdgeWorkers {
  EdgeJob *job;
  std::vector<std::unique_ptr<quartet_work>> work;
  quartet_work *of(int k, int patterns) {
    if (!work[(size_t)k]) {
      work[(size_t)k].reset(new quartet_work);
      make_quartet_work(patterns, work[(size_t)k].get());
    }
    return work[(size_t)k].get();
  }
};

static void run_edge_items(EdgeWorkers *ws, long items, int threads,
                           void (*item)(void *, int, long)) {
  struct parallel_work work = {items, ws, nullptr, item, nullptr, nullptr};
  ws->work.resize((size_t)parallel_workers(&work, threads));
  parallel_run(&work, threads);
}

std::vector<EdgeQuartets> edge_quartets(const Alignment &alignment,
                                        const std::vector<SiteRange> &ranges,
                                        const std::vector<EdgeSplits> &edges,
                                        const EdgeQuartetOptions &options) {
  const AlignmentData &aln = alignment.data();
  alignment_codes(aln);
  if (options.rank < 1 || options.rank > 15)
    throw Error("the rank must be from 1 to 15 for the 16 x 16 quartet flattenings; got " +
                std::to_string(options.rank));
  if (options.quartets < 1) throw Error("an edge needs at least 1 quartet");
  for (const SiteRange &r : ranges)
    if (r.first < 0 || r.length < 0 || r.first + (long)r.length > aln.table.sites)
      throw Error("sites " + std::to_string(r.first + 1) + " to " +
                  std::to_string((long)r.first + r.length) + " are not all in the alignment");
  std::vector<Subtrees> subtrees;
  for (const EdgeSplits &e : edges) subtrees.push_back(subtrees_of(e, aln.table.taxa));
  std::vector<EdgeQuartets> out(ranges.size() * edges.size());
  EdgeJob job = {&aln, &subtrees, scoring_of(options), &options, ranges, {}, &out};
  EdgeWorkers ws = {&job, {}};
  if (ranges.size() == 1) {
    job.columns.resize(1);
    columns_of(aln, ranges[0], &job.columns[0]);
    run_edge_items(&ws, (long)edges.size(), options.threads, [](void *ctx, int k, long i) {
      EdgeWorkers *const w = (EdgeWorkers *)ctx;
      const tree_columns *const c = &w->job->columns[0];
      edge_item(w->job, c, 0, (size_t)i, w->of(k, (int)c->counts.size()));
    });
    return out;
  }
  run_edge_items(&ws, (long)ranges.size(), options.threads, [](void *ctx, int, long i) {
    EdgeWorkers *const w = (EdgeWorkers *)ctx;
    tree_columns c;
    columns_of(*w->job->aln, w->job->ranges[(size_t)i], &c);
    quartet_work scratch;
    make_quartet_work((int)c.counts.size(), &scratch);
    for (size_t e = 0; e < w->job->edges->size(); e++) edge_item(w->job, &c, (size_t)i, e, &scratch);
  });
  return out;
}

}  // namespace flatrank

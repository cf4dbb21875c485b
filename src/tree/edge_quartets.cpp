/* Quartets around an edge: every choice of one taxon per subtree, or a
 * seeded draw of them, each resolved and its weight added to its topology. */
#include "edge_quartets.h"

#include "resample.h"

/* The subtrees' choices as one index, subtree 0 varying slowest. */
static void quartet_of(const edge_subtrees *e, long index, int q[4]) {
  for (int s = 3; s >= 0; s--) {
    q[s] = e->taxa[s][index % e->count[s]];
    index /= e->count[s];
  }
}

/* The topology that quartet q's scores pick: 0 for 0 + 1 | 2 + 3 (the
 * first of ties, as resolve_quartet takes it). */
static int lowest_of(const double score[3]) {
  int best = 0;
  for (int s = 1; s < 3; s++)
    if (score[s] < score[best]) best = s;
  return best;
}

static void add_quartet(const pattern_view *table, const int *counts, const int q[4],
                        const quartet_scoring *how, quartet_work *w, edge_weights *out) {
  quartet_scores qs;
  evaluate_quartet(table, nullptr, counts, nullptr, q, how, w, &qs);
  out->quartets++;
  if (qs.sites <= 0.0) {
    out->empty++;
    return;
  }
  out->weight[lowest_of(qs.score)] += resolve_quartet(q, qs.score, qs.se, how).weight;
}

void edge_quartet_weights(const pattern_view *table, const int *counts, const edge_subtrees *e,
                          const quartet_scoring *how, long max_quartets, uint64_t seed,
                          uint64_t stream, quartet_work *w, edge_weights *out) {
  *out = edge_weights{{0.0, 0.0, 0.0}, 0, 1, 0};
  for (int s = 0; s < 4; s++) out->possible *= e->count[s];
  int q[4];
  if (out->possible <= max_quartets) {
    for (long i = 0; i < out->possible; i++) {
      quartet_of(e, i, q);
      add_quartet(table, counts, q, how, w, out);
    }
    return;
  }
  std::mt19937_64 gen(resample_stream_seed(seed, stream));
  for (long i = 0; i < max_quartets; i++) {
    for (int s = 0; s < 4; s++) q[s] = e->taxa[s][draw_index(&gen, (uint64_t)e->count[s])];
    add_quartet(table, counts, q, how, w, out);
  }
}

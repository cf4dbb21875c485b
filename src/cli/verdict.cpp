/* The verdict on standard error: a few lines where the result appears, so
 * that a user who reads only the screen learns which edges the data
 * contradict. */
#include "verdict.h"

#include "table.h"

// Writes the verdict's lines and finds the edges for it from tallies of windows. An edge is listed
// when its tree split wins too few windows by the scores, by the quartets around it, or by both.
void print_contradicted(FILE *fp, const std::vector<contradicted_edge> &edges, int all) {
  fprintf(fp, "verdict: %zu of %d edges contradicted by the data\n", edges.size(), all);
  for (const contradicted_edge &e : edges)
    fprintf(fp, "  edge %d (%s): %s\n", e.edge, e.taxa.c_str(), e.why.c_str());
}

void print_short_alignment_note(FILE *fp, double median_sites) {
  if (median_sites >= VERDICT_SHORT_SITES) return;
  fprintf(fp,
          "verdict: the median quartet used %.0f sites; on alignments this short the quartet "
          "tree is a fast first estimate: on six short public alignments (886 to 4,533 sites) "
          "it was at a summed Robinson-Foulds distance of 108 from IQ-TREE's GTR+G trees, "
          "FastTree at 61; check it with a maximum-likelihood program\n",
          median_sites);
}

/* Whether wins of scored windows fall below VERDICT_SUPPORT_MIN. */
static bool too_few_wins(long wins, long scored) {
  // With no scored windows nothing is contradicted. The bound itself passes: 7 wins of 10 are
  // enough, 6 are too few.
  return scored > 0 && (double)wins < VERDICT_SUPPORT_MIN * (double)scored;
}

std::vector<contradicted_edge> contradicted_in_windows(const std::vector<edge_tally> &edges) {
  std::vector<contradicted_edge> out;
  for (const edge_tally &t : edges) {
    const long scored = (long)t.margins.size();
    const struct quartet_tally *const q = &t.quartets;
    const bool by_svd = too_few_wins(t.wins, scored), by_quartets = too_few_wins(q->wins, q->scored);
    if (!by_svd && !by_quartets) continue;
    char why[256];
    int n = snprintf(why, sizeof why, "the tree split wins %ld of %ld windows", t.wins, scored);
    // At least one measure fails here, so equal flags mean that both do. Otherwise the first count
    // is marked as the SVD score's, as in 6 of 10 windows by the SVD score, 8 of 10 by the
    // quartets.
    if (q->scored > 0)
      snprintf(why + n, sizeof why - (size_t)n, "%s, %ld of %ld by the quartets around it",
               by_svd == by_quartets ? "" : " by the SVD score", q->wins, q->scored);
    out.push_back({t.edge, t.taxa, why});
  }
  return out;
}

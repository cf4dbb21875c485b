/* The verdict on standard error after tree, score --nni and windows --nni:
 * the edges that the data contradict, where the result appears. */
#ifndef FLATRANK_CLI_VERDICT_H
#define FLATRANK_CLI_VERDICT_H

#include <stdio.h>

#include <string>
#include <vector>

#include "edge_margins.h"

/* Support, or share of windows won, below this contradicts an edge. */
#define VERDICT_SUPPORT_MIN 0.7

/* Below this many sites in the median quartet an alignment is short: the
 * benchmark's short public alignments (886 to 4,533 sites) are all below. */
#define VERDICT_SHORT_SITES 5000

/* One contradicted edge: its number, its side and why. */
struct contradicted_edge {
  int edge;
  std::string taxa;
  std::string why;
};

/* "verdict: N of EDGES edges contradicted by the data", then a line for
 * each of them, indented. */
void print_contradicted(FILE *fp, const std::vector<contradicted_edge> &edges, int all);

/* The note for a quartet tree whose median quartet used fewer than
 * VERDICT_SHORT_SITES sites: a fast first estimate, and how it compared
 * with maximum likelihood on the benchmark's short alignments. */
void print_short_alignment_note(FILE *fp, double median_sites);

/* The edges of windows --nni whose tree split wins fewer than
 * VERDICT_SUPPORT_MIN of the windows with scores. */
std::vector<contradicted_edge> contradicted_in_windows(const std::vector<edge_tally> &edges);

#endif

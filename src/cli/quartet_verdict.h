/* score and windows with --statistic robust: the quartets around each edge
 * of --tree --nni, their shares of the three topologies, the winner they
 * name, its table cells and log lines. */
#ifndef FLATRANK_CLI_QUARTET_VERDICT_H
#define FLATRANK_CLI_QUARTET_VERDICT_H

#include <stdio.h>

#include <string>
#include <vector>

#include "edge_margins.h"
#include "flatrank.hpp"
#include "table.h"

/* The help of --statistic in score and windows. */
extern const char *const EDGE_STATISTIC_HELP;

/* The edges of list that have alternatives, as the interface takes them,
 * in the order of edges. */
std::vector<flatrank::EdgeSplits> interface_edges(const struct split_list *list);

flatrank::EdgeQuartetOptions edge_quartet_options(int threads);

/* The topology with the largest share as printed (the interface's). */
inline edge_winner quartet_winner(const flatrank::EdgeQuartets *q) {
  return flatrank::quartet_winner(*q);
}

/* "q1", "q2", "q3", each after prefix (a table's column names). */
void write_share_header(struct table *t, const std::string &prefix);
/* The three shares, NA where q is null or has none. */
void write_share_cells(struct table *t, const flatrank::EdgeQuartets *q);

/* The log's lines on the quartets around each edge: how many and how
 * drawn. */
void log_edge_quartet_setting(FILE *fp, const flatrank::EdgeQuartetOptions *o);

#endif

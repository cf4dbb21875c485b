/* Each tree edge's split against its two nearest-neighbour interchanges:
 * the margin, the winner, their table cells, and a tally over windows. */
#ifndef FLATRANK_CLI_EDGE_MARGINS_H
#define FLATRANK_CLI_EDGE_MARGINS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "flatrank.hpp"
#include "io.h"
#include "table.h"

/* A tree split and its alternatives, its outcome and who wins: the
 * interface's records, under the names the front end's tables use. */
using edge_splits = flatrank::EdgePlaces;
using edge_outcome = flatrank::EdgeOutcome;
using edge_winner = flatrank::Winner;
constexpr edge_winner WINNER_NA = flatrank::Winner::na;
constexpr edge_winner WINNER_TREE = flatrank::Winner::tree;
constexpr edge_winner WINNER_ALT1 = flatrank::Winner::alt1;
constexpr edge_winner WINNER_ALT2 = flatrank::Winner::alt2;
constexpr edge_winner WINNER_TIE = flatrank::Winner::tie;

/* Every tree split of list, in list order, with its alternatives in list
 * order (alt1, then alt2). */
std::vector<edge_splits> list_edge_splits(const struct split_list *list);

/* As tables name a winner. */
inline const char *edge_winner_name(edge_winner w) { return flatrank::winner_name(w); }

/* The winner a table names; WINNER_NA for a name it does not know. */
edge_winner edge_winner_of_name(const char *name);

/* How the column of the quartets' winner of an edge ends after its taxa. */
#define QUARTET_WINNER_SUFFIX ":robust_winner"

/* The window table's edge columns: per edge with alternatives (edges of
 * list), TAXA:margin and TAXA:winner, TAXA heading its score column. */
void write_edge_header(struct table *t, const struct split_list *list,
                       const std::vector<edge_splits> &edges, char *const *names);
/* Row cells of those columns, from the outcome of each split of the list
 * (one window's row). */
void write_edge_cells(struct table *t, const std::vector<edge_splits> &edges,
                      const edge_outcome *outcomes);

/* What the windows say of one edge, and what the quartets around it say. */
using edge_tally = flatrank::EdgeTally;
using quartet_tally = flatrank::QuartetTally;

/* One log line per edge: wins, losses, ties and the median margin; and
 * where the quartets around the edge named a winner, a second line of
 * theirs. */
void log_edge_tallies(FILE *fp, const std::vector<edge_tally> &tallies);
/* Whether a log line is one of those, which each piece of a run holds for
 * its own windows only. */
bool is_edge_tally_line(const std::string &key);

#endif

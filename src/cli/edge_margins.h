/* Each tree edge's split against its two nearest-neighbour interchanges:
 * the margin, the winner, their table cells, and a tally over windows. */
#ifndef FLATRANK_CLI_EDGE_MARGINS_H
#define FLATRANK_CLI_EDGE_MARGINS_H

#include <stdio.h>

#include <string>
#include <vector>

#include "io.h"
#include "table.h"

/* A tree split and its alternatives, as positions in the split list. */
struct edge_splits {
  int tree;
  int alt[2];
  int alternatives; /* 0 without --nni, else 2 */
};

/* Every tree split of list, in list order, with its alternatives in list
 * order (alt1, then alt2). */
std::vector<edge_splits> list_edge_splits(const struct split_list *list);

enum edge_winner { WINNER_NA, WINNER_TREE, WINNER_ALT1, WINNER_ALT2, WINNER_TIE };

/* The margin is the best (lowest-scoring) alternative's score minus the
 * tree split's, rounded to the digits a table prints, so that the winner
 * is what the printed margin says: the tree split when it is positive, a
 * tie when it prints as zero, otherwise the alternative that scores lower
 * (alt1 when the two print alike). */
struct edge_outcome {
  enum edge_winner winner; /* WINNER_NA when the scores are missing */
  double margin;
  /* The winner of the quartets around the edge (--statistic robust);
   * WINNER_NA without them. */
  enum edge_winner quartets;
};

/* The outcome of edge e given the scores of the split list (null: none). */
struct edge_outcome compare_edge(const struct edge_splits *e, const double *scores);
const char *edge_winner_name(enum edge_winner w);
/* The winner a table names; WINNER_NA for a name it does not know. */
enum edge_winner edge_winner_of_name(const char *name);

/* A value rounded to the digits of SCORE_FORMAT, a negative zero made
 * zero. */
double printed_value(double value);

/* How the column of the quartets' winner of an edge ends after its taxa. */
#define QUARTET_WINNER_SUFFIX ":robust_winner"

/* The window table's edge columns: per edge with alternatives (edges of
 * list), TAXA:margin and TAXA:winner, TAXA heading its score column. */
void write_edge_header(struct table *t, const struct split_list *list,
                       const std::vector<edge_splits> &edges, char *const *names);
/* Row cells of those columns; scores null for a window without scores. */
void write_edge_cells(struct table *t, const std::vector<edge_splits> &edges, const double *scores);

/* What the quartets around an edge say over the windows. */
struct quartet_tally {
  long scored; /* windows with a winner of the quartets */
  long wins, ties;
  long losses[2];
  long disagree; /* of them, windows whose SVD winner is another */
};

/* What the windows say of one edge. */
struct edge_tally {
  int edge;         /* the edge's number, from 1 */
  std::string taxa; /* the tree split's side, as it heads its column */
  long wins, ties;
  long losses[2];              /* to alt1, to alt2 */
  std::vector<double> margins; /* of the windows with scores */
  struct quartet_tally quartets;
};

void tally_outcome(struct edge_tally *t, const struct edge_outcome *o);
/* One log line per edge: wins, losses, ties and the median margin; and
 * where the quartets around the edge named a winner, a second line of
 * theirs. */
void log_edge_tallies(FILE *fp, const std::vector<edge_tally> &tallies);
/* Whether a log line is one of those, which each piece of a run holds for
 * its own windows only. */
bool is_edge_tally_line(const std::string &key);

#endif

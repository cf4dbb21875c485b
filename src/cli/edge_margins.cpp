/* Tree edges against their interchanges: margins, winners, the tallies' log lines. */
#include "edge_margins.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "analysis.h"
#include "split_input.h"

std::vector<edge_splits> list_edge_splits(const struct split_list *list) {
  return flatrank::edge_splits(interface_split_set(list));
}

edge_winner edge_winner_of_name(const char *name) {
  for (const edge_winner w : {WINNER_TREE, WINNER_ALT1, WINNER_ALT2, WINNER_TIE})
    if (!strcmp(name, flatrank::winner_name(w))) return w;
  // Reached by the name of WINNER_NA too, as the loop leaves it out.
  return WINNER_NA;
}

void write_edge_header(struct table *t, const struct split_list *list,
                       const std::vector<edge_splits> &edges, char *const *names) {
  for (const edge_splits &e : edges) {
    // write_edge_cells skips edges by this same test; the two must agree, or cells would stand
    // under the wrong headings.
    if (e.alternatives == 0) continue;
    const std::string taxa = split_taxa_text(&list->splits[e.tree], names);
    table_text(t, (taxa + ":margin").c_str());
    table_text(t, (taxa + ":winner").c_str());
  }
}

void write_edge_cells(struct table *t, const std::vector<edge_splits> &edges,
                      const edge_outcome *outcomes) {
  for (const edge_splits &e : edges) {
    if (e.alternatives == 0) continue;
    // outcomes is indexed by a split's place in the list, not by the edge's place in edges.
    const edge_outcome &o = outcomes[e.tree];
    if (o.winner == WINNER_NA)
      table_na(t);
    else
      table_number(t, o.margin);
    table_text(t, flatrank::winner_name(o.winner));
  }
}

/* The middle margin; of an even count, the mean of the middle two. */
static double median(std::vector<double> v) {
  // v is a copy, so the caller's margins keep their order.
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  // Needs at least one value: with n at 0, n / 2 - 1 would wrap round. Margins 1, 2, 4 and 9 give
  // (2 + 4) / 2 = 3.
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Both the log writers and is_edge_tally_line build on these two keys, so a change of wording here
// reaches both.
static const char EDGE_KEY[] = "edge ";
/* The key of an edge's line of the quartets: "edge 3 quartets". */
static const char QUARTETS_KEY[] = " quartets";

static void log_quartet_tally(FILE *fp, const edge_tally &t) {
  const quartet_tally *const q = &t.quartets;
  fprintf(fp,
          "%s%d%s: %s: by the quartets around it the tree split wins %ld, loses %ld (alt1 %ld, "
          "alt2 %ld), ties %ld of %ld windows; they and the SVD score name different winners in "
          "%ld\n",
          EDGE_KEY, t.edge, QUARTETS_KEY, t.taxa.c_str(), q->wins, q->losses[0] + q->losses[1],
          q->losses[0], q->losses[1], q->ties, q->scored, q->disagree);
}

void log_edge_tallies(FILE *fp, const std::vector<edge_tally> &tallies) {
  for (const edge_tally &t : tallies) {
    const long scored = (long)t.margins.size();
    fprintf(fp,
            "%s%d: %s: the tree split wins %ld, loses %ld (alt1 %ld, alt2 %ld), ties %ld of %ld "
            "windows with scores; median margin ",
            EDGE_KEY, t.edge, t.taxa.c_str(), t.wins, t.losses[0] + t.losses[1], t.losses[0],
            t.losses[1], t.ties, scored);
    // An edge without margins has no median, and median must not be called on an empty vector.
    if (scored)
      fprintf(fp, SCORE_FORMAT "\n", flatrank::printed_value(median(t.margins)));
    else
      fputs("NA\n", fp);
    if (t.quartets.scored > 0) log_quartet_tally(fp, t);
  }
}

bool is_edge_tally_line(const std::string &key) {
  const size_t n = sizeof EDGE_KEY - 1;
  if (key.size() <= n || key.compare(0, n, EDGE_KEY) != 0) return false;
  // end is the first place after the digits. "edge 3" gives npos and passes, "edge 3 quartets"
  // passes by its exact ending, "edge x" fails as end equals n, and "edge 3x" fails on its ending.
  const size_t end = key.find_first_not_of("0123456789", n);
  return end > n && (end == std::string::npos || key.compare(end, std::string::npos, QUARTETS_KEY) == 0);
}
